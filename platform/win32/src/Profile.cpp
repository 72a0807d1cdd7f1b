/*
 * Reads and writes Win32-style private profile (INI) files as plain text. Each call reloads the
 * whole file as a list of lines under one process-wide mutex. Sections and keys are matched
 * case-insensitively on trimmed names. Writes edit the line list and save it through a temporary
 * file renamed over the original, and line endings stay CRLF if any line had one. Values are
 * copied to the caller's buffer following the Win32 rules for truncation, name lists and defaults.
 */
#include "win32/Profile.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "win32/Sync.h"
#include "win32/System.h"

namespace {

std::mutex& ProfileMutex()
{
    // A function-local static is built on first use, whatever the order of static initialization.
    static std::mutex mutex;
    return mutex;
}

std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t");
    // Only spaces and tabs are trimmed; a trailing CR has already been removed in Load.
    return text.substr(begin, end - begin + 1);
}

bool Equal(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

struct IniFile {
    std::vector<std::string> lines;
    // Set if any line ended in CR; Save then writes every line with CRLF.
    bool crlf = false;
    bool exists = false;
};

IniFile Load(const char* fileName)
{
    IniFile file;
    FILE* in = fopen(fileName, "rb");
    // A missing file gives no lines, so reads fall back to their defaults and writes create the
    // file.
    if (!in)
        return file;
    file.exists = true;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), in)) > 0)
        text.append(buffer, got);
    fclose(in);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            file.crlf = true;
        }
        file.lines.push_back(line);
        // A final newline adds no empty trailing line; Save writes a newline after every line
        // again.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return file;
}

// "[name]" gives the trimmed name.
bool SectionName(const std::string& line, std::string* name)
{
    std::string trimmed = Trim(line);
    // Text after the first ']' is ignored: "[ Main ] ; x" gives "Main".
    if (trimmed.size() < 2 || trimmed.front() != '[')
        return false;
    size_t close = trimmed.find(']');
    if (close == std::string::npos)
        return false;
    *name = Trim(trimmed.substr(1, close - 1));
    return true;
}

// "key=value" gives the trimmed key and value; comment lines give nothing.
bool KeyValue(const std::string& line, std::string* key, std::string* value)
{
    std::string trimmed = Trim(line);
    // Lines starting with '[' are refused even without a closing ']', so they are never read as
    // keys.
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#' || trimmed[0] == '[')
        return false;
    size_t equals = trimmed.find('=');
    if (equals == std::string::npos)
        return false;
    *key = Trim(trimmed.substr(0, equals));
    if (value)
        *value = Trim(trimmed.substr(equals + 1));
    return true;
}

// Line range of a section's body: [begin, end). False when absent.
bool FindSection(const IniFile& file, const char* section, size_t* header, size_t* begin, size_t* end)
{
    for (size_t i = 0; i < file.lines.size(); ++i) {
        std::string name;
        if (!SectionName(file.lines[i], &name) || !Equal(name, section))
            continue;
        *header = i;
        *begin = i + 1;
        // The body runs to the next header or the end of file; when a name repeats, the first
        // section wins.
        size_t j = i + 1;
        std::string other;
        while (j < file.lines.size() && !SectionName(file.lines[j], &other))
            ++j;
        *end = j;
        return true;
    }
    return false;
}

// Copies a list of names, each terminated, ending with an empty name; cut to
// fit, as the profile calls do.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size)
{
    // Room is needed for at least one character plus the double terminator.
    if (size < 2) {
        if (size == 1)
            out[0] = '\0';
        return 0;
    }
    DWORD used = 0;
    for (const std::string& name : names) {
        for (char c : name) {
            // Worked: size 6 with names "ab" and "cd" writes "ab", NUL, "c", NUL, NUL and returns
            // 4, that is size - 2.
            if (used + 2 >= size) {
                out[used] = '\0';
                out[used + 1] = '\0';
                return size - 2;
            }
            out[used++] = c;
        }
        if (used + 2 >= size) {
            out[used] = '\0';
            out[used + 1] = '\0';
            return size - 2;
        }
        out[used++] = '\0';
    }
    out[used] = '\0';
    return used;
}

DWORD CopyValue(const std::string& value, LPSTR out, DWORD size)
{
    // size must be at least 1; size - 1 is computed as a DWORD, and GetPrivateProfileStringA
    // rejects 0 before calling here.
    size_t length = value.size() < size - 1 ? value.size() : size - 1;
    memcpy(out, value.data(), length);
    out[length] = '\0';
    return static_cast<DWORD>(length);
}

bool Lookup(const char* section, const char* key, const char* fileName, std::string* value)
{
    IniFile file = Load(fileName);
    size_t header, begin, end;
    if (!FindSection(file, section, &header, &begin, &end))
        return false;
    for (size_t i = begin; i < end; ++i) {
        std::string k, v;
        if (KeyValue(file.lines[i], &k, &v) && Equal(k, key)) {
            // One pair of matching outer quotes is removed: "\"a b\"" yields a b.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            *value = v;
            return true;
        }
    }
    return false;
}

// Refuses empty names and characters that would break the line format once saved.
bool ValidName(const char* text) { return text && text[0] && !strpbrk(text, "[]=\r\n"); }

