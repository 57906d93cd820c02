// A tiny device behind the recording stand-in's line: it answers each
// command frame with ACK and a reply frame, by default the frame's code as
// echo and status 00, and records nothing itself (the line does).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "QuarnDll.h"
#include "line_bytes.h"
#include "port/platform_recording.h"

namespace quarn::testing {

// What an output argument holds before a call that must not write it.
constexpr int kUntouched = 0x5A5A5A5A;

// A test name from a case's `call` text: its letters and digits.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.call; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

class ScriptedDevice {
public:
    // Replies with exactly this payload to every frame (instead of echo + 00).
    void reply(const Bytes& payload) { payload_ = payload; }
    // Answers every frame with this byte alone (DLE, say) instead of ACK + reply.
    void answerOnly(std::uint8_t byte) { answerOnly_ = byte; }
    void silent() { silent_ = true; }
    // ACK and reply go on the line this many ms after the frame was written.
    void delay(std::uint32_t ms) { delayMs_ = ms; }

    void install() {
        recording::setDevice([this](const std::uint8_t* data, std::size_t length) {
            if (length < 4 || data[0] != 0x02 || silent_) return;  // the host's ACK, or nothing to say
            Bytes answer;
            if (answerOnly_) {
                answer.push_back(*answerOnly_);
            } else {
                answer.push_back(0x06);
                answer = answer + framed(payload_ ? *payload_ : Bytes{data[1], 0x00});
            }
            recording::deviceSendsAt(recording::now() + delayMs_, answer);
        });
    }

private:
    std::optional<Bytes> payload_;
    std::optional<std::uint8_t> answerOnly_;
    bool silent_ = false;
    std::uint32_t delayMs_ = 0;
};

// Opens an overlapped-mode port on the recording line with a scripted
// device behind it; tests read what the host sent from the line.
class OnTheLine : public ::testing::Test {
protected:
    void SetUp() override {
        recording::reset();
        device.install();
        ASSERT_EQ(OpenCom(kPort, 8, 0, 2, 9600), 0);
        recording::clearHostBytes();
        recording::clearCalls();
    }
    void TearDown() override {
        CloseCom(kPort);
        recording::reset();
    }

    // Command frames the host wrote (its single-byte ACKs left out).
    static std::vector<Bytes> framesSent() {
        std::vector<Bytes> frames;
        for (const Bytes& write : recording::hostWrites())
            if (!write.empty() && write[0] == 0x02) frames.push_back(write);
        return frames;
    }
    static bool nothingSent() { return recording::hostBytes().empty() && recording::calls().empty(); }

    static constexpr int kPort = 1;
    static constexpr int kTimeout = 1000;
    ScriptedDevice device;
};

}  // namespace quarn::testing
