#include "platform/posix/posix_line.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/posix/posix_system.h"
#include "platform/posix/termios_speeds.h"

namespace quarn::os::posix {

namespace {

using termios_speeds::baudOf;
using termios_speeds::speedCode;

#ifdef CMSPAR
constexpr tcflag_t kStickParity = CMSPAR;
#else
// With no such flag the masks below stay valid, and whyNotExpressible refuses mark and space
// parity.
constexpr tcflag_t kStickParity = 0;
#endif

// applyDcb clears this whole group before setting bits, and sameLineSettings compares it, so a
// format flag added to one must be added here.
constexpr tcflag_t kLineFormat = CSIZE | CSTOPB | PARENB | PARODD | kStickParity | CRTSCTS;
constexpr tcflag_t kInputFlow = IXON | IXOFF | INPCK;

}  // namespace

bool isPseudoTerminal(int fd, dev_t device) {
    const unsigned number = major(device);
    // 136..143: pty slaves; 2 and 3: the old BSD-style pairs.
    if ((number >= 136 && number <= 143) || number == 2 || number == 3) return true;
    // A master (opened through ptmx) answers TIOCGPTN.
    unsigned index = 0;
    return retryEintr([&] { return ioctl(fd, TIOCGPTN, &index); }) == 0;
}

// cfmakeraw leaves IXOFF, IXANY and INPCK as they were, hence the extra clearing. CLOCAL ignores
// the carrier line, and CREAD enables the receiver. VMIN 1 with VTIME 0 keeps the tty's own read
// timer out of play.
void makeRaw(termios& t) {
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// Returns a string literal naming the first obstacle, or null when the settings can be carried.
// The flow characters matter only if XON/XOFF is on, so equal ones pass otherwise.
const char* whyNotExpressible(const DCB& dcb) {
    speed_t code = 0;
    if (!speedCode(dcb.BaudRate, code)) return "termios has no such baud rate";
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return "termios takes 5 to 8 data bits";
    if (dcb.StopBits == ONE5STOPBITS) return "termios has no 1.5 stop bits";
    if (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS) return "unknown stop-bits code";
    if (dcb.Parity > SPACEPARITY) return "unknown parity code";
    if ((dcb.Parity == MARKPARITY || dcb.Parity == SPACEPARITY) && kStickParity == 0)
        return "this system has no mark or space parity";
    if (dcb.fRtsControl == RTS_CONTROL_TOGGLE) return "termios has no RTS toggling";
    if ((dcb.fOutX || dcb.fInX) && dcb.XonChar == dcb.XoffChar) return "XON and XOFF characters are the same";
    return nullptr;
}

bool dcbExpressible(const DCB& dcb) { return whyNotExpressible(dcb) == nullptr; }

bool applyDcb(termios& t, const DCB& dcb) {
    speed_t code = 0;
    if (!speedCode(dcb.BaudRate, code) || dcb.ByteSize < 5 || dcb.ByteSize > 8) return false;
    if (cfsetispeed(&t, code) != 0 || cfsetospeed(&t, code) != 0) return false;

    t.c_cflag &= ~kLineFormat;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[dcb.ByteSize - 5];
    if (dcb.StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;
    switch (dcb.Parity) {
        case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
        case EVENPARITY: t.c_cflag |= PARENB; break;
        case MARKPARITY: t.c_cflag |= PARENB | PARODD | kStickParity; break;
        case SPACEPARITY: t.c_cflag |= PARENB | kStickParity; break;
        default: break;
    }
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;

    t.c_iflag &= ~kInputFlow;
    // A byte with a parity error is read as NUL, which the block check catches.
    if (dcb.fParity) t.c_iflag |= INPCK;
    if (dcb.fOutX) t.c_iflag |= IXON;
    if (dcb.fInX) t.c_iflag |= IXOFF;
    if (dcb.fOutX || dcb.fInX) {
        t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
        t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    }
    return true;
}

DCB dcbFromTermios(const termios& t, const DCB& base) {
    DCB dcb = base;
    dcb.DCBlength = sizeof(DCB);
    dcb.fBinary = 1;
    dcb.BaudRate = baudOf(cfgetospeed(&t), base.BaudRate);
    switch (t.c_cflag & CSIZE) {
        case CS5: dcb.ByteSize = 5; break;
        case CS6: dcb.ByteSize = 6; break;
        case CS7: dcb.ByteSize = 7; break;
        default: dcb.ByteSize = 8; break;
    }
    dcb.StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    const bool odd = (t.c_cflag & PARODD) != 0;
    if (!(t.c_cflag & PARENB))
        dcb.Parity = NOPARITY;
    else if (kStickParity != 0 && (t.c_cflag & kStickParity))
        dcb.Parity = odd ? MARKPARITY : SPACEPARITY;
    else
        dcb.Parity = odd ? ODDPARITY : EVENPARITY;
    dcb.fParity = (t.c_iflag & INPCK) ? 1 : 0;
    const bool rtsCts = (t.c_cflag & CRTSCTS) != 0;
    dcb.fOutxCtsFlow = rtsCts ? 1 : 0;
    if (rtsCts)
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    else if (base.fRtsControl == RTS_CONTROL_HANDSHAKE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = (t.c_iflag & IXON) ? 1 : 0;
    dcb.fInX = (t.c_iflag & IXOFF) ? 1 : 0;
    dcb.XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    return dcb;
}

// Leaves out flags outside these masks and the XON/XOFF characters, so a difference there does not
// count as a refusal.
bool sameLineSettings(const termios& a, const termios& b) {
    constexpr tcflag_t kControl = kLineFormat | CLOCAL | CREAD;
    constexpr tcflag_t kLocal = ICANON | ECHO | ISIG | IEXTEN;
    return (a.c_cflag & kControl) == (b.c_cflag & kControl) && (a.c_iflag & kInputFlow) == (b.c_iflag & kInputFlow) &&
           (a.c_lflag & kLocal) == (b.c_lflag & kLocal) && cfgetospeed(&a) == cfgetospeed(&b) &&
           cfgetispeed(&a) == cfgetispeed(&b);
}

// Restores the old format and speeds but leaves the input, local and control-character settings of
// `t`, so raw mode and software flow control still reach the pty on the second try.
bool keepLineFormat(termios& t, const termios& from) {
    t.c_cflag = (t.c_cflag & ~kLineFormat) | (from.c_cflag & kLineFormat);
    return cfsetispeed(&t, cfgetispeed(&from)) == 0 && cfsetospeed(&t, cfgetospeed(&from)) == 0;
}

}  // namespace quarn::os::posix
