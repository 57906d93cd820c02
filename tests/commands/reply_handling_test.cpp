// The reply handling that every command shares, on one command of each
// reply-area size: 8 (ReSet), 12 (Cleaning) and 512 (CardFrontSide).
#include <functional>
#include <tuple>

#include "recording_line.h"

namespace quarn::testing {
namespace {

// Each test pairs one command with one reply case: the case's script sets up the fixture's device,
// the command runs against it, and its result and status output are compared. The script is given
// the command's code, so one case can build a right or wrong echo for every command.
struct AreaCommand {
    const char* call;
    std::uint8_t code;
    int(QUARN_CALL* run)(int* status, int timeout);
};

struct ReplyCase {
    const char* call;
    std::function<void(ScriptedDevice&, std::uint8_t code)> script;
    int result;
    int status;  // kUntouched: the command must not write it
};

class CommonReplyHandling : public OnTheLine,
                            public ::testing::WithParamInterface<std::tuple<AreaCommand, ReplyCase>> {};

TEST_P(CommonReplyHandling, TurnsTheExchangeIntoResultAndStatus) {
    const AreaCommand& command = std::get<0>(GetParam());
    const ReplyCase& reply = std::get<1>(GetParam());
    // SetUp has already installed the device, but its callback reads the settings at each frame,
    // so a script run here still shapes the coming reply.
    reply.script(device, command.code);
    // Starting from 0 would hide an unwanted write of 0.
    int status = kUntouched;
    EXPECT_EQ(command.run(&status, 50), reply.result);
    EXPECT_EQ(status, reply.status);
}

Bytes payload(std::uint8_t code, const Bytes& rest) { return Bytes{code} + rest; }

INSTANTIATE_TEST_SUITE_P(
    EachReplyAreaSize, CommonReplyHandling,
    ::testing::Combine(
        ::testing::Values(AreaCommand{"ReSet", 0x5F, &ReSet}, AreaCommand{"Cleaning", 0x52, &Cleaning},
                          AreaCommand{"CardFrontSide", 0x53, &CardFrontSide}),
        ::testing::
            Values(ReplyCase{"status 00", [](ScriptedDevice& d, std::uint8_t c) { d.reply(payload(c, {0x00})); }, 0, 0},
                   ReplyCase{"status 85 is negative",
                             [](ScriptedDevice& d, std::uint8_t c) { d.reply(payload(c, {0x85})); }, 0, -123},
                   ReplyCase{"status FF is -1", [](ScriptedDevice& d, std::uint8_t c) { d.reply(payload(c, {0xFF})); },
                             0, -1},
                   ReplyCase{"echo alone", [](ScriptedDevice& d, std::uint8_t c) { d.reply({c}); }, QUARN_CMD_ERR_REPLY,
                             kUntouched},
                   ReplyCase{
                       "wrong echo",
                       [](ScriptedDevice& d, std::uint8_t c) {
                           d.reply({static_cast<std::uint8_t>(c ^ 1), 0x00});
                       },
                       QUARN_CMD_ERR_REPLY, kUntouched},
                   ReplyCase{"extra bytes ignored",
                             [](ScriptedDevice& d, std::uint8_t c) { d.reply(payload(c, hex("00 41 42"))); }, 0, 0},
                   ReplyCase{"payload longer than any area",
                             [](ScriptedDevice& d, std::uint8_t c) { d.reply(payload(c, Bytes(509, 0x7F))); }, 0, 127},
                   ReplyCase{"empty payload passes LINK_DONE", [](ScriptedDevice& d, std::uint8_t) { d.reply({}); },
                             QUARN_LINK_DONE, kUntouched},
                   ReplyCase{"DLE passes through", [](ScriptedDevice& d, std::uint8_t) { d.answerOnly(0x10); },
                             QUARN_LINK_ERR_DLE, kUntouched},
                   ReplyCase{"silence passes the timeout", [](ScriptedDevice& d, std::uint8_t) { d.silent(); },
                             QUARN_LINK_ERR_TIMEOUT, kUntouched})),
    [](const ::testing::TestParamInfo<std::tuple<AreaCommand, ReplyCase>>& info) {
        std::string name = std::get<0>(info.param).call;
        for (const char* c = std::get<1>(info.param).call; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

TEST_F(OnTheLine, NoOpenPortGivesThePortErrorAndSendsNothing) {
    CloseCom(kPort);
    // Cleared after CloseCom, so that the last check sees only what ReSet wrote.
    recording::clearHostBytes();
    int status = kUntouched;
    EXPECT_EQ(ReSet(&status, kTimeout), QUARN_LINK_ERR_PORT);
    EXPECT_EQ(status, kUntouched);
    EXPECT_TRUE(recording::hostBytes().empty());
}

}  // namespace
}  // namespace quarn::testing
