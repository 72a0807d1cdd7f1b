// A fresh directory in the system's temporary folder ("bv_<tag>_XXXXXX"),
// removed with everything in it when the object goes. The working directory
// found at construction is put back then too, so a test may move into the
// directory (or below it) and leave the move behind.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

class TempDirectory {
public:
    explicit TempDirectory(const std::string& tag = "test")
    {
        std::error_code error;
        m_previous = std::filesystem::current_path(error);
        const std::string pattern = (std::filesystem::temp_directory_path(error) / ("bv_" + tag + "_XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            m_path = name.data();
    }
    ~TempDirectory()
    {
        std::error_code error;
        if (!m_previous.empty())
            std::filesystem::current_path(m_previous, error);
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // False when the directory could not be made (the path is then empty).
    bool Ok() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    // The path of an entry in the directory.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::filesystem::path m_previous;
};
