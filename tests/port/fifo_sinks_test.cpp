// The trace's file (QUARN_TRACE) and the debug text's (QUARN_DEBUG) as real
// FIFOs: without a reader, with a reader that leaves, and with a reader that
// reads nothing while the FIFO fills. No write may block, and none may raise
// SIGPIPE, whose default action would end this test program. The trace's
// reasons go to a debug file that is a regular file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "platform/trace_sink.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Bytes waiting in a FIFO's reading end, read without blocking.
std::string drain(int reader) {
    std::string got;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(reader, chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<std::size_t>(n));
    return got;
}

bool sigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// A folder of its own with a FIFO and a debug file in it; SIGPIPE at its
// default action.
struct FifoPlace {
    explicit FifoPlace(const std::string& name) {
        signal(SIGPIPE, SIG_DFL);
        folder = fs::temp_directory_path() / ("quarn-fifo-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fifo = (folder / "fifo").string();
        debugFile = (folder / "debug.log").string();
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    ~FifoPlace() {
        if (reader >= 0) ::close(reader);
        unsetenv("QUARN_TRACE");
        unsetenv("QUARN_DEBUG");
        fs::remove_all(folder);
    }
    FifoPlace(const FifoPlace&) = delete;
    FifoPlace& operator=(const FifoPlace&) = delete;

    void openReader() {
        reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }
    void readerLeaves() {
        ::close(reader);
        reader = -1;
    }
    std::string debugText() const {
        std::ifstream file(debugFile);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path folder;
    std::string fifo;
    std::string debugFile;
    int reader = -1;
};

const std::string kLine = "      12 W 02 53 03 50\n";

TEST(FifoSinks, Trace) {
    struct Row {
        const char* what;
        bool reader;
        // What is done, and checked, once the trace is open.
        std::function<void(FifoPlace&)> then;
        const char* debugHas;  // in the debug file, or empty for nothing
    };
    const Row rows[] = {
        {"no reader: no trace", false, [](FifoPlace&) {}, "is a FIFO that no one reads: no trace is written"},
        {"the reader leaves: the trace ends", true,
         [](FifoPlace& t) {
             trace_sink::append(kLine.data(), static_cast<std::uint32_t>(kLine.size()));
             EXPECT_EQ(drain(t.reader), kLine);
             t.readerLeaves();
             trace_sink::append(kLine.data(), static_cast<std::uint32_t>(kLine.size()));
             // A reader that comes back gets nothing more.
             t.openReader();
             trace_sink::append(kLine.data(), static_cast<std::uint32_t>(kLine.size()));
             EXPECT_EQ(drain(t.reader), "");
         },
         "took no more (its reader left): the trace ends"},
        {"the reader reads nothing: lines that find no room are left out, whole", true,
         [](FifoPlace& t) {
             for (int i = 0; i < 20000; ++i) trace_sink::append(kLine.data(), static_cast<std::uint32_t>(kLine.size()));
             const std::string got = drain(t.reader);
             EXPECT_GT(got.size(), 0u);
             EXPECT_LT(got.size(), 20000 * kLine.size());
             EXPECT_EQ(got.size() % kLine.size(), 0u);
             // Room again: the trace goes on.
             trace_sink::append(kLine.data(), static_cast<std::uint32_t>(kLine.size()));
             EXPECT_EQ(drain(t.reader), kLine);
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FifoPlace place(std::to_string(&row - rows));
        setenv("QUARN_TRACE", place.fifo.c_str(), 1);
        setenv("QUARN_DEBUG", place.debugFile.c_str(), 1);
        if (row.reader) place.openReader();
        EXPECT_EQ(trace_sink::open(), row.reader);
        row.then(place);
        const std::string debug = place.debugText();
        if (*row.debugHas) {
            EXPECT_NE(debug.find(place.fifo + " " + row.debugHas), std::string::npos) << debug;
        } else {
            EXPECT_EQ(debug, "");
        }
        EXPECT_FALSE(sigpipePending());
    }
}

TEST(FifoSinks, DebugText) {
    FifoPlace place("debug");
    setenv("QUARN_DEBUG", place.fifo.c_str(), 1);
    // No reader: the text goes nowhere, at once.
    os::OutputDebugStringA("\nno one reads this");

    place.openReader();
    os::OutputDebugStringA("\nread");
    EXPECT_EQ(drain(place.reader), "read\n");

    // A reader that reads nothing: texts that find no room are left out.
    const std::string text(1000, 't');
    for (int i = 0; i < 200; ++i) os::OutputDebugStringA(text.c_str());
    const std::string got = drain(place.reader);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), 200 * (text.size() + 1));
    EXPECT_EQ(got.size() % (text.size() + 1), 0u);

    place.readerLeaves();
    os::OutputDebugStringA("\nafter the reader left");
    EXPECT_FALSE(sigpipePending());
}

}  // namespace
}  // namespace quarn
