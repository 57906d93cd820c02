// quarnctl as a user runs it: every export against the built-in simulator,
// the frame each one puts on the line, exit statuses, real ports given with
// --port, help and the demonstration.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "QuarnDll.h"
#include "sim_pty.h"
#include "tool_process.h"

namespace quarnctl::test {
namespace {

// One command line and the texts its run has to print. The texts are searched for separately, so
// their order in the output is not checked.
struct Expectation {
    std::vector<std::string> args;
    std::vector<std::string> out;  // each must appear on stdout
};

// Runs the tool once and checks the exit status and every piece with EXPECT, so one wrong piece
// does not hide the others. The context built from the arguments and the run is what tells a
// failing table row from its neighbours.
void expectRun(const Expectation& e, int exitStatus) {
    ToolRun run = runTool(e.args);
    std::string context = describe(e.args, run);
    EXPECT_EQ(run.exitStatus, exitStatus) << context;
    for (const std::string& piece : e.out)
        EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << context;
}

// Serves both as the argument and as part of the expected trace, so the line has to arrive whole.
// A shorter line, such as "short" in the usage error table, ends with exit status 2 instead.
const std::string kLine80(80, '0');

// Each export, its result, and (through --trace) the frame the simulator
// received, read back by the simulator's own decoder.
TEST(Quarnctl, EveryExportAgainstTheBuiltInSimulator) {
    // Some expected values can be worked out by hand. For xor-check, 41 ^ 31 = 70, 70 ^ 2C = 5C
    // and 5C ^ 03 = 5F, which is 95. In the send-command bytes 02 53 03 50 the last is 53 ^ 03 =
    // 50, hence "BCC ok". Four BCD bytes give eight characters, a half byte each, and F stays F.
    // Of the setting 0x112 just the low byte goes out, as 12.
    const Expectation cases[] = {
        {{"open-com", "1", "8", "0", "2", "9600"}, {"OpenCom: 0 (port open)"}},
        {{"open-com", "3", "8", "0", "2", "9600"}, {"OpenCom: 0 (port open)"}},  // every COM leads to the simulator
        {{"close-com", "1"}, {"CloseCom: 0"}},
        {{"--trace", "ReSet"}, {"host> frame 5F ReSet; BCC ok", "ReSet: 0 (success)", "status: 0x00 (0)"}},
        {{"--trace", "read", "0x158"}, {"host> frame 58 RequestROMStatus", "Read: 13 data bytes", "\"QSIM-ROM 1.00\""}},
        {{"bcd-to-string", "hex:001FA5FF"}, {"BCDToString: 8 characters", "text: 001FA5FF"}},
        {{"--trace", "send-command", "hex:02530350"},
         {"host> frame 53 CardFrontSide; BCC ok", "SendCommand: 2 payload bytes", "payload: 53 00  \"S.\""}},
        {{"xor-check", "hex:41312C03"}, {"XorCheck: 0x5F (95)"}},
        {{"--trace", "setting-track-buf", "0x31", "ABC"},
         {"host> frame 31 SettingTrackBuf: data \"ABC\"", "0 (success)"}},
        {{"--trace", "write-track", "0x57", "7"}, {"host> frame 57 WriteTrack: track 7", "0 (success)"}},
        {{"--trace", "clr-prt-exp-buf"}, {"host> frame 40 ClrPrtExpBuf", "ClrPrtExpBuf: 0 (success)"}},
        {{"--trace", "clr-buf"}, {"host> frame 49 ClrBuf", "ClrBuf: 0 (success)"}},
        {{"--trace", "setting-print-char", "1", "25", "300", "AB"},
         {"host> frame 41 SettingPrintChar: direction 1 x 25 y 300 text \"AB\"", "0 (success)"}},
        {{"--trace", "setting-inter-image", "0", "10", "20", "5"},
         {"host> frame 42 SettingInterImage: direction 0 x 10 y 20 image 5", "0 (success)"}},
        {{"--trace", "setting-external-image", "12", "3", kLine80},
         {"host> frame 43 SettingExternalImage: first 12 second 3 line \"" + kLine80 + "\"", "0 (success)"}},
        {{"--trace", "setting-external-image-expand", "100", "5", "0x31", "hex:AA55"},
         {"host> frame 4D SettingExternalImageExpand: x 100 y 5 option 31 data AA 55", "0 (success)"}},
        {{"--trace", "setting-two-byte-extn-char", "1", "12", "hex:00FF"},
         {"host> frame 44 SettingTwoByteExtnChar: kind 1 code 12 pattern 00 FF", "0 (success)"}},
        {{"--trace", "setting-single-byte-extn-char", "0", "3", ""},
         {"host> frame 45 SettingSingleByteExtnChar: kind 0 code 3", "0 (success)"}},
        {{"--trace", "erase-print-discharge-310", "1", "0", "1"},
         {"host> frame 46 ErasePrintDischarge310: flags 1,0,1", "0 (success)"}},
        {{"--trace", "erase-print-discharge-300", "1"},
         {"host> frame 46 ErasePrintDischarge300: flag 1", "0 (success)"}},
        {{"--trace", "print-discharge", "0"}, {"host> frame 47 PrintDischarge: flag 0", "0 (success)"}},
        {{"--trace", "erase-discharge", "1"}, {"host> frame 48 EraseDischarge: flag 1", "0 (success)"}},
        {{"--trace", "setting-bar-data", "12", "456"},
         {"host> frame 4E SettingBarData: bar data \"12,456\"", "0 (success)"}},
        {{"--trace", "discharge-card", "0"}, {"host> frame 50 DischargeCard: flag 0", "0 (success)"}},
        {{"--trace", "card-front-side"}, {"host> frame 53 CardFrontSide", "dev>  ACK", "host> ACK", "0 (success)"}},
        {{"--trace", "card-rear-side"}, {"host> frame 51 CardRearSide", "0 (success)"}},
        {{"--trace", "cancel-insertion"}, {"host> frame 54 CancelInsertion", "0 (success)"}},
        {{"--trace", "cancel-removal"}, {"host> frame 55 CancelRemoval", "0 (success)"}},
        {{"request-status"}, {"RequestStatus: 4 data bytes", "data: 30 30 30 30  \"0000\""}},
        {{"request-rom-status"}, {"RequestROMStatus: 13 data bytes"}},
        {{"--trace", "led-buzzer-control", "012"}, {"host> frame 5A LEDBuzzerControl: pattern \"012\"", "0 (success)"}},
        {{"request-transport-count"}, {"RequestTransportCount: 8 data bytes", "\"00000000\""}},
        {{"request-print-count"}, {"RequestPrintCount: 8 data bytes"}},
        {{"--trace", "clr-btn-enable-or-disable", "1"},
         {"host> frame 5B ClrBtnEnableOrDisable: flag 1", "0 (success)"}},
        {{"--trace", "cleaning"}, {"host> frame 52 Cleaning", "0 (success)"}},
        {{"--trace", "communication-setting", "0x112", "0x34"},
         {"host> frame 90 CommunicationSetting: settings 12 34", "0 (success)"}},
        {{"--trace", "various-setting", "0x12", "0x34"},
         {"host> frame 91 VariousSetting: settings 12 34", "0 (success)"}},
    };
    // Every row is a run of its own with a simulator of its own, so no row may count on what an
    // earlier one stored.
    for (const Expectation& e : cases) expectRun(e, 0);
}

// PImg reads d:/45.bmp, on Linux the file 45.bmp in a folder "d:" under the
// working folder; 100 bytes go out as three lines.
TEST(Quarnctl, PImgSendsTheFileBesideIt) {
    // The folders are made from the outside in, because mkdir does not create missing parents.
    const std::string dir = uniqueTempPath("pimg");
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/d:").c_str(), 0755);
    {
        // The inner block closes the stream, so all 100 bytes are in the file before the tool
        // opens it.
        std::ofstream file(dir + "/d:/45.bmp", std::ios::binary);
        file << std::string(100, 'Q');
    }
    // The folder is handed over as the working folder, since the name d:/45.bmp is relative on
    // Linux and is looked up from there.
    ToolRun run = runTool({"--trace", "pimg"}, dir);
    EXPECT_EQ(run.exitStatus, 0) << describe({"pimg"}, run);
    EXPECT_NE(run.out.find("PImg: 0 (file sent and closed)"), std::string::npos) << run.out;
    // The first number is -1, which goes out as "/".
    for (const char* line : {"first \"/\" second 0", "first \"/\" second 1", "first \"/\" second 2"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    // The loop above proves at least three lines, numbered 0 to 2; the missing number 3 proves
    // there is no fourth.
    EXPECT_EQ(run.out.find("second 3"), std::string::npos) << run.out;

    // With the file gone but its folder still there, the same command has to report -1 and exit
    // with 1.
    std::remove((dir + "/d:/45.bmp").c_str());
    run = runTool({"pimg"}, dir);
    EXPECT_EQ(run.exitStatus, 1) << run.out;
    EXPECT_NE(run.out.find("PImg: -1"), std::string::npos) << run.out;
    // rmdir removes empty folders only, so the file goes first, then "d:", then the folder around
    // it. The checks above are EXPECT, not ASSERT, so a failed one still reaches this cleanup.
    rmdir((dir + "/d:").c_str());
    rmdir(dir.c_str());
}

TEST(Quarnctl, ResultCodesExitOneWithNameNumberAndMessage) {
    // Direction 4 is just past the range 0 to 3. The x of -5 is read as a number and not as an
    // option, or the run would end with 2, and the direction is the error that gets reported.
    ToolRun run = runTool({"--trace", "setting-print-char", "4", "-5", "0", "x"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.out.find("SettingPrintChar: CMD_ERR_DIRECTION (0x9085): the print direction is outside 0 to 3"),
              std::string::npos)
        << run.out;
    // Tracing is on in this run, so a frame sent would have left a "host>" line.
    EXPECT_EQ(run.out.find("host>"), std::string::npos) << "a refused call sent something:\n" << run.out;
    EXPECT_EQ(run.out.find("status:"), std::string::npos) << run.out;

    // A text of 73 characters is refused with a result code, so the exit status is 1; status 2 is
    // kept for command lines that are wrong in themselves.
    run = runTool({"setting-track-buf", "0x31", std::string(73, 'T')});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.out.find("CMD_ERR_LENGTH (0x9090)"), std::string::npos) << run.out;
}

// A usage error is found before any line is set up: the simulator is not
// even started, so nothing can have been sent.
TEST(Quarnctl, UsageErrorsExitTwoAndSendNothing) {
    // Among the rows, "hex:ABC" has three digits and so cannot make whole bytes, 65536 is one
    // above the highest TCP port, and the empty row runs the tool with no arguments at all.
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {"card-front-side", "extra"},
        {"setting-print-char", "0", "ten", "0", "x"},
        {"setting-external-image", "1", "2", "short"},
        {"setting-two-byte-extn-char", "0", "1", "hex:ABC"},
        {"led-buzzer-control", "@/no/such/file"},
        {"--port", "11", "card-front-side"},
        {"--baud", "fast", "card-front-side"},
        {"--bogus", "card-front-side"},
        {"--timeout"},
        {"help", "frobnicate"},
        {},
        {"console", "--listen", "65536"},
        {"console", "--listen"},
        {"console", "card-front-side"},
        {"console", "--port", "11"},
        {"issue", "list.csv", "--card", "card.toml", "--delimiter", "|"},
        {"queue", "import", "--queue", "postgresql://nowhere/q", "list.csv", "--card", "card.toml", "--delimiter", "|"},
    };
    for (const std::vector<std::string>& args : cases) {
        ToolRun run = runTool(args);
        std::string context = describe(args, run);
        EXPECT_EQ(run.exitStatus, 2) << context;
        EXPECT_FALSE(run.err.empty()) << context;
        // The tool announces the built-in simulator on stderr, so the lack of that line shows it
        // was not started.
        EXPECT_EQ(run.err.find("talking to the built-in simulator"), std::string::npos) << context;
        EXPECT_TRUE(run.out.empty()) << context;
    }
}

TEST(Quarnctl, VersionIsTheLibrarysAndStopsBeforeAnyCommand) {
    ToolRun run = runTool({"--version", "card-front-side"});
    EXPECT_EQ(run.exitStatus, 0);
    // The whole output is compared, so anything printed by card-front-side would fail here. The
    // library path is built from the program's real path: two parent_path calls drop the program
    // name and its folder, as /b/tool/quarnctl gives /b. The version macro must be a string
    // literal, because it is joined to its neighbours at compile time.
    EXPECT_EQ(run.out, "quarnctl " QUARN_VERSION_STRING "\nlibrary " QUARN_VERSION_STRING " (" +
                           std::filesystem::canonical(QUARNCTL_PROGRAM).parent_path().parent_path().string() +
                           "/src/libQuarnDll.so." QUARN_VERSION_STRING ")\n");
    EXPECT_EQ(run.err, "");
}

TEST(Quarnctl, HelpListsEveryCommandAndEachOnesArguments) {
    ToolRun run = runTool({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    for (const char* name : {"card-front-side", "setting-external-image-expand", "request-rom-status", "p-img",
                             "open-com", "demo", "--timeout MS", "--trace", "--version"})
        EXPECT_NE(run.out.find(name), std::string::npos) << name;

    // Three ways to ask for the same help. The command is found by its export name, by its
    // hyphenated name and in plain lower case without hyphens.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"help", "SettingPrintChar"},
                                                                                      {"setting-print-char", "--help"},
                                                                                      {"--help", "settingprintchar"}}) {
        run = runTool(args);
        EXPECT_EQ(run.exitStatus, 0) << describe(args, run);
        EXPECT_NE(run.out.find("usage: quarnctl [options] setting-print-char direction x y text"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("SettingPrintChar (ordinal 12)"), std::string::npos) << run.out;
    }
}

// --port N opens COM<N> as a real port: here a device on a pty that the
// test serves, reached through QUARN_COM<N>, in each port mode.
TEST(Quarnctl, PortOptionTalksToTheGivenPort) {
    // One device gets two port numbers, so the frames of both runs add up in the same counters. It
    // has to outlive every run below.
    quarn::testing::SimPty device;
    device.exportAs(2);
    device.exportAs(3);
    for (const char* port : {"2", "3"}) {
        ToolRun run = runTool({"--port", port, "request-status"});
        EXPECT_EQ(run.exitStatus, 0) << describe({"--port", port}, run);
        EXPECT_NE(run.out.find("RequestStatus: 4 data bytes"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("talking to the built-in simulator"), std::string::npos) << run.err;
    }
    // Two runs with one frame each make 2. The count is read here because the runs that follow
    // send more frames.
    EXPECT_EQ(device.withDevice([](quarn::sim::Device& d) { return d.state().counters.goodFrames; }), 2);

    // With --port, --trace shows the whole line through the library's own
    // trace, in both modes; options may follow the command.
    for (const char* port : {"2", "3"}) {
        ToolRun run = runTool({"card-front-side", "--trace", "--port", port});
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        // Each piece starts at "ms" because the time before it varies, and ends in a newline so
        // that nothing may follow on the line.
        for (const char* line : {"ms  host> frame 53 CardFrontSide; BCC ok\n", "ms  dev>  ACK\n",
                                 "ms  dev>  reply 53 CardFrontSide: status 00; BCC ok\n", "ms  host> ACK\n"})
            EXPECT_NE(run.out.find(line), std::string::npos) << port << ": " << line << run.out;
    }
    // --device maps the port for the one run.
    ToolRun run = runTool({"--device", device.path(), "--port", "5", "cleaning"});
    // Only ports 2 and 3 were exported above, so success on port 5 comes from the --device
    // mapping.
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
}

TEST(Quarnctl, LinkFailuresOnARealPort) {
    quarn::sim::Behaviour silent;
    silent.silent = true;
    quarn::testing::SimPty quiet(silent);
    quiet.exportAs(2);
    // The device never answers, so the run lasts until the timeout; 100 ms keeps that wait short.
    ToolRun run = runTool({"--port", "2", "--timeout", "100", "card-front-side"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.out.find("CardFrontSide: LINK_ERR_TIMEOUT (0x9081): no answer from the device within the timeout"),
              std::string::npos)
        << run.out;

    quarn::sim::Behaviour dle;
    dle.dle = true;
    quarn::testing::SimPty refusing(dle);
    // Takes port 2 over from the quiet device, which still exists, so the timeout run has to come
    // before this line.
    refusing.exportAs(2);
    run = runTool({"--port", "2", "send-command", "hex:02530350"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.out.find("SendCommand: LINK_ERR_DLE (0x9083)"), std::string::npos) << run.out;

    // The value stays set for the rest of the test process, so a later test that uses port 4 must
    // map it again.
    setenv("QUARN_COM4", "/nonexistent/tty", 1);
    run = runTool({"--port", "4", "cleaning"});
    // The command line is valid and only the opening fails, hence 1 and not 2, with the message on
    // stderr.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("could not open COM4"), std::string::npos) << run.err;
}

// The demonstration: every step succeeds against the built-in simulator,
// each with the simulator's trace under it, and the preview shows the card.
TEST(Quarnctl, DemoRunsTheCardCycleAndWritesThePreview) {
    const std::string svg = uniqueTempPath("card.svg");
    // Clears any leftover, so the picture read further down can only come from this run.
    std::remove(svg.c_str());
    ToolRun run = runTool({"--trace", "demo", "--preview", svg});
    // Stops the test on failure, as the checks below need a finished demonstration and its
    // picture.
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("summary: 17 of 17 steps, 40 of 40 calls succeeded"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("transport count 2, print count 1"), std::string::npos) << run.out;
    // A step line, then the frames of its exchange.
    std::regex step(
        R"re(\[ 4/17\] take the card in on its front side +CardFrontSide +0 \(success\)  status 0x00 \(0\)\n)re"
        R"re( +\S+ ms  host> frame 53 CardFrontSide; BCC ok\n +\S+ ms  dev>  ACK\n)re");
    // A regular expression is needed because padding and times vary. The two frame lines must
    // follow the step line directly.
    EXPECT_TRUE(std::regex_search(run.out, step)) << run.out;
    // The data bytes are the ASCII digits "00000001", the same print count of 1 as in the summary.
    EXPECT_NE(run.out.find("RequestPrintCount          8 data bytes  status 0x00 (0)  data 30 30 30 30 30 30 30 31"),
              std::string::npos)
        << run.out;

    const std::string picture = readAll(svg);
    EXPECT_NE(picture.find(
                  "2 texts, 1 stored image, 24 image lines, 1 expanded image, 1 external character, 1 bar data"),
              std::string::npos)
        << picture.substr(0, 600);
    EXPECT_NE(picture.find(R"re(class="text" data-direction="1" data-x="80" data-y="24")re"), std::string::npos);
    EXPECT_NE(picture.find(">VALID 2030</text>"), std::string::npos);

    std::remove(svg.c_str());
    // Swaps the last four characters, ".svg", for ".png", so the name chosen above must keep such
    // an ending. Removing a file that does not exist does no harm.
    std::remove((svg.substr(0, svg.size() - 4) + ".png").c_str());

    // The option lacks its file name, which is a usage error.
    ToolRun usage = runTool({"demo", "--preview"});
    EXPECT_EQ(usage.exitStatus, 2) << usage.err;
}

}  // namespace
}  // namespace quarnctl::test
