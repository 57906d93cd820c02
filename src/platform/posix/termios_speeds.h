// The line speeds termios can set: baud rate and B-constant. Header-only,
// so that the library's POSIX backend, the simulator's pty and the tool's
// doctor share it without the library exporting it.
#pragma once

#include <cstdint>
#include <termios.h>

namespace quarn::termios_speeds {

struct Speed {
    std::uint32_t baud;
    speed_t code;
};

inline constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
#endif
};

// The B-constant of `baud` into `code`; false when termios has none.
inline bool speedCode(std::uint32_t baud, speed_t& code) {
    for (const Speed& s : kSpeeds) {
        if (s.baud == baud) {
            code = s.code;
            return true;
        }
    }
    return false;
}

// The baud rate of a B-constant, or `otherwise` for one not in the table.
inline std::uint32_t baudOf(speed_t code, std::uint32_t otherwise) {
    for (const Speed& s : kSpeeds)
        if (s.code == code) return s.baud;
    return otherwise;
}

}  // namespace quarn::termios_speeds
