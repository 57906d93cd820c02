#include <gtest/gtest.h>

#include <sstream>

#include "serve/options.h"

namespace quarn::sim {
namespace {

// For words that must be accepted: a refusal fails the test and shows the parser's message, but
// the options are still returned and the caller's checks run on.
Options parsed(const std::vector<std::string>& args) {
    Options options;
    std::string error;
    EXPECT_TRUE(parseOptions(args, options, error)) << error;
    return options;
}

TEST(OptionsTest, SetsEachBehaviour) {
    const Options o = parsed({"--nak",         "2",         "--dle",     "--noise",    "--bad-bcc", "1",
                              "--split",       "3:20",      "--baud",    "9600",       "--think",   "100",
                              "--reply-delay", "5",         "--silent",  "--ack-only", "--empty",   "--overlong",
                              "600",           "--endless", "--garbage", "0x10",       "--seed",    "7"});
    const Behaviour& b = o.behaviour;
    EXPECT_EQ(b.nakNext, 2);
    EXPECT_TRUE(b.dle && b.noise && b.silent && b.ackOnly && b.emptyPayload && b.overlongWithoutEnd);
    EXPECT_EQ(b.badBccNext, 1);
    EXPECT_EQ(b.splitEvery, 3u);
    EXPECT_EQ(b.splitGapMs, 20u);
    EXPECT_EQ(b.baud, 9600u);
    EXPECT_EQ(b.thinkMs, 100u);
    EXPECT_EQ(b.replyDelayMs, 5u);
    EXPECT_EQ(b.overlongReply, 600u);
    EXPECT_EQ(b.garbage, 16u);
    EXPECT_EQ(b.garbageSeed, 7u);
}

TEST(OptionsTest, SetsLineStatusAndTrackCodes) {
    const Options pty = parsed(
        {"--link", "/tmp/com1", "--status", "0x85", "--track-code", "0x31", "--write-track-code", "65", "--hex"});
    EXPECT_EQ(pty.link, "/tmp/com1");
    EXPECT_EQ(pty.statusByte, 0x85);
    EXPECT_EQ(pty.trackCodes.trackBuffer, std::set<std::uint8_t>{0x31});
    EXPECT_EQ(pty.trackCodes.writeTrack, std::set<std::uint8_t>{0x41});
    EXPECT_TRUE(pty.showBytes);

    // Each --track-code adds one code.
    EXPECT_EQ(parsed({"--track-code", "0x31", "--track-code", "0x32"}).trackCodes.trackBuffer,
              (std::set<std::uint8_t>{0x31, 0x32}));

    const Options tty = parsed({"--tty", "/dev/ttyUSB0", "--tty-speed", "19200", "--tty-parity", "e"});
    EXPECT_EQ(tty.tty, "/dev/ttyUSB0");
    EXPECT_EQ(tty.ttySpeed, 19200u);
    EXPECT_EQ(tty.ttyParity, 'e');
}

TEST(OptionsTest, HelpAndVersionEndTheRun) {
    for (const char* word : {"--help", "--version"}) {
        Options options;
        std::ostringstream out, err;
        // The option ahead of the word is valid and does not keep help or version from ending the
        // run with 0.
        EXPECT_EQ(parseCommandLine({"--nak", "1", word}, options, out, err), 0) << word;
        EXPECT_NE(out.str().find(word == std::string("--help") ? "usage: quarn-sim" : "quarn-sim "), std::string::npos)
            << out.str();
        EXPECT_EQ(err.str(), "");
    }
}

TEST(OptionsTest, RefusesWhatItCannotUse) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},        {"--nak"},           {"--nak", "-1"},       {"--nak", "two"}, {"--split", "3"},
        {"--split", "0:5"}, {"--status", "256"}, {"--tty-parity", "x"}, {"--endless"},    {"--link", "a", "--tty", "b"},
    };
    for (const auto& args : bad) {
        Options options;
        std::string error;
        std::ostringstream out, err;
        EXPECT_EQ(parseCommandLine(args, options, out, err), 2) << args[0];
        EXPECT_NE(err.str().find("quarn-sim: "), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(args.size() > 1 ? args[args.size() - 2] : args[0]), std::string::npos) << err.str();
    }
}

}  // namespace
}  // namespace quarn::sim
