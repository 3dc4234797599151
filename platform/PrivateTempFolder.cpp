#include "PrivateTempFolder.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quire {

PrivateTempFolder::PrivateTempFolder(std::string parent)
    : m_parent(parent.empty() ? g_get_tmp_dir() : std::move(parent))
{
}

PrivateTempFolder::~PrivateTempFolder()
{
    Remove();
}

std::string PrivateTempFolder::Path()
{
    if (m_path.empty()) {
        std::unique_ptr<char, decltype(&g_free)> pattern(
            g_build_filename(m_parent.c_str(), "quire-media-XXXXXX", nullptr), g_free);
        // mkdtemp makes the folder with mode 0700.
        if (!g_mkdtemp(pattern.get()))
            throw std::runtime_error("Cannot make a temporary folder in " + m_parent + ": " + std::strerror(errno));
        m_path = pattern.get();
    }
    return m_path + "/";
}

void PrivateTempFolder::Remove()
{
    if (m_path.empty())
        return;
    if (GDir* folder = g_dir_open(m_path.c_str(), 0, nullptr)) {
        std::vector<std::string> names;
        while (const char* name = g_dir_read_name(folder))
            names.emplace_back(name);
        g_dir_close(folder);
        for (const auto& name : names)
            g_unlink((m_path + "/" + name).c_str());
    }
    g_rmdir(m_path.c_str());
    m_path.clear();
}

}
