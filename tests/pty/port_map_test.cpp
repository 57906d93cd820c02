// COM<n> through the ports file (QUARN_CONFIG): real ptys opened by the
// line that names them, the order of variable, file and default, and the
// file's bad lines told through the debug channel (QUARN_DEBUG=<file>).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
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

// A file that is missing or cannot be opened reads as "", so a check for a report fails with an
// empty log printed instead of throwing.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh temporary folder with QUARN_CONFIG and QUARN_DEBUG pointing into it. The
// ports file does not exist until writeConfig makes it.
class PortsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quarn-ports-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        config = dir + "/ports.conf";
        debug = dir + "/debug.log";
        ::setenv("QUARN_CONFIG", config.c_str(), 1);
        ::setenv("QUARN_DEBUG", debug.c_str(), 1);
        // A QUARN_COM<n> inherited from the shell would come before the ports file and decide the
        // result, so all eleven are cleared first.
        for (int n = 0; n <= 10; ++n) ::unsetenv(("QUARN_COM" + std::to_string(n)).c_str());
    }
    // Undoes what SetUp and the test left in the process. rmdir removes only an empty folder, so a
    // test that makes other files in it must unlink them itself.
    void TearDown() override {
        // The port is global to the process: left open by one test, it would still be connected in
        // the next.
        if (quarn::globalPort().isConnected()) CloseCom(quarn::globalPort().settings().portNumber);
        ::unsetenv("QUARN_CONFIG");
        ::unsetenv("QUARN_DEBUG");
        for (int n = 0; n <= 10; ++n) ::unsetenv(("QUARN_COM" + std::to_string(n)).c_str());
        ::unlink(config.c_str());
        ::unlink(debug.c_str());
        ::rmdir(dir.c_str());
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the library is called. A second call replaces the text.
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
    // The name is matched without regard to case and told as COM0. Being last, this line also
    // shows that the bad ones before it do not stop the reading.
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
        // Must be fatal, as substr throws when given npos.
        ASSERT_NE(at, std::string::npos) << told;
        // Cut to the one report, so that the words looked for cannot come from a later line's.
        const std::string report = told.substr(at, told.find('\n', at) - at);
        EXPECT_NE(report.find(lines[i].told), std::string::npos) << report;
        EXPECT_NE(report.find("the line is ignored"), std::string::npos) << report;
    }
}

TEST_F(PortsFile, TheVariableComesFirstThenTheFileThenTheDefault) {
    writeConfig("COM1=" + pty.slavePath() + "\nCOM2=/dev/ttyUSB1\n");
    ::setenv("QUARN_COM2", "/dev/ttyACM0", 1);
    // COM1 has only its line in the file. COM2 has both a line and a variable, and the variable
    // wins.
    EXPECT_EQ(mapping(1), config + " line 1: COM1=" + pty.slavePath());
    EXPECT_EQ(mapping(2), "QUARN_COM2=/dev/ttyACM0");
    // The default device counts from 0: COM3 is ttyS2, COM1 is ttyS0.
    EXPECT_EQ(mapping(3), "/dev/ttyS2, as QUARN_COM3 is not set");
    // COM0 has no default, so without variable or line it stands for nothing.
    EXPECT_EQ(mapping(0), "");

    ::setenv("QUARN_CONFIG", (dir + "/none.conf").c_str(), 1);
    // A ports file that does not exist leaves the default in force. The changed path counts at
    // once, so it is not kept from the earlier lookups.
    EXPECT_EQ(mapping(1), "/dev/ttyS0, as QUARN_COM1 is not set");
}

TEST_F(PortsFile, AFailedOpenNamesTheFileAndTheLine) {
    writeConfig("# adapters\nCOM4=" + dir + "/unplugged\n");
    EXPECT_EQ(OpenCom(4, 8, 0, 0, 9600), -1);
    const std::string told = readFile(debug);
    EXPECT_NE(told.find("OpenCom: COM4 (" + config + " line 2: COM4=" + dir +
                        "/unplugged) as \\\\.\\COM4: CreateFileA failed"),
              std::string::npos)
        << told;
}

TEST_F(PortsFile, AFileNamedThatCannotBeReadIsTold) {
    ::setenv("QUARN_CONFIG", (dir + "/none.conf").c_str(), 1);
    pty.becomeCom(1);
    EXPECT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);  // the variable needs no file
    EXPECT_EQ(CloseCom(1), 0);
    // With no variable and no default, COM0 depends on the file alone.
    EXPECT_EQ(OpenCom(0, 8, 0, 2, 9600), -1);
    EXPECT_NE(readFile(debug).find("ports file " + dir + "/none.conf cannot be read: No such file or directory"),
              std::string::npos)
        << readFile(debug);
}

// A ports file that is a device, a FIFO with no writer, a folder or too
// large a file would hang or flood the line reader: the open fails at once
// and says why, even with a line for the port in it.
TEST_F(PortsFile, APortsFileThatIsNoBoundedRegularFileFailsTheOpen) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = dir + "/large.conf";
    // The good COM1 line comes first, so only the size can be the reason for the refusal.
    std::ofstream(large) << "COM1=" << pty.slavePath() << "\n" << std::string(70000, '#') << "\n";
    struct Case {
        std::string file;
        const char* why;
    };
    const Case cases[] = {
        {"/dev/zero", "it is no regular file"},
        {fifo, "it is no regular file"},
        {dir, "it is no regular file"},
        {large, "it is larger than 65536 bytes"},
    };
    // The log is removed before each case, so an earlier case's report cannot satisfy a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ::unlink(debug.c_str());
        ::setenv("QUARN_CONFIG", c.file.c_str(), 1);
        EXPECT_EQ(OpenCom(1, 8, 0, 2, 9600), -1);
        // No file here has a line for COM3, yet its default is not used either: a refused file,
        // unlike a missing one, stops the lookup.
        EXPECT_EQ(OpenCom(3, 8, 0, 0, 9600), -1);
        EXPECT_NE(readFile(debug).find("ports file " + c.file + " cannot be read: " + c.why), std::string::npos)
            << readFile(debug);
        EXPECT_EQ(mapping(1), "no device: ports file " + c.file + " refused, as " + std::string(c.why));
    }
    ::unlink(fifo.c_str());
    ::unlink(large.c_str());

    // The variable needs no file, so a refused one does not stand in its way.
    ::setenv("QUARN_CONFIG", "/dev/zero", 1);
    pty.becomeCom(1);
    EXPECT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
}

}  // namespace
