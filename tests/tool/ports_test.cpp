// quarnctl ports as a user runs it: a fake sysfs tree (QUARNCTL_PORTS_ROOT)
// with a built-in UART, a USB adapter and an ACM device and the COM numbers
// that lead to them; --map; and --probe on real ptys: the simulator, a
// silent line and a port another process holds.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "pty_pair.h"
#include "sim_pty.h"
#include "tool_process.h"

namespace quarnctl::test {
namespace {

// Runs the tool as a process of its own and checks its exit status, its output and its error text.
// The tests steer it through environment variables, which therefore have to be set before runTool;
// the Ports fixture clears them around each test. Listing and --map read the made-up tree of
// FakeMachine, while --probe and doctor meet ptys that this process serves or holds, so the
// objects behind those must live until the tool has ended. This path is the adapter's stable name
// as the tool prints it, without the tree's root in front.
const std::string kById = "/dev/serial/by-id/usb-Maker_USB_Serial_A10K3XYZ-if00-port0";

// Drops the numbers COM0 to COM10, the ports file and the fake root from this process's
// environment, so that neither the machine's own settings nor an earlier test's reach the tool.
void clearMappings() {
    for (int n = 0; n <= 10; ++n) unsetenv(("QUARN_COM" + std::to_string(n)).c_str());
    unsetenv("QUARN_CONFIG");
    unsetenv("QUARNCTL_PORTS_ROOT");
}

// A folder standing for / with the sysfs and /dev entries of four ttys.
class FakeMachine {
public:
    // Links need their folders first, so the bus and by-id folders come before the devices. The
    // root is announced last, when the tree is complete; the Ports fixture, not the destructor,
    // takes the variable away again.
    FakeMachine() : root_(uniqueTempPath("root")) {
        for (const char* bus : {"usb-serial", "usb", "pnp", "platform"}) folder("sys/bus/" + std::string(bus));
        folder("dev/serial/by-id");
        device("sys/devices/pnp0/00:01", "pnp");
        // The link is read from sys/class/tty/ttyS0, so three steps up lead to sys and the path
        // goes on into sys/devices. Being relative, it stays inside the fake root.
        tty("ttyS0", "../../../devices/pnp0/00:01", "4");
        device("sys/devices/platform/serial8250", "platform");
        tty("ttyS1", "../../../devices/platform/serial8250", "0");  // the 8250 driver's placeholder
        // The identity files lie on the folder 1-2, two levels above the one that ttyUSB0's link
        // leads to. For ttyACM0 below it is one level, so both depths are covered.
        usb("sys/devices/pci0000:00/usb1/1-2", "0403", "6001", "Maker", "USB Serial", "A10K3XYZ");
        device("sys/devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0", "usb-serial");
        tty("ttyUSB0", "../../../devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0", "");
        usb("sys/devices/pci0000:00/usb1/1-3", "2341", "0043", "Board Maker", "Board", "9573");
        device("sys/devices/pci0000:00/usb1/1-3/1-3:1.0", "usb");
        tty("ttyACM0", "../../../devices/pci0000:00/usb1/1-3/1-3:1.0", "");
        folder("sys/class/tty/tty0");  // a virtual console: no device behind it
        // From dev/serial/by-id two steps up lead to dev, where tty() has put ttyUSB0. EXPECT is
        // used because gtest's ASSERT macros return from the function, which a constructor does
        // not allow.
        EXPECT_EQ(0, symlink("../../ttyUSB0", (root_ + kById).c_str()));
        setenv("QUARNCTL_PORTS_ROOT", root_.c_str(), 1);
    }
    // remove_all deletes the symbolic links themselves and does not follow them.
    ~FakeMachine() { std::filesystem::remove_all(root_); }
    const std::string& root() const { return root_; }

private:
    void folder(const std::string& path) const { std::filesystem::create_directories(root_ + "/" + path); }
    void file(const std::string& path, const std::string& text) const {
        std::ofstream(root_ + "/" + path) << text << "\n";
    }
    // Makes the device's folder and its "subsystem" link to the bus. One step up is added for each
    // slash and one more in front of sys: "sys/devices/pnp0/00:01" has three slashes, so four
    // steps lead back to the root.
    void device(const std::string& path, const std::string& subsystem) const {
        folder(path);
        std::string up;
        for (char c : path)
            if (c == '/') up += "../";
        ASSERT_EQ(0, symlink((up + "../sys/bus/" + subsystem).c_str(), (root_ + "/" + path + "/subsystem").c_str()));
    }
    void usb(const std::string& path, const char* vid, const char* pid, const char* maker, const char* product,
             const char* serial) const {
        device(path, "usb");
        file(path + "/idVendor", vid);
        file(path + "/idProduct", pid);
        file(path + "/manufacturer", maker);
        file(path + "/product", product);
        file(path + "/serial", serial);
    }
    // Adds the tty's class folder with its device link, and a plain file under dev in place of the
    // device node. An empty `type` leaves the type file out, as for the USB and ACM ports.
    void tty(const std::string& name, const std::string& device, const std::string& type) const {
        folder("sys/class/tty/" + name);
        ASSERT_EQ(0, symlink(device.c_str(), (root_ + "/sys/class/tty/" + name + "/device").c_str()));
        if (!type.empty()) file("sys/class/tty/" + name + "/type", type);
        file("dev/" + name, "");
    }

