// Runs quarnctl as a separate process, as a user would, and collects its
// exit status, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_args.h"

extern char** environ;

namespace quarnctl::test {

struct ToolRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

inline std::string readAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A path in the temporary folder that no other test process uses, so that
// builds testing side by side keep apart.
inline std::string uniqueTempPath(const std::string& name) {
    return ::testing::TempDir() + "quarnctl_" + std::to_string(getpid()) + "_" + name;
}

// `workingDir` empty: the test's own.
inline ToolRun runTool(const std::vector<std::string>& args, const std::string& workingDir = "") {
    const std::string outPath = uniqueTempPath("out.txt");
    const std::string errPath = uniqueTempPath("err.txt");
    quarn::testing::ProgramArgs argv(QUARNCTL_PROGRAM, args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    pid_t pid = 0;
    ToolRun run;
    const int rc = posix_spawn(&pid, argv.program(), &actions, nullptr, argv.argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv.program();
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

inline std::string describe(const std::vector<std::string>& args, const ToolRun& run) {
    std::string line = "quarnctl";
    for (const std::string& a : args) line += " " + a;
    return line + "\n--- exit " + std::to_string(run.exitStatus) + "\n--- stdout:\n" + run.out + "--- stderr:\n" +
           run.err;
}

}  // namespace quarnctl::test
