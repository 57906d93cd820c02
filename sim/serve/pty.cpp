/*
 * Opens the line to serve and sets its terminal modes, either as both ends of a new pty or as a
 * serial device with a speed and parity. Failed system calls become exceptions carrying errno, and
 * what was opened is closed before they leave. The caller owns the descriptors returned and closes
 * them, a pty pair through closePty.
 */
#include "serve/pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/posix/termios_speeds.h"

namespace quarn::sim {

namespace {

// Reads errno, so call it straight after the failing call.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void makeRaw(int fd, const char* what) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) fail(what);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) fail(what);
}

void makeNonBlocking(int fd, const char* what) {
    // F_SETFL replaces the flags, so the old ones are read first and kept.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) fail(what);
}

speed_t speedConstant(std::uint32_t speed) {
    speed_t code = 0;
    if (!quarn::termios_speeds::speedCode(speed, code))
        throw std::invalid_argument("unsupported line speed " + std::to_string(speed));
    return code;
}

}  // namespace

PtyPair openPty() {
    PtyPair pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0) fail("posix_openpt");
    try {
        if (grantpt(pty.master) != 0) fail("grantpt");
        if (unlockpt(pty.master) != 0) fail("unlockpt");
        const char* name = ptsname(pty.master);
        if (name == nullptr) fail("ptsname");
        pty.slavePath = name;
        pty.slave = open(name, O_RDWR | O_NOCTTY);
        if (pty.slave < 0) fail("open pty slave");
        // The line discipline sits on the slave side: without raw mode the
        // device's own output would be echoed back to it.
        makeRaw(pty.slave, "raw mode on pty");
        makeNonBlocking(pty.master, "non-blocking pty master");
    } catch (...) {
        closePty(pty);
        throw;
    }
    return pty;
}

// Also takes a half-open pair; the -1 left behind makes a second call do nothing.
void closePty(PtyPair& pty) {
    if (pty.slave >= 0) close(pty.slave);
    if (pty.master >= 0) close(pty.master);
    pty.slave = -1;
    pty.master = -1;
}

int openTty(const std::string& path, std::uint32_t speed, char parity) {
    // Looked up before the open, so that an unsupported speed throws with nothing to close.
    const speed_t constant = speedConstant(speed);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) fail(path.c_str());
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        // close may change errno, so the cause is saved first.
        const int saved = errno;
        close(fd);
        throw std::system_error(saved, std::generic_category(), path);
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // Clears what an earlier user of the port may have left; 'e' then sets PARENB alone, 'o' both
    // PARENB and PARODD.
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CSTOPB | CRTSCTS);
    if (parity == 'e' || parity == 'o') t.c_cflag |= PARENB;
    if (parity == 'o') t.c_cflag |= PARODD;
    cfsetispeed(&t, constant);
    cfsetospeed(&t, constant);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        const int saved = errno;
        close(fd);
        throw std::system_error(saved, std::generic_category(), path);
    }
    return fd;
}

}  // namespace quarn::sim