bool Save(const IniFile& file, const char* fileName)
{
    std::string text;
    for (const std::string& line : file.lines) {
        text += line;
        text += file.crlf ? "\r\n" : "\n";
    }
    // New files get 0644; existing files keep their permission bits.
    mode_t mode = 0644;
    struct stat existing;
    if (stat(fileName, &existing) == 0)
        mode = existing.st_mode & 07777;
    std::string temp = std::string(fileName) + ".XXXXXX";
    std::vector<char> tempName(temp.begin(), temp.end());
    tempName.push_back('\0');
    // mkstemp fills in the XXXXXX in place, so it needs this writable copy.
    int fd = mkstemp(tempName.data());
    if (fd < 0)
        return false;
    fchmod(fd, mode);
    const char* cursor = text.data();
    size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        ssize_t written = write(fd, cursor, left);
        if (written <= 0) {
            ok = false;
            break;
        }
        cursor += written;
        left -= static_cast<size_t>(written);
    }
    // Data is flushed before the rename, so the file name never points at partly written contents.
    if (ok && fsync(fd) != 0)
        ok = false;
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(tempName.data(), fileName) != 0)
        ok = false;
    // On any failure the temporary file is removed and the original is left as it was.
    if (!ok)
        unlink(tempName.data());
    return ok;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size,
                               LPCSTR fileName)
{
    if (!out || size == 0 || !fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Holding the lock across load, edit and save keeps threads in this process from seeing or
    // overwriting one another's half-done work.
    std::lock_guard<std::mutex> lock(ProfileMutex());
    // A null section lists all section names and a null key lists the keys of one section, each as
    // a double-terminated list.
    if (!section || !key) {
        IniFile file = Load(fileName);
        std::vector<std::string> names;
        if (!section) {
            for (const std::string& line : file.lines) {
                std::string name;
                if (SectionName(line, &name))
                    names.push_back(name);
            }
        } else {
            size_t header, begin, end;
            if (FindSection(file, section, &header, &begin, &end)) {
                for (size_t i = begin; i < end; ++i) {
                    std::string k;
                    if (KeyValue(file.lines[i], &k, nullptr))
                        names.push_back(k);
                }
            }
        }
        return CopyList(names, out, size);
    }
    std::string value;
    if (Lookup(section, key, fileName, &value))
        return CopyValue(value, out, size);
    std::string fallback = defaultValue ? defaultValue : "";
    // Trailing spaces of the default are dropped ("abc  " gives "abc"), and the last error is
    // ERROR_FILE_NOT_FOUND even though text is returned.
    size_t last = fallback.find_last_not_of(' ');
    fallback.resize(last == std::string::npos ? 0 : last + 1);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyValue(fallback, out, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName)
{
    if (!section || !key || !fileName)
        return static_cast<UINT>(defaultValue);
    std::string value;
    {
        // The lock covers only the lookup; converting the value needs no shared state.
        std::lock_guard<std::mutex> lock(ProfileMutex());
        if (!Lookup(section, key, fileName, &value))
            return static_cast<UINT>(defaultValue);
    }
    // Base 0 accepts 0x hex and leading-0 octal; non-numeric text gives 0, and negative values
    // wrap to unsigned.
    return static_cast<UINT>(strtol(value.c_str(), nullptr, 0));
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    // A null key deletes the section and a null value deletes the key; CR or LF in a value would
    // split the line and is refused.
    if (!ValidName(section) || (key && !ValidName(key)) || (value && strpbrk(value, "\r\n")) || !fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(ProfileMutex());
    IniFile file = Load(fileName);
    size_t header, begin, end;
    bool found = FindSection(file, section, &header, &begin, &end);
    if (!key) {
        if (!found)
            return TRUE;
        // Removes the header together with its body, up to the next header.
        file.lines.erase(file.lines.begin() + static_cast<long>(header), file.lines.begin() + static_cast<long>(end));
    } else {
        std::string line = std::string(key) + "=" + (value ? value : "");
        if (!found) {
            if (!value)
                return TRUE;
            // A blank line separates the new section from earlier content.
            if (!file.lines.empty() && !Trim(file.lines.back()).empty())
                file.lines.push_back(std::string());
            file.lines.push_back("[" + std::string(section) + "]");
            file.lines.push_back(line);
        } else {
            size_t at = end;
            for (size_t i = begin; i < end; ++i) {
                std::string k;
                if (KeyValue(file.lines[i], &k, nullptr) && Equal(k, key)) {
                    at = i;
                    break;
                }
            }
            if (at < end) {
                if (value)
                    file.lines[at] = line;
                else
                    file.lines.erase(file.lines.begin() + static_cast<long>(at));
            } else if (value) {
                // After the section's last non-blank line.
                size_t insert = end;
                // Inserting before trailing blank lines keeps the blank gap in front of the next
                // section.
                while (insert > begin && Trim(file.lines[insert - 1]).empty())
                    --insert;
                file.lines.insert(file.lines.begin() + static_cast<long>(insert), line);
            }
        }
    }
    if (!Save(file, fileName)) {
        SetLastError(5u /* access denied */);
        return FALSE;
    }
    return TRUE;
}
