// The recording line as tests use it: a library just loaded, a port open in
// either mode, and a scripted device behind the line that answers from a
// script of answers or by a rule (ACK and a reply frame for every command
// frame). Header-only; a test that includes this links the core, the
// exports and the recording stand-in (quarn_platform_recording) itself.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "QuarnDll.h"
#include "guarded.h"
#include "line_bytes.h"
#include "port/com_port.h"
#include "platform/platform_recording.h"

namespace quarn::testing {

// Reply areas larger than any payload, filled with the sentinel, so that a
// write past the payload shows.
constexpr std::size_t kAreaSize = 600;
constexpr std::uint8_t kSentinel = 0xEE;

// Pieces far enough apart that each arrives in a read of its own in both
// modes (a plain read waits 200 ms, the gathering pauses 50 ms).
constexpr std::uint32_t kApart = 300;

constexpr int kOverlappedPort = 1;
constexpr int kPlainPort = 3;

inline std::string modeName(int portNumber) { return portNumber <= kLastOverlappedPort ? "Overlapped" : "Plain"; }
inline std::string modeOf(const ::testing::TestParamInfo<int>& info) { return modeName(info.param); }

// A test name from a case's `call` text: its letters and digits.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.call; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

inline std::uint64_t handleNumber(os::HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); }
// The open port's handle as the recorded calls carry it.
inline std::uint64_t port() { return handleNumber(recording::portHandle()); }

// Bytes that reach the host `delayMs` after the write that they answer (or,
// for line(), after the previous piece).
struct Piece {
    std::uint32_t delayMs;
    Bytes bytes;
};
using Answer = std::vector<Piece>;

// Puts pieces on the line from now on, each `delayMs` after the previous one.
inline void line(const Answer& pieces) {
    std::uint32_t at = recording::now();
    for (const Piece& piece : pieces) {
        at += piece.delayMs;
        recording::deviceSendsAt(at, piece.bytes);
    }
}

// A device behind the recording line. While answers are scripted, the n-th
// host write gets the n-th answer. Once the script has run out, command
// frames (not the host's ACKs) get the rule's answer if a rule is set, and
// nothing otherwise.
class ScriptedDevice {
public:
    void answer(Answer a) { answers_.push_back(std::move(a)); }
    void answer(const Bytes& bytes, std::uint32_t delayMs = 10) { answer(Answer{{delayMs, bytes}}); }

    // The rule: ACK and a reply frame echoing the frame's code with status 00.
    void echo() { rule_ = true; }
    // Replies with exactly this payload to every frame (instead of echo + 00).
    void reply(const Bytes& payload) {
        rule_ = true;
        payload_ = payload;
    }
    // Answers every frame with this byte alone (DLE, say) instead of ACK + reply.
    void answerOnly(std::uint8_t byte) {
        rule_ = true;
        answerOnly_ = byte;
    }
    void silent() { rule_ = false; }
    // The rule's answer goes on the line this many ms after the frame was written.
    void delay(std::uint32_t ms) { delayMs_ = ms; }

    void install() {
        recording::setDevice([this](const std::uint8_t* data, std::size_t length) { hear(data, length); });
    }

private:
    void hear(const std::uint8_t* data, std::size_t length) {
        if (!answers_.empty()) {
            line(answers_.front());
            answers_.pop_front();
            return;
        }
        if (!rule_ || length < 4 || data[0] != 0x02) return;  // the host's ACK, or nothing to say
        const Bytes answer = answerOnly_ ? Bytes{*answerOnly_}
                                         : Bytes{0x06} + framed(payload_ ? *payload_ : Bytes{data[1], 0x00});
        recording::deviceSendsAt(recording::now() + delayMs_, answer);
    }

    std::deque<Answer> answers_;
    bool rule_ = false;
    std::optional<Bytes> payload_;
    std::optional<std::uint8_t> answerOnly_;
    std::uint32_t delayMs_ = 0;
};

// Every test starts from a library just loaded and an empty recording line
// with the scripted device behind it (answering nothing until told to).
class RecordingLineTest : public ::testing::Test {
protected:
    void SetUp() override { freshLine(); }
    void TearDown() override {
        globalPort() = ComPort();
        recording::reset();
    }

    // Back to a library just loaded and an empty line, its clock at `startTick`.
    void freshLine(std::uint32_t startTick = 0) {
        recording::reset(startTick);
        globalPort() = ComPort();
        device.install();
    }
    // Opens COM<n> (COM1 and COM2 overlapped, the others plain), then
    // forgets the open's calls and bytes.
    static void open(int portNumber) {
        ASSERT_EQ(OpenCom(portNumber, 8, 0, 2, 9600), 0);
        recording::clearCalls();
        recording::clearHostBytes();
    }
    // Both: a fresh line whose clock starts at 1000 and COM<n> open on it.
    void openFresh(int portNumber) {
        freshLine(1000);
        open(portNumber);
    }

    // Command frames the host wrote (its single-byte ACKs left out).
    static std::vector<Bytes> framesSent() {
        std::vector<Bytes> frames;
        for (const Bytes& write : recording::hostWrites())
            if (!write.empty() && write[0] == 0x02) frames.push_back(write);
        return frames;
    }
    static bool nothingSent() { return recording::hostBytes().empty() && recording::calls().empty(); }

    ScriptedDevice device;
};

// An overlapped port on COM1 whose device echoes every command frame.
class OnTheLine : public RecordingLineTest {
protected:
    void SetUp() override {
        RecordingLineTest::SetUp();
        device.echo();
        open(kPort);
    }

    static constexpr int kPort = kOverlappedPort;
    static constexpr int kTimeout = 1000;
};

// Parameterized by the port number alone.
class OnLine : public RecordingLineTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { openFresh(GetParam()); }
};

}  // namespace quarn::testing