    std::string root_;
};

class Ports : public ::testing::Test {
protected:
    void SetUp() override { clearMappings(); }
    void TearDown() override { clearMappings(); }
};

TEST_F(Ports, ListsEachPortWithItsKindIdentityStableNameAndCom) {
    FakeMachine machine;
    const std::string conf = machine.root() + "/ports.conf";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool reads it. Its first line maps COM2 by the stable name; the second is out of range on
    // purpose.
    std::ofstream(conf) << "COM2=" << kById << "\nCOM12=/dev/ttyACM0\n";
    setenv("QUARN_CONFIG", conf.c_str(), 1);
    setenv("QUARN_COM3", "/dev/ttyACM0", 1);

    ToolRun run = runTool({"ports"});
    ASSERT_EQ(run.exitStatus, 0) << describe({"ports"}, run);
    // The whole output is compared, so the order by name counts, and so does the absence of ttyS1
    // and of the console tty0. ttyS0 is COM1 by default since nothing here maps that number.
    EXPECT_EQ(run.out,
              "/dev/ttyACM0: ACM 2341:0043, maker \"Board Maker\", product \"Board\", serial \"9573\", COM3 by "
              "QUARN_COM3\n"
              "/dev/ttyS0: built-in UART, COM1 by default\n"
              "/dev/ttyUSB0: USB 0403:6001, maker \"Maker\", product \"USB Serial\", serial \"A10K3XYZ\", " +
                  kById + ", COM2 by ports file " + conf + " line 1\n");
    // A bad line in the ports file is reported on the error stream only; the run has still ended
    // with 0 and the first line still counted.
    EXPECT_NE(run.err.find("ports file " + conf + " line 2: \"COM12=/dev/ttyACM0\": the port is outside COM0 to COM10"),
              std::string::npos)
        << run.err;

    run = runTool({"ports", "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const nlohmann::json list = nlohmann::json::parse(run.out);
    ASSERT_EQ(list.size(), 3u) << run.out;
    // The adapter comes last, as in the text listing.
    const nlohmann::json& usb = list[2];
    EXPECT_EQ(usb["device"], "/dev/ttyUSB0");
    EXPECT_EQ(usb["stable_name"], kById);
    EXPECT_EQ(usb["kind"], "USB");
    EXPECT_EQ(usb["vid"], "0403");
    EXPECT_EQ(usb["pid"], "6001");
    EXPECT_EQ(usb["serial"], "A10K3XYZ");
    // The file's path is spliced into the JSON text between two raw strings, so it must hold no
    // character that JSON would have to escape.
    EXPECT_EQ(usb["com"], nlohmann::json::parse(R"([{"com": 2, "by": "ports file )" + conf + R"( line 1"}])"));
    EXPECT_FALSE(usb.contains("probe"));
}

// A device as the ports file would feed its reader for ever: the listing
// ends, says why the file is not read, and names no port by it.
TEST_F(Ports, APortsFileThatIsADeviceIsToldAndNotRead) {
    FakeMachine machine;
    setenv("QUARN_CONFIG", "/dev/zero", 1);
    setenv("QUARN_COM3", "/dev/ttyACM0", 1);
    const ToolRun run = runTool({"ports"});
    ASSERT_EQ(run.exitStatus, 0) << describe({"ports"}, run);
    EXPECT_NE(run.out.find("/dev/ttyACM0: ACM"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("COM3 by QUARN_COM3"), std::string::npos) << run.out;
    // In the listing above ttyS0 is COM1 by default. With a ports file that is named but not read,
    // the tool must not claim the default.
    EXPECT_EQ(run.out.find("by default"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("ports file /dev/zero cannot be read: it is no regular file"), std::string::npos) << run.err;
}

TEST_F(Ports, MapPrintsTheLineForThePortsFile) {
    FakeMachine machine;
    // A link outside dev, with a name of its own, that ends at ttyUSB0. Mapping COM5 through it
    // has to print the stable name and not this path.
    const std::string byPath = machine.root() + "/usb-serial-by-path";
    ASSERT_EQ(0, symlink((machine.root() + "/dev/ttyUSB0").c_str(), byPath.c_str()));
    std::ofstream(machine.root() + "/notes.txt") << "not a port\n";
    // Left without becomeCom() on purpose: the same kind of pty with a COM number would not get
    // the refusal expected below.
    quarn::testing::PtyPair unmapped;
    ASSERT_TRUE(unmapped.ok());
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
        std::string out;
        std::string err;  // a piece of it
    };
    // Exit status 1 stands for a device the tool will not map, 2 for a usage error. Without a
    // device named, the tool would have to choose between ttyUSB0 and ttyACM0, and it refuses.
    const Case cases[] = {
        {{"ports", "--map", "1", "/dev/ttyUSB0"},
         0,
         "COM1=" + kById + "\n",
         "add this line to /etc/quarndll/ports.conf"},
        {{"ports", "--map", "4", kById}, 0, "COM4=" + kById + "\n", ""},
        {{"ports", "--map", "0", "/dev/ttyACM0"}, 0, "COM0=/dev/ttyACM0\n", ""},  // no stable name
        {{"ports", "--map", "1"}, 1, "", "more than one USB serial port"},
        {{"ports", "--map", "5", byPath}, 0, "COM5=" + kById + "\n", ""},  // another link to a listed port
        {{"ports", "--map", "1", "/dev/ttyUSB7"}, 1, "", "/dev/ttyUSB7: No such file or directory"},
        {{"ports", "--map", "1", machine.root() + "/notes.txt"},
         1,
         "",
         "notes.txt is a regular file, not a serial port"},
        {{"ports", "--map", "1", "/dev/null"}, 1, "", "/dev/null is a device that is no terminal"},
        {{"ports", "--map", "1", unmapped.slavePath()},
         1,
         "",
         unmapped.slavePath() + " is a pty that no COM number leads to"},
        {{"ports", "--map", "11"}, 2, "", "--map takes a COM port number from 0 to 10"},
        {{"ports", "--list"}, 2, "", "--list"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << describe(c.args, run);
        EXPECT_EQ(run.out, c.out) << describe(c.args, run);
        // An empty piece is found in any text, so rows with "" leave the error text unchecked,
        // while the output above is compared in full.
        EXPECT_NE(run.err.find(c.err), std::string::npos) << describe(c.args, run);
    }
}

// A pty the test opens for itself alone, as another program holding the port.
class HeldPty {
public:
    HeldPty() {
        if (pty.ok()) fd_ = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // After TIOCEXCL further opens of the terminal fail with EBUSY, except for a process with
        // CAP_SYS_ADMIN.
        if (fd_ >= 0) ioctl(fd_, TIOCEXCL);
    }
    ~HeldPty() {
        // Runs before the member `pty` is destroyed, so the slave is closed while its master is
        // still open.
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    quarn::testing::PtyPair pty;

private:
    int fd_ = -1;
};

TEST_F(Ports, ProbeFindsOurDeviceAndLeavesAHeldPortAlone) {
    quarn::testing::SimPty sim;
    sim.exportAs(2);
    quarn::testing::PtyPair silent;
    ASSERT_TRUE(silent.ok());
    silent.becomeCom(0);
    HeldPty held;
    ASSERT_TRUE(held.ok());
    held.pty.becomeCom(5);

    ToolRun run = runTool({"ports", "--probe"});
    ASSERT_EQ(run.exitStatus, 0) << describe({"ports", "--probe"}, run);
    EXPECT_NE(run.out.find(sim.path() + ": pty, COM2 by QUARN_COM2; our device answers: ROM \"QSIM-ROM 1.00\"\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(silent.slavePath() + ": pty, COM0 by QUARN_COM0; no answer\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(held.pty.slavePath() + ": pty, COM5 by QUARN_COM5; held by another program, left alone ("),
              std::string::npos)
        << run.out;

    // Two queries on the device; on the silent line the status query alone,
    // and nothing at all on the held port.
    EXPECT_EQ(sim.withDevice([](quarn::sim::Device& d) { return d.state().counters.goodFrames; }), 2);
    // Far more bytes than are expected, so the call gathers what the tool wrote and returns once
    // the 200 ms have passed.
    const std::vector<std::uint8_t> sent = silent.receive(64, 200);
    ASSERT_FALSE(sent.empty());
    // Looks at each byte and not only at the frame's code, so it holds only while no byte of the
    // status query is itself 0x58.
    for (std::uint8_t byte : sent) EXPECT_NE(byte, 0x58) << "the ROM query went to a silent line";
    EXPECT_TRUE(held.pty.receive(1, 200).empty());

    run = runTool({"ports", "--probe", "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // No fake root is set here, so the list may also hold ports of the machine the test runs on;
    // the simulator's is found by its path, not its place.
    bool found = false;
    for (const nlohmann::json& port : nlohmann::json::parse(run.out))
        if (port["device"] == sim.path()) {
            found = true;
            EXPECT_EQ(port["probe"]["answer"], "ours");
            EXPECT_EQ(port["probe"]["text"], "QSIM-ROM 1.00");
        }
    EXPECT_TRUE(found) << run.out;
}

// Another process with the pty's slave open, as a terminal program holds a
// port: without claiming it for itself, so the library's open would pass.
class OtherHolder {
public:
    // Forks a child that opens the slave and reports over a pipe. The parent waits for that byte,
    // so once the constructor returns with ok() true the port is already held.
    explicit OtherHolder(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Only what the child opens here: not the pty's master, which
            // would make it the pty's maker.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1]) close(fd);
            const int held = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            // A failed open is reported too, as 0, so the parent gets an answer in either case.
            const char byte = held >= 0 ? 1 : 0;
            (void)!write(ready[1], &byte, 1);
            // The child must not return from here, or a second copy of the test program would run
            // on. It keeps the slave open until it is killed.
            for (;;) pause();
        }
        // The parent gives up its own write end before reading: should the child die without a
        // word, the read then ends with 0 bytes instead of blocking.
        close(ready[1]);
        char byte = 0;
        ok_ = pid_ > 0 && read(ready[0], &byte, 1) == 1 && byte == 1;
        close(ready[0]);
    }
    ~OtherHolder() {
        // Needed when pipe or fork failed: kill() with -1 would signal every process it may reach,
        // not one child.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        // Collects the killed child, so that it does not stay behind as a zombie.
        waitpid(pid_, nullptr, 0);
    }
    bool ok() const { return ok_; }
    int pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// One rule for a held port: ports --probe leaves a port another process
// has open alone, and doctor stops at it, both naming the process.
TEST_F(Ports, ProbeAndDoctorLeaveAPortOpenInAnotherProcessAlone) {
    quarn::testing::PtyPair line;
    ASSERT_TRUE(line.ok());
    line.becomeCom(4);
    OtherHolder holder(line.slavePath());
    ASSERT_TRUE(holder.ok());
    // Both commands have to give this same text. It stops at the bracket because what follows the
    // pid is not checked.
    const std::string reason = line.slavePath() + " is open in pid " + std::to_string(holder.pid()) + " (";

    ToolRun run = runTool({"ports", "--probe"});
    ASSERT_EQ(run.exitStatus, 0) << describe({"ports", "--probe"}, run);
    EXPECT_NE(run.out.find(line.slavePath() + ": pty, COM4 by QUARN_COM4; held by another program, left alone (" +
                           reason),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(line.receive(1, 200).empty()) << "the probe wrote to a held port";

    run = runTool({"doctor", "--port", "4"});
    // The same held port ends doctor with 1, while ports --probe merely notes it in the listing
    // and ends with 0.
    EXPECT_EQ(run.exitStatus, 1) << describe({"doctor", "--port", "4"}, run);
    EXPECT_NE(run.out.find("failed  held by another process: " + reason), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("verdict: failed at held by another process"), std::string::npos) << run.out;
    EXPECT_TRUE(line.receive(1, 200).empty()) << "the doctor wrote to a held port";
}

}  // namespace
}  // namespace quarnctl::test
