// COM<n> through the ports file (QUARN_CONFIG): real ptys opened by the
// line that names them, the order of variable, file and default, and the
// file's bad lines told through the debug channel (QUARN_DEBUG=<file>).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "QuarnDll.h"
#include "port/com_port.h"
#include "platform/platform.h"
#include "pty_pair.h"

namespace {

using quarn::testing::PtyPair;

// Maps COM numbers to devices through a ports file in a temporary directory, then checks the
// outcome by opening ports, querying the mapping and reading the debug log. The fixture points the
// library at that directory through environment variables and clears QUARN_COM0 to QUARN_COM10,
// since a variable left set would win over the file. Tests that use a ports file write it before
// the first call that looks up a port. A log that does not exist reads as an empty string, so an
// expected report is then simply not found.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PortsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        // mkdtemp writes the directory's name over the X's, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/quarn-ports-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        config = dir + "/ports.conf";
        debug = dir + "/debug.log";
        ::setenv("QUARN_CONFIG", config.c_str(), 1);
        ::setenv("QUARN_DEBUG", debug.c_str(), 1);
        for (int n = 0; n <= 10; ++n) ::unsetenv(("QUARN_COM" + std::to_string(n)).c_str());
    }
    void TearDown() override {
        // The port is one global object, so a test that leaves it open would pass it on to the
        // next one. It is closed under the number it was opened with.
        if (quarn::globalPort().isConnected()) CloseCom(quarn::globalPort().settings.portNumber);
        ::unsetenv("QUARN_CONFIG");
        ::unsetenv("QUARN_DEBUG");
        for (int n = 0; n <= 10; ++n) ::unsetenv(("QUARN_COM" + std::to_string(n)).c_str());
        ::unlink(config.c_str());
        ::unlink(debug.c_str());
        ::rmdir(dir.c_str());
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the library reads it.
    void writeConfig(const std::string& text) const { std::ofstream(config) << text; }
    // What QueryDosDevice says COM<n> stands for; "" when nothing.
    static std::string mapping(int n) {
        char target[2048] = "";
        const std::string name = "COM" + std::to_string(n);
        return quarn::os::QueryDosDeviceA(name.c_str(), target, sizeof target) ? target : "";
    }

    PtyPair pty;
    std::string dir, config, debug;
};

TEST_F(PortsFile, ALineOpensItsPortAndBadLinesAreToldAndIgnored) {
    struct Line {
        std::string text;
        const char* told;  // what the debug channel says of it; null: nothing
    };
    const Line lines[] = {
        {"# the printer on its USB adapter", nullptr},
        {"", nullptr},
        {"  COM1 = " + pty.slavePath() + "  ", nullptr},
        {"COM2 /dev/ttyUSB0", "not COM<n>=/dev/..."},
        {"PORT3=/dev/ttyUSB0", "not COM<n>=/dev/..."},
        {"COM=/dev/ttyUSB0", "not COM<n>=/dev/..."},
        {"COM4=ttyUSB0", "the device is not an absolute path"},
        {"COM5=", "the device is not an absolute path"},
        {"COM11=/dev/ttyUSB0", "outside COM0 to COM10"},
        {"COM99999999999=/dev/ttyUSB0", "outside COM0 to COM10"},
        {"COM1=/dev/ttyUSB9", "COM1 is given on line 3 already"},
        {"COM6=/dev/" + std::string(600, 'x'), "the line is too long"},
        {"com0=/dev/ttyUSB7", nullptr},
    };
    std::string text;
    for (const Line& line : lines) text += line.text + "\n";
    writeConfig(text);

    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
    // The lower-case com0 is accepted and reported in capitals.
    EXPECT_EQ(mapping(0), config + " line 13: COM0=/dev/ttyUSB7");
    const std::string told = readFile(debug);
    for (std::size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i) {
        SCOPED_TRACE(lines[i].text.substr(0, 40));
        const std::string where = "ports file " + config + " line " + std::to_string(i + 1) + ": ";
        const std::size_t at = told.find(where);
        if (!lines[i].told) {
            EXPECT_EQ(at, std::string::npos) << told;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << told;
        // Cuts the log down to this one report, so that words from a later line's report cannot
        // satisfy the checks below.
        const std::string report = told.substr(at, told.find('\n', at) - at);
        EXPECT_NE(report.find(lines[i].told), std::string::npos) << report;
        EXPECT_NE(report.find("the line is ignored"), std::string::npos) << report;
    }
}

TEST_F(PortsFile, TheVariableComesFirstThenTheFileThenTheDefault) {
    writeConfig("COM1=" + pty.slavePath() + "\nCOM2=/dev/ttyUSB1\n");
    ::setenv("QUARN_COM2", "/dev/ttyACM0", 1);
    EXPECT_EQ(mapping(1), config + " line 1: COM1=" + pty.slavePath());
    EXPECT_EQ(mapping(2), "QUARN_COM2=/dev/ttyACM0");
    // The default device counts from zero, so COM3 falls back to ttyS2. COM0 has no default and
    // maps to nothing.
    EXPECT_EQ(mapping(3), "/dev/ttyS2, as QUARN_COM3 is not set");
    EXPECT_EQ(mapping(0), "");

    ::setenv("QUARN_CONFIG", (dir + "/none.conf").c_str(), 1);
    // The changed variable takes effect within the same process, and a file that does not exist
    // leaves COM1 to its default.
    EXPECT_EQ(mapping(1), "/dev/ttyS0, as QUARN_COM1 is not set");
}

TEST_F(PortsFile, AFailedOpenNamesTheFileAndTheLine) {
    writeConfig("# adapters\nCOM4=" + dir + "/unplugged\n");
    EXPECT_EQ(OpenCom(4, 8, 0, 0, 9600), -1);
    const std::string told = readFile(debug);
    EXPECT_NE(told.find("OpenCom: COM4 (" + config + " line 2: COM4=" + dir + "/unplugged) as \\\\.\\COM4: CreateFileA failed"),
              std::string::npos)
        << told;
}

TEST_F(PortsFile, AFileNamedThatCannotBeReadIsTold) {
    ::setenv("QUARN_CONFIG", (dir + "/none.conf").c_str(), 1);
    pty.becomeCom(1);
    EXPECT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);  // the variable needs no file
    EXPECT_EQ(CloseCom(1), 0);
    // COM0 has no default and its variable is cleared, so only the file could name a device for
    // it; the lookup has to try the file and report the failure.
    EXPECT_EQ(OpenCom(0, 8, 0, 2, 9600), -1);
    EXPECT_NE(readFile(debug).find("ports file " + dir + "/none.conf cannot be read: No such file or directory"),
              std::string::npos)
        << readFile(debug);
}

}  // namespace
