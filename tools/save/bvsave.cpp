// bvsave: inspects and writes save files (a 128-byte header holding the
// save's title, then the 1024-byte save block).
//
//   bvsave --list FILE.sav        print the fields; refuses (status 1) a file
//                                 the game's load refuses
//   bvsave --write OUT.sav FORM   write a save from a text form: lines
//                                 "key value..." (see Usage); '#' comments
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/SaveDataCheck.h"

namespace {

// The whole file is the title header followed by the save block; --list demands exactly this size
// and --write always produces it.
const uint32_t kFileSize = SaveGame::kSaveFileHeaderSize + SaveGame::kSaveBlockSize;
// Fields inside the SaveFile record are addressed as kFile + n, while the others, such as money at
// 192, use plain block offsets.
const uint32_t kFile = 8;  // the SaveFile record's offset in the block

int Usage()
{
    fprintf(stderr,
            "usage: bvsave --list FILE.sav\n"
            "       bvsave --write OUT.sav FORM.txt\n"
            "form keys: title TEXT | stamp N | version N | cleared N | difficulty N | lives N | health N |\n"
            "           lastlevel N | flag BIT | level L CLEARED MONEY SMALL LARGE RED | gamemoney N |\n"
            "           gametime N | money N | spent N | gallery C MASK | lifetime N | bestmoney N |\n"
            "           completions N | totaltime N | besttime N | hard N | finished N | played N\n");
    return 2;
}

// Little-endian reads at a byte offset; the top byte is widened to uint32_t before shifting so bit
// 31 does not go through a signed int, and Get64 takes its second word as the high half.
uint32_t Get32(const uint8_t* b, uint32_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
uint64_t Get64(const uint8_t* b, uint32_t at) { return Get32(b, at) | uint64_t(Get32(b, at + 4)) << 32; }
// Put32 and Put64 write the same little-endian layout, low byte first, that Get32 and Get64 read.
void Put32(uint8_t* b, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* b, uint32_t at, uint64_t v)
{
    Put32(b, at, uint32_t(v));
    Put32(b, at + 4, uint32_t(v >> 32));
}

// Appends the file in 4096-byte chunks and stops once more than limit bytes are held, so an
// oversized file is caught by the caller's size test without reading all of it; false only when
// the file cannot be opened or a read error occurs.
bool ReadFile(const char* path, std::vector<uint8_t>* out, size_t limit)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    uint8_t buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof(buffer), file)) > 0 && out->size() <= limit)
        out->insert(out->end(), buffer, buffer + read);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

