// quarn-sim as a program: its pty behind a symlink, its trace on stdout, a
// clean exit on SIGTERM.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_end.h"
#include "program_args.h"

// Handed to posix_spawn so that the program gets the test's environment.
extern char** environ;

namespace quarn::testing {
namespace {

// A pid of -1 means nothing was started. The caller reaps the process with exitCode and closes
// out, the read end of its stdout.
struct Spawned {
    pid_t pid = -1;
    int out = -1;
};

Spawned start(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child: its stdout becomes the pipe's write end, and the read end
    // stays with the test.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    ProgramArgs argv(QUARN_SIM_PROGRAM, args);
    Spawned run;
    if (posix_spawn(&run.pid, argv.program(), &actions, nullptr, argv.argv(), environ) != 0) run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The test must give up its own write end, or readOutput would never see the end of the output
    // after the program exits.
    close(pipeFds[1]);
    run.out = pipeFds[0];
    return run;
}

// Output up to a first line (the pty path) or the end, within a short limit.
std::string readOutput(int fd, bool untilFirstLine) {
    std::string text;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The three seconds apply to each wait for more output, not to the whole read.
        if (poll(&p, 1, 3000) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (untilFirstLine && text.find('\n') != std::string::npos) break;
    }
    return text;
}

int exitCode(pid_t pid) {
    int status = 0;
    // A program killed by a signal gives -1, so a 0 proves that it exited by itself.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(ProgramTest, ServesBehindItsLinkTracesAndCleansUpOnSigterm) {
    char folder[] = "/tmp/quarn-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/com3";

    Spawned run = start({"--link", link, "--nak", "1"});
    ASSERT_GT(run.pid, 0);
    // The path line is awaited before the link is looked up, as the program needs time to set both
    // up.
    const std::string first = readOutput(run.out, true);
    ASSERT_EQ(first.rfind("/dev/pts/", 0), 0u) << first;
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it to the pty.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    {
        // The inner scope closes the host's end before the signal is sent.
        HostEnd host(link);
        ASSERT_TRUE(host.ok());
        ASSERT_TRUE(host.write(command(0x53)));
        EXPECT_EQ(host.read(1), Bytes{NAK});
        ASSERT_TRUE(host.write(command(0x53)));
        EXPECT_EQ(host.read(6), cat({{ACK}, framed({0x53, 0x00})}));
        ASSERT_TRUE(host.write({ACK}));
        usleep(50 * 1000);  // let the trace of the last ACK out
    }
    kill(run.pid, SIGTERM);
    // Reads to the end of the output before the process is reaped, so the program cannot hang on a
    // full pipe.
    const std::string trace = first + readOutput(run.out, false);
    EXPECT_EQ(exitCode(run.pid), 0);
    close(run.out);
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived the program";
    // Works only on an empty folder, so it relies on the link being gone.
    rmdir(folder);

    for (const char* line : {"host> frame 53 CardFrontSide; BCC ok\n", "dev>  NAK\n", "dev>  ACK\n",
                             "dev>  reply 53 CardFrontSide: status 00; BCC ok\n", "host> ACK\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << " missing in:\n" << trace;
}

TEST(ProgramTest, HelpAndBadOptions) {
    Spawned help = start({"--help"});
    EXPECT_NE(readOutput(help.out, false).find("usage: quarn-sim"), std::string::npos);
    EXPECT_EQ(exitCode(help.pid), 0);
    close(help.out);

    Spawned bad = start({"--split", "x"});
    // The text is not checked; reading it waits for the program to close its output.
    readOutput(bad.out, false);
    EXPECT_EQ(exitCode(bad.pid), 2);
    close(bad.out);
}

}  // namespace
}  // namespace quarn::testing
