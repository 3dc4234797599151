#pragma once

// A private folder of the test's own under the temporary directory, removed
// with everything in it at the end.

#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace quire::test {

class TempFolder {
public:
    // The name must not start with "quire-media-": the viewer removes
    // unlocked folders of that name at start.
    explicit TempFolder(const std::string& name = "quire-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder " + pattern);
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}