int List(const char* path)
{
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes, kFileSize)) {
        fprintf(stderr, "bvsave: cannot read %s\n", path);
        return 1;
    }
    if (bytes.size() != kFileSize) {
        // For a larger file only "more than" the expected size is reported, since reading stopped
        // past the limit and the true size is unknown.
        fprintf(stderr, "qmProfileActionLoad::Update(ERROR) The save file %s holds %s%zu bytes, not %u.\n", path,
                bytes.size() > kFileSize ? "more than " : "", bytes.size() > kFileSize ? size_t(kFileSize) : bytes.size(),
                kFileSize);
        return 1;
    }
    const uint8_t* b = bytes.data() + SaveGame::kSaveFileHeaderSize;
    // why starts as an empty string so the message is well formed even if the check leaves it
    // untouched.
    char why[96] = "";
    if (!SaveGame::CheckSaveBlock(b, why, sizeof(why))) {
        fprintf(stderr, "SaveGame::FinishSaveGameLoad(ERROR) The loaded save is refused: %s.\nLoad is invalid! Clear the save data\n",
                why);
        return 1;
    }
    // The title's last byte is forced to NUL, so a header without a terminator still prints as a
    // bounded string.
    char title[SaveGame::kSaveFileHeaderSize];
    memcpy(title, bytes.data(), sizeof(title));
    title[sizeof(title) - 1] = '\0';
    // The stamp is tagged "(this build)" when it equals this build's stamp, which is the value
    // --write stores unless the form sets one.
    printf("title \"%s\"\nstamp 0x%08X%s\nversion %u\n", title, Get32(b, 0), Get32(b, 0) == SaveGame::GetBuildStamp() ? " (this build)" : "",
           Get32(b, 4));
    printf("cleared %u\ndifficulty %u\nlives %u\nhealth %u\nlastlevel %u\nflags 0x%08X\n", b[kFile], b[kFile + 1], b[kFile + 2],
           b[kFile + 3], b[kFile + 4], Get32(b, kFile + 8));
    // Seven 20-byte level records start at kFile + 12: one byte, then four signed 32-bit values at
    // +4, +8, +12 and +16; for example level 2 starts at kFile + 52.
    for (uint32_t level = 0; level < 7; ++level) {
        const uint32_t at = kFile + 12 + level * 20;
        printf("level %u %u %d %d %d %d\n", level, b[at], int32_t(Get32(b, at + 4)), int32_t(Get32(b, at + 8)),
               int32_t(Get32(b, at + 12)), int32_t(Get32(b, at + 16)));
    }
    printf("gamemoney %u\ngametime %llu\n", Get32(b, kFile + 152), (unsigned long long)Get64(b, kFile + 160));
    printf("hard %u\nfinished %u\nplayed %u\nmoney %d\nspent %d\n", b[188], b[189], b[190], int32_t(Get32(b, 192)),
           int32_t(Get32(b, 196)));
    for (uint32_t category = 0; category < 8; ++category)
        printf("gallery %u 0x%X\n", category, Get32(b, 200 + 4 * category));
    printf("lifetime %u\nbestmoney %u\ncompletions %u\ntotaltime %llu\nbesttime %llu\n", Get32(b, 232), Get32(b, 236),
           Get32(b, 240), (unsigned long long)Get64(b, 248), (unsigned long long)Get64(b, 256));
    return 0;
}

// Base 0 accepts decimal, 0x hex and leading-0 octal; empty text, trailing characters,
// out-of-range values and a leading '-' (which strtoull would wrap to a huge value) are refused,
// as is anything above max.
bool Number(const char* text, uint64_t max, uint64_t* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 0);
    if (errno || *end || text[0] == '-' || value > max)
        return false;
    *out = value;
    return true;
}

