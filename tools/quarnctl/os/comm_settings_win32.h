// The line settings a Windows port takes, tried on an open handle and put
// back: the doctor's settings step, and the probe's reason for a port that
// opens but that the library could not set up.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace quarnctl {

struct SettingsCheck {
    enum class Kind { Taken, ParityRefused, Refused, Unreadable };
    Kind kind = Kind::Taken;
    std::string text;  // "the port takes 9600 8E1", or what it refuses and the system's message
};

// The port mode's format at `baud`: 8E1 in overlapped mode, 8N1 in plain.
SettingsCheck checkSettings(HANDLE port, std::uint32_t baud, bool plain);

}  // namespace quarnctl
