// Runs a host tool as a child process with its standard output and error
// sent to files in a folder; the exit status (-1 when it did not exit on its
// own) and both texts.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct ToolProcessRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline ToolProcessRun RunToolProcess(const std::string& tool, const std::string& folder, std::vector<std::string> args)
{
    const std::string outPath = folder + "/tool.stdout";
    const std::string errPath = folder + "/tool.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    args.insert(args.begin(), tool);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ToolProcessRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream out(outPath), err(errPath);
    std::stringstream outText, errText;
    outText << out.rdbuf();
    errText << err.rdbuf();
    run.out = outText.str();
    run.err = errText.str();
    return run;
}
