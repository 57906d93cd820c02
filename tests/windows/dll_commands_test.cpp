// Every export of QuarnDll.dll, got with GetProcAddress by ordinal (and the
// same by name) and called through a stdcall pointer of its exact type,
// under Wine against quarn-sim on the pty behind COM1 (overlapped mode) and
// COM3 (plain mode). What the device received is read from quarn-sim's trace
// (started with --hex), which the test's command line sends to the file
// named by QUARN_E2E_TRACE. The card layout's PImg reads "d:/45.bmp": the
// test's command line leads drive D: to a folder of the build.
//
// Each ctest entry runs one group or one line behaviour in one mode against
// a peer of its own, started with the flags the test expects.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QuarnDll.h"
#include "command_pass.h"
#include "line_bytes.h"

namespace quarn::test {
// pty_parity.cpp: clearPtyParity of pty_line.h.
void clearParityOf(int portNumber);
}  // namespace quarn::test

namespace quarn::e2e {
namespace {

using testing::operator+;

struct Mode {
    const char* name;
    int port;
    int timeoutMs;
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

// The export pointers by ordinal; each must be the one found by name.
Exports exportsByOrdinal(HMODULE module) {
    Exports exports;
#define QUARN_E2E_BY_ORDINAL(ordinal, name)                                                          \
    {                                                                                                \
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));                       \
        EXPECT_NE(byOrdinal, nullptr) << #name " @" #ordinal;                                        \
        EXPECT_EQ(byOrdinal, GetProcAddress(module, #name)) << #name " @" #ordinal;                  \
        exports.name = reinterpret_cast<decltype(exports.name)>(reinterpret_cast<void*>(byOrdinal)); \
    }
    QUARN_EXPORT_LIST(QUARN_E2E_BY_ORDINAL)
#undef QUARN_E2E_BY_ORDINAL
    return exports;
}

// quarn-sim's trace: one line per event, "host> frame ...; BCC ok [02 ...]".
class Trace {
public:
    Trace() {
        const char* path = std::getenv("QUARN_E2E_TRACE");
        if (path != nullptr) path_ = std::string("Z:") + path;
    }
    bool present() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    std::vector<std::string> lines() const {
        std::ifstream in(path_);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    }

    // Bodies (code and parameters) of the good frames the device received.
    std::vector<Bytes> framesReceived() const {
        std::vector<Bytes> frames;
        for (const std::string& line : lines()) {
            if (line.find("host> frame ") == std::string::npos || line.find("BCC ok") == std::string::npos) continue;
            const std::size_t open = line.rfind(" [");
            if (open == std::string::npos || line.back() != ']') continue;
            const Bytes frame = testing::hex(line.substr(open + 2, line.size() - open - 3));
            if (frame.size() >= 4) frames.emplace_back(frame.begin() + 1, frame.end() - 2);
        }
        return frames;
    }

    // Lines that contain `text`.
    int count(const std::string& text) const {
        int n = 0;
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    std::string path_;
};

class OnThePort : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        ASSERT_TRUE(trace_.present()) << "QUARN_E2E_TRACE names no trace file";
        module_ = LoadLibraryA("QuarnDll.dll");
        ASSERT_NE(module_, nullptr) << "LoadLibrary failed: " << GetLastError();
        exports_ = exportsByOrdinal(module_);
        // A pty carries no parity; see pty_line.h.
        test::clearParityOf(GetParam().port);
        ASSERT_EQ(invoke(exports_.OpenCom, GetParam().port, 8, 0, 2, 9600u), 0);
    }
    void TearDown() override {
        if (module_ == nullptr) return;
        if (exports_.CloseCom != nullptr) {
            EXPECT_EQ(invoke(exports_.CloseCom, GetParam().port), 0);
        }
        FreeLibrary(module_);
    }

    int timeout() const { return GetParam().timeoutMs; }

    Trace trace_;
    HMODULE module_ = nullptr;
    Exports exports_;
};

// The pass, against quarn-sim --hex --status 0x85.
class DllCommandPass : public OnThePort {
protected:
    void run(Group group) {
        runSteps(exports_, steps(group), timeout(), [this] { return trace_.framesReceived(); });
    }
};

TEST_P(DllCommandPass, FixedFrames) { run(Group::FixedFrames); }
TEST_P(DllCommandPass, QueriesAndTracks) { run(Group::QueriesAndTracks); }

TEST_P(DllCommandPass, CardLayout) {
    FILE* image = std::fopen("d:/45.bmp", "wb");
    ASSERT_NE(image, nullptr) << "drive D: leads nowhere";
    const Bytes& content = imageFile();
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), image), content.size());
    ASSERT_EQ(std::fclose(image), 0);
    run(Group::CardLayout);
}

