// Helpers for link tests over the recording line: frames as bytes, a fixture
// with a port open in either mode, and a device that answers each host write
// with the next scripted answer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "QuarnDll.h"
#include "port/com_port.h"
#include "line_bytes.h"
#include "port/platform_recording.h"

namespace quarn::testing {


// The same frame with its BCC spoiled.
inline Bytes badFrame(const Bytes& payload) {
    Bytes frame = framed(payload);
    frame.back() ^= 0xFF;
    return frame;
}

// n payload bytes without control characters: A, B, ... Z, A, ...
inline Bytes letters(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0x41 + i % 26);
    return b;
}

// Reply areas larger than any payload, filled with the sentinel, so that a
// write past the payload shows.
constexpr std::size_t kAreaSize = 600;
constexpr std::uint8_t kSentinel = 0xEE;

// Bytes that reach the host `delayMs` after the write that they answer (or,
// for line(), after the previous piece).
struct Piece {
    std::uint32_t delayMs;
    Bytes bytes;
};
using Answer = std::vector<Piece>;

// Answers the n-th host write with the n-th answer; writes past the script
// get no answer.
class ScriptedDevice {
public:
    void answer(Answer a) { answers_.push_back(std::move(a)); }
    void answer(const Bytes& bytes, std::uint32_t delayMs = 10) { answer(Answer{{delayMs, bytes}}); }
    void install() {
        recording::setDevice([this](const std::uint8_t*, std::size_t) {
            if (answers_.empty()) return;
            std::uint32_t at = recording::now();
            for (const Piece& piece : answers_.front()) {
                at += piece.delayMs;
                recording::deviceSendsAt(at, piece.bytes);
            }
            answers_.pop_front();
        });
    }

private:
    std::deque<Answer> answers_;
};

// Puts pieces on the line from now on, each `delayMs` after the previous one.
inline void line(const Answer& pieces) {
    std::uint32_t at = recording::now();
    for (const Piece& piece : pieces) {
        at += piece.delayMs;
        recording::deviceSendsAt(at, piece.bytes);
    }
}

// Pieces far enough apart that each arrives in a read of its own in both
// modes (a plain read waits 200 ms, the gathering pauses 50 ms).
constexpr std::uint32_t kApart = 300;

// A port open on the recording line: COM1 (overlapped) or COM3 (plain),
// with the scripted device behind it.
class LineTest : public ::testing::Test {
protected:
    void open(int portNumber) {
        recording::reset(1000);
        globalPort() = ComPort();
        ASSERT_EQ(OpenCom(portNumber, 8, 0, 2, 9600), 0);
        recording::clearCalls();
        recording::clearHostBytes();
        device.install();
    }
    void TearDown() override {
        globalPort() = ComPort();
        recording::reset();
    }

    ScriptedDevice device;
};

constexpr int kOverlappedPort = 1;
constexpr int kPlainPort = 3;

inline std::string modeName(int portNumber) {
    return portNumber <= kLastOverlappedPort ? "Overlapped" : "Plain";
}

// Parameterized by the port number alone.
class OnLine : public LineTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { open(GetParam()); }
};

inline std::string modeOf(const ::testing::TestParamInfo<int>& info) { return modeName(info.param); }

}  // namespace quarn::testing
