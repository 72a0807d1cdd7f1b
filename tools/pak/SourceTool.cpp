/*
 * Drives the shared compile-or-list command line. RunSourceTool wraps the body in RunToolMain, so
 * an escaping exception becomes exit status 1. The body reads the input file whole, then takes one
 * of two paths. In list mode it runs the optional engine check and then the list callback. In
 * compile mode it runs compile, optionally checks the compiled bytes, and then writes them. Each
 * failure is reported on stderr and returns 1.
 */
#include "pak/SourceTool.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "pak/PakWriter.h"

namespace bvtools {

namespace {

int RunSourceToolBody(const SourceTool& tool, int argc, char** argv)
{
    // Both forms take exactly two arguments, so any other count is a usage error before any file
    // is touched.
    if (argc != 3) {
        fputs(tool.usage, stderr);
        return 2;
    }
    const bool list = strcmp(argv[1], "--list") == 0;
    // In compile mode argv[1] is the source and argv[2] the output path written at the end.
    const char* input = list ? argv[2] : argv[1];
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(input, &bytes, &error)) {
        fprintf(stderr, "%s: %s\n", tool.name, error.c_str());
        return 1;
    }
    if (list) {
        // The engine's report is printed as the engine writes it.
        std::string report;
        // With a check given, a file the engine refuses never reaches the list callback.
        if (tool.check && !tool.check(bytes.data(), bytes.size(), input, &report)) {
            fputs(report.c_str(), stderr);
            return 1;
        }
        std::string text;
        if (!tool.list(bytes.data(), bytes.size(), &text, &error)) {
            fprintf(stderr, "%s: %s: %s\n", tool.name, input, error.c_str());
            return 1;
        }
        fputs(text.c_str(), stdout);
        return 0;
    }
    std::vector<uint8_t> out;
    if (!tool.compile(std::string(bytes.begin(), bytes.end()), &out, &error)) {
        fprintf(stderr, "%s: %s: %s\n", tool.name, input, error.c_str());
        return 1;
    }
    std::string report;
    if (tool.checkOutput && tool.check && !tool.check(out.data(), out.size(), "output", &report)) {
        // Trailing newlines are trimmed so the engine's report fits on one message line.
        while (!report.empty() && report.back() == '\n')
            report.pop_back();
        fprintf(stderr, "%s: %s: the engine would refuse the result: %s\n", tool.name, input, report.c_str());
        return 1;
    }
    // Nothing is written unless compile and the optional output check both succeed.
    if (!WriteWholeFile(argv[2], out, &error)) {
        fprintf(stderr, "%s: %s\n", tool.name, error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int RunToolMain(const char* name, const std::function<int()>& body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        fprintf(stderr, "%s: internal error: %s\n", name, e.what());
    } catch (...) {
        fprintf(stderr, "%s: internal error\n", name);
    }
    return 1;
}

int RunSourceTool(const SourceTool& tool, int argc, char** argv)
{
    return RunToolMain(tool.name, [&] { return RunSourceToolBody(tool, argc, argv); });
}

}  // namespace bvtools