int Write(const char* outPath, const char* formPath)
{
    std::vector<uint8_t> form;
    // The form may hold at most 1 MiB; ReadFile stops shortly past the limit, so the size test
    // catches longer forms.
    if (!ReadFile(formPath, &form, 1 << 20) || form.size() > (1 << 20)) {
        fprintf(stderr, "bvsave: cannot read %s\n", formPath);
        return 1;
    }
    // The image starts zeroed, so each field the form never mentions stays 0, apart from the
    // defaults set next: this build's stamp, version 1 and besttime with every bit set.
    std::vector<uint8_t> file(kFileSize, 0);
    uint8_t* b = file.data() + SaveGame::kSaveFileHeaderSize;
    Put32(b, 0, SaveGame::GetBuildStamp());
    Put32(b, 4, 1);
    Put64(b, 256, ~0ull);
    std::string text(form.begin(), form.end());
    size_t at = 0;
    int lineNumber = 0;
    // Lines split on '\n' with a trailing '\r' dropped, so CRLF forms work; lineNumber counts
    // blank and comment lines too, so error messages match the form.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // The key ends at the first space; rest keeps everything after it whole for title and is
        // also split on spaces for numeric keys, where runs of spaces yield no empty arguments.
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        std::vector<std::string> args;
        for (size_t p = 0; p < rest.size();) {
            size_t q = rest.find(' ', p);
            if (q == std::string::npos)
                q = rest.size();
            if (q > p)
                args.push_back(rest.substr(p, q - p));
            p = q + 1;
        }
        uint64_t v[6] = {};
        // nums demands exactly count arguments, each a number no larger than max, and leaves them
        // in v[0..count-1]; v has room for the six numbers of level.
        auto nums = [&](size_t count, uint64_t max) {
            if (args.size() != count)
                return false;
            for (size_t i = 0; i < count; ++i)
                if (!Number(args[i].c_str(), max, &v[i]))
                    return false;
            return true;
        };
        bool ok = true;
        // Each table maps a key to the block offset of a 1-, 4- or 8-byte field; the loops below
        // chain assignments with && so known is set on a key match, ok holds the parse result, and
        // the field is stored only when both hold.
        struct Byte { const char* key; uint32_t at; } const bytesTable[] = {
            {"cleared", kFile}, {"difficulty", kFile + 1}, {"lives", kFile + 2}, {"health", kFile + 3},
            {"lastlevel", kFile + 4}, {"hard", 188}, {"finished", 189}, {"played", 190}};
        struct Word { const char* key; uint32_t at; } const wordTable[] = {
            {"stamp", 0}, {"version", 4}, {"gamemoney", kFile + 152}, {"money", 192}, {"spent", 196},
            {"lifetime", 232}, {"bestmoney", 236}, {"completions", 240}};
        struct Wide { const char* key; uint32_t at; } const wideTable[] = {
            {"gametime", kFile + 160}, {"totaltime", 248}, {"besttime", 256}};
        bool known = false;
        if (key == "title") {
            known = true;
            // The header is cleared first so a shorter title leaves nothing of an earlier one, and
            // rest must be shorter than the header so a NUL terminator remains.
            ok = rest.size() < SaveGame::kSaveFileHeaderSize;
            if (ok) {
                memset(file.data(), 0, SaveGame::kSaveFileHeaderSize);
                memcpy(file.data(), rest.data(), rest.size());
            }
        }
        for (const Byte& e : bytesTable)
            if (key == e.key && (known = true) && (ok = nums(1, 255)))
                b[e.at] = uint8_t(v[0]);
        for (const Word& e : wordTable)
            if (key == e.key && (known = true) && (ok = nums(1, 0xFFFFFFFFull)))
                Put32(b, e.at, uint32_t(v[0]));
        for (const Wide& e : wideTable)
            if (key == e.key && (known = true) && (ok = nums(1, ~0ull)))
                Put64(b, e.at, v[0]);
        if (key == "flag") {
            known = true;
            // flag ORs one bit, 0 to 31, into the flags word at kFile + 8, so flags accumulate
            // across lines: flag 3 then flag 0 gives 0x9.
            if ((ok = nums(1, 31)))
                Put32(b, kFile + 8, Get32(b, kFile + 8) | (1u << v[0]));
        } else if (key == "level") {
            known = true;
            // All six numbers are parsed up to 32 bits, then the level index must be below 7 and
            // CLEARED below 256 to fit its one-byte field; the other four are stored as raw words,
            // so a negative amount must be written in its unsigned 32-bit form.
            if ((ok = nums(6, 0xFFFFFFFFull) && v[0] < 7 && v[1] < 256)) {
                const uint32_t rec = kFile + 12 + uint32_t(v[0]) * 20;
                b[rec] = uint8_t(v[1]);
                for (int i = 0; i < 4; ++i)
                    Put32(b, rec + 4 + 4 * i, uint32_t(v[2 + i]));
            }
        } else if (key == "gallery") {
            known = true;
            // gallery C MASK writes the mask word for category C (0 to 7) at 200 + 4 * C; gallery
            // 2 0xFF writes at offset 208.
            if ((ok = nums(2, 0xFFFFFFFFull) && v[0] < 8))
                Put32(b, 200 + 4 * uint32_t(v[0]), uint32_t(v[1]));
        }
        // An unknown key or a bad value on any line stops the run before the output file is
        // opened.
        if (!known || !ok) {
            fprintf(stderr, "bvsave: %s(%d): %s \"%s\"\n", formPath, lineNumber, known ? "bad value in" : "unknown key in",
                    line.c_str());
            return 1;
        }
    }
    FILE* out = fopen(outPath, "wb");
    // fclose is checked too, since buffered data can fail to reach the file only when it is
    // closed.
    if (!out || fwrite(file.data(), 1, file.size(), out) != file.size() || fclose(out) != 0) {
        fprintf(stderr, "bvsave: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Only these exact argument counts are accepted; anything else prints the usage and returns 2.
    if (argc == 3 && strcmp(argv[1], "--list") == 0)
        return List(argv[2]);
    if (argc == 4 && strcmp(argv[1], "--write") == 0)
        return Write(argv[2], argv[3]);
    return Usage();
}
