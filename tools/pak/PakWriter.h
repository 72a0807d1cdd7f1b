// Builds packages (.pak) in memory or on disk. Used by the bvpak tool, the
// build of the demo data and the tests.
//
//   bvtools::PakWriter writer;
//   writer.AddFile("autoload:gamestates.gsb", bytes);
//   writer.AddFolder("data/global", "global", &error);   // "global:<relative path>"
//   writer.Write("build/data/global.pak", &error);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bvtools {

class PakWriter {
public:
    struct File {
        std::string name;
        std::vector<uint8_t> bytes;
    };

    // Adds one file under its full asset name. Fails (with a message) for a
    // name without a package part, over 127 characters, or already added.
    bool AddFile(const std::string& assetName, std::vector<uint8_t> bytes, std::string* error = nullptr);
    // Adds every regular file below folder as "<prefix>:<relative path>",
    // with '/' separators, in sorted order.
    bool AddFolder(const std::string& folder, const std::string& prefix, std::string* error = nullptr);

    // The package image: the files in the order they were added.
    std::vector<uint8_t> Build() const;
    bool Write(const std::string& path, std::string* error = nullptr) const;

    const std::vector<File>& Files() const { return m_files; }

    // Two different names with one hash are one file to the engine, so they
    // are refused; tests that need such a package switch the check off.
    void SetRefuseHashCollisions(bool refuse) { m_refuseHashCollisions = refuse; }

private:
    std::vector<File> m_files;
    bool m_refuseHashCollisions = true;
};

// Reads a whole file; false (with a message) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
// Writes a whole file; false (with a message) on failure.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// The package name of a package path: its file name without ".pak".
std::string PackageNameOf(const std::string& pakPath);

}  // namespace bvtools
