/*
 * Collects named files and lays them out as a package. AddFile checks each name (package:file
 * form, length, no zero byte, no duplicate, and optionally no hash collision) and each size;
 * AddFolder feeds a folder tree through it in sorted order. Build sizes the directory, aligns the
 * data area and every slot to 16 bytes, and fills the entries and file bytes into a zeroed image.
 * Write sends that image through WriteWholeFile, which writes a temporary file and renames it over
 * the target.
 */
#include "pak/PakWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "pak/Lookup3.h"
#include "pak/PakFormat.h"

namespace bvtools {

namespace {

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// Stores value little-endian into bytes that already exist; out must be sized first.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Rounds up to a multiple of align, which must be non-zero; for example, AlignUp(100, 16) = 112.
size_t AlignUp(size_t value, size_t align) { return (value + align - 1) / align * align; }

}  // namespace

bool PakWriter::AddFile(const std::string& assetName, std::vector<uint8_t> bytes, std::string* error)
{
    const size_t colon = assetName.find(':');
    // Only the first colon counts: names such as ":a" or "a:" are refused, while "a:b:c" passes.
    if (colon == std::string::npos || colon == 0 || colon + 1 == assetName.size()) {
        SetError(error, "asset name \"" + assetName + "\" is not of the form package:file");
        return false;
    }
    if (assetName.size() > kPakMaxNameLength) {
        SetError(error, "asset name \"" + assetName + "\" is longer than 127 characters");
        return false;
    }
    if (assetName.find('\0') != std::string::npos) {
        SetError(error, "asset name contains a zero byte");
        return false;
    }
    for (const File& f : m_files) {
        if (f.name == assetName) {
            SetError(error, "asset name \"" + assetName + "\" added twice");
            return false;
        }
        // Each new name is compared with every name already added, so adding n files takes about n
        // squared comparisons.
        if (m_refuseHashCollisions && NameHash(f.name) == NameHash(assetName)) {
            SetError(error, "asset names \"" + f.name + "\" and \"" + assetName + "\" have the same hash");
            return false;
        }
    }
    if (bytes.size() > 0xFFFFFFFFu - 1024u) {
        SetError(error, "file \"" + assetName + "\" is too large for a package");
        return false;
    }
    m_files.push_back(File{assetName, std::move(bytes)});
    return true;
}

bool PakWriter::AddFolder(const std::string& folder, const std::string& prefix, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        SetError(error, "\"" + folder + "\" is not a folder");
        return false;
    }
    std::vector<std::string> relatives;
    // An error ends the walk and is reported below; entries that are not regular files are
    // skipped.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        relatives.push_back(fs::relative(it->path(), folder, ec).generic_string());
    }
    if (ec) {
        SetError(error, "cannot list \"" + folder + "\": " + ec.message());
        return false;
    }
    // Sorting makes the package order independent of the listing order. generic_string uses
    // forward slashes, so sub/a.txt under prefix lvl becomes "lvl:sub/a.txt".
    std::sort(relatives.begin(), relatives.end());
    for (const std::string& rel : relatives) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile((fs::path(folder) / rel).string(), &bytes, error))
            return false;
        if (!AddFile(prefix + ":" + rel, std::move(bytes), error))
            return false;
    }
    return true;
}

std::vector<uint8_t> PakWriter::Build() const
{
    size_t directorySize = 0;
    for (const File& f : m_files)
        directorySize += PakEntrySize(static_cast<uint32_t>(f.name.size()));
    // Two 10-character names take 40 bytes each, so the data area starts at AlignUp(8 + 80, 16) =
    // 96.
    const size_t dataOffset = AlignUp(kPakHeaderSize + directorySize, kPakSlotAlign);

    std::vector<size_t> slots;
    size_t dataSize = 0;
    // Each slot is its 64-byte record plus the file's bytes, rounded to 16. A 10-byte file at slot
    // 0 puts the next slot at 80.
    for (const File& f : m_files) {
        slots.push_back(dataSize);
        dataSize = AlignUp(dataSize + kPakSlotRecordSize + f.bytes.size(), kPakSlotAlign);
    }

    // The zero fill supplies the next link, the unused fields, the name terminators, the padding
    // and the slot records.
    std::vector<uint8_t> out(dataOffset + dataSize, 0);
    PutU32(out, 0, static_cast<uint32_t>(dataOffset));
    PutU32(out, 4, static_cast<uint32_t>(m_files.size()));
    size_t at = kPakHeaderSize;
    for (size_t i = 0; i < m_files.size(); ++i) {
        const File& f = m_files[i];
        PutU32(out, at + 4, NameHash(f.name));
        PutU32(out, at + 16, static_cast<uint32_t>(slots[i]));
        PutU32(out, at + 20, static_cast<uint32_t>(f.bytes.size()));
        memcpy(&out[at + kPakEntryFixedSize], f.name.data(), f.name.size());
        at += PakEntrySize(static_cast<uint32_t>(f.name.size()));
        if (!f.bytes.empty())
            memcpy(&out[dataOffset + slots[i] + kPakSlotRecordSize], f.bytes.data(), f.bytes.size());
    }
    return out;
}

bool PakWriter::Write(const std::string& path, std::string* error) const
{
    return WriteWholeFile(path, Build(), error);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetError(error, "cannot open \"" + path + "\"");
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        SetError(error, "cannot read \"" + path + "\"");
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A failure to create the parent folder is not reported here; it surfaces as the failure to
    // create the temporary file.
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec);
    // Write beside the target, then rename, so a failed build never leaves a
    // half-written package behind.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            SetError(error, "cannot create \"" + temp + "\"");
            return false;
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            SetError(error, "cannot write \"" + temp + "\"");
            return false;
        }
    }
    // rename replaces an existing target. On failure the temporary file is removed, and the old
    // package is left in place.
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        SetError(error, "cannot replace \"" + path + "\"");
        return false;
    }
    return true;
}

// "levels/base.pak" gives "base". The extension is removed only when something precedes it, so a
// file named ".pak" keeps its name.
std::string PackageNameOf(const std::string& pakPath)
{
    std::string name = std::filesystem::path(pakPath).filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pak") == 0)
        name.resize(name.size() - 4);
    return name;
}

}  // namespace bvtools