TEST_P(DllCommandPass, Link) { run(Group::Link); }

// SendCommand, with a frame built by XorCheck, against quarn-sim started
// with one misbehaviour (named in each test).
const std::string kRom = "QSIM-ROM 1.00";  // the simulator's ROM version

class DllLineBehaviour : public OnThePort {
protected:
    // RequestROMStatus, built by hand.
    int sendRomQuery() {
        Bytes frame{0x02, 0x58, 0x03, 0x00};
        frame[3] = static_cast<std::uint8_t>(invoke(exports_.XorCheck, frame.data() + 1, 2));
        EXPECT_EQ(frame[3], 0x5B);
        std::memset(reply_, 0xEE, sizeof reply_);
        return invoke(exports_.SendCommand, frame.data(), 4, timeout(), reply_);
    }
    void expectRomReply() const {
        EXPECT_EQ(Bytes(reply_, reply_ + 2 + kRom.size()), (Bytes{0x58, 0x00} + Bytes(kRom.begin(), kRom.end())));
        EXPECT_EQ(reply_[2 + kRom.size()], 0xEE);
    }
    int framesSent() const { return trace_.count("host> frame 58 RequestROMStatus; BCC ok"); }

    unsigned char reply_[512] = {};
};

// --nak 2
TEST_P(DllLineBehaviour, NakTwice) {
    ASSERT_EQ(sendRomQuery(), 15);
    expectRomReply();
    EXPECT_EQ(framesSent(), 3);
    EXPECT_EQ(trace_.count("dev>  NAK"), 2);
}

// --dle
TEST_P(DllLineBehaviour, Dle) {
    EXPECT_EQ(sendRomQuery(), QUARN_LINK_ERR_DLE);
    EXPECT_EQ(reply_[0], 0xEE);
    EXPECT_EQ(framesSent(), 1);
    EXPECT_EQ(trace_.count("dev>  DLE"), 1);
    // Nothing follows the DLE from the host; give a stray byte time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(trace_.count("host> ACK") + trace_.count("host> NAK"), 0);
}

// --bad-bcc 1
TEST_P(DllLineBehaviour, BadBccOnce) {
    ASSERT_EQ(sendRomQuery(), 15);
    expectRomReply();
    EXPECT_EQ(framesSent(), 1);
    EXPECT_EQ(trace_.count("BCC wrong"), 1);
    EXPECT_EQ(trace_.count("host> NAK"), 1);
}

// --split 3:20
TEST_P(DllLineBehaviour, Split) {
    ASSERT_EQ(sendRomQuery(), 15);
    expectRomReply();
    EXPECT_EQ(trace_.count("host> NAK"), 0);
}

// --baud 9600
TEST_P(DllLineBehaviour, Paced) {
    ASSERT_EQ(sendRomQuery(), 15);
    expectRomReply();
    EXPECT_EQ(trace_.count("host> NAK"), 0);
}

// --overlong 510: the longest payload a reply frame carries, the ROM
// version filled up with letters.
TEST_P(DllLineBehaviour, LongestReply) {
    ASSERT_EQ(sendRomQuery(), 510);
    Bytes expected = Bytes{0x58, 0x00} + Bytes(kRom.begin(), kRom.end());
    for (std::size_t i = expected.size(); i < 510; ++i) expected.push_back(static_cast<std::uint8_t>('A' + i % 26));
    EXPECT_EQ(Bytes(reply_, reply_ + 510), expected);
    EXPECT_EQ(reply_[510], 0xEE);
    EXPECT_EQ(trace_.count("host> NAK"), 0);
}

const auto kModes = ::testing::Values(Mode{"Overlapped", 1, 1000}, Mode{"Plain", 3, 3000});
std::string modeName(const ::testing::TestParamInfo<Mode>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Modes, DllCommandPass, kModes, modeName);
INSTANTIATE_TEST_SUITE_P(Modes, DllLineBehaviour, kModes, modeName);

}  // namespace
}  // namespace quarn::e2e
