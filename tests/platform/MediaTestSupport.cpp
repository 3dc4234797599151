#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quire::testing {

namespace fs = std::filesystem;

std::string MediaFixture(const std::string& name)
{
    return std::string(MEDIA_FIXTURES_DIR) + "/" + name;
}

std::string CopyFixture(const TempFolder& folder, const std::string& name, const std::string& as)
{
    std::string copy = folder.File(as.empty() ? name : as);
    fs::copy_file(MediaFixture(name), copy, fs::copy_options::overwrite_existing);
    return copy;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool ProcessHoldsOpen(const std::string& path)
{
    fs::path wanted = fs::weakly_canonical(path);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target == wanted)
            return true;
    }
    return false;
}

}
