// bvdamage: damages a file in place, the same way on every run, for the
// tests that start the game on broken data.
//
//   bvdamage FILE ACTION...
//       empty | truncate N | truncate half | set-u32 OFFSET VALUE |
//       flip OFFSET [COUNT] | flip-seeded SEED COUNT FROM TO
//
// Every action is checked against the file before anything is written, and
// the file is replaced whole (written beside it, then renamed), so a refused
// command line leaves it as it was. Exit status 0 done, 1 the file cannot be
// read or written or an action does not fit it, 2 wrong command line.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "damage/Damage.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"

namespace {

int Run(int argc, char** argv)
{
    if (argc < 3 || argv[1][0] == '-') {
        fputs(bvtools::DamageUsage(), stderr);
        return 2;
    }
    const std::string path = argv[1];
    std::vector<bvtools::DamageAction> actions;
    std::string error;
    if (!bvtools::ParseDamage(std::vector<std::string>(argv + 2, argv + argc), &actions, &error)) {
        fprintf(stderr, "bvdamage: %s\n", error.c_str());
        fputs(bvtools::DamageUsage(), stderr);
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        fprintf(stderr, "bvdamage: \"%s\" is not a regular file\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    if (!bvtools::ReadWholeFile(path, &bytes, &error)) {
        fprintf(stderr, "bvdamage: %s\n", error.c_str());
        return 1;
    }
    if (!bvtools::ApplyDamage(actions, &bytes, &error)) {
        fprintf(stderr, "bvdamage: %s: %s; the file is unchanged\n", path.c_str(), error.c_str());
        return 1;
    }
    const std::string temporary = path + ".bvdamage-new";
    if (!bvtools::WriteWholeFile(temporary, bytes, &error)) {
        std::filesystem::remove(temporary, ec);
        fprintf(stderr, "bvdamage: %s\n", error.c_str());
        return 1;
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        fprintf(stderr, "bvdamage: cannot replace \"%s\": %s\n", path.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return bvtools::RunToolMain("bvdamage", [&] { return Run(argc, argv); });
}
