/*
 * Tries a speed and format on an open port and tells whether the port takes them. On a refusal
 * with even parity it tries again without parity, to tell which of the two was refused, and it
 * puts the settings found at the start back before it returns.
 */
#include "os/comm_settings_win32.h"

#include "windows/system_message.h"

namespace quarnctl {

using quarn::sim::systemMessage;

SettingsCheck checkSettings(HANDLE port, std::uint32_t baud, bool plain) {
    SettingsCheck check;
    DCB before{};
    before.DCBlength = sizeof before;
    if (!GetCommState(port, &before)) {
        check.kind = SettingsCheck::Kind::Unreadable;
        check.text = "GetCommState: " + systemMessage(GetLastError());
        return check;
    }
    // Starts from the port's own settings, so that flow control and timing stay as they are.
    DCB wanted = before;
    wanted.BaudRate = baud;
    wanted.ByteSize = 8;
    wanted.Parity = plain ? NOPARITY : EVENPARITY;
    wanted.StopBits = ONESTOPBIT;
    const std::string format = std::to_string(baud) + (plain ? " 8N1" : " 8E1");
    if (SetCommState(port, &wanted)) {
        check.text = "the port takes " + format;
    } else {
        check.text = "the port refuses " + format + " (" + systemMessage(GetLastError()) + ")";
        // Whether the speed or the parity is refused: the same speed without
        // parity. A pty under Wine takes 8N1 but refuses a second 8E1.
        DCB withoutParity = wanted;
        withoutParity.fParity = FALSE;
        withoutParity.Parity = NOPARITY;
        // With `plain` the first try had no parity already, so a second would tell nothing new.
        check.kind = !plain && SetCommState(port, &withoutParity) ? SettingsCheck::Kind::ParityRefused
                                                                  : SettingsCheck::Kind::Refused;
        if (check.kind == SettingsCheck::Kind::ParityRefused) check.text += " but takes 8N1: it refuses even parity";
    }
    SetCommState(port, &before);
    return check;
}

}  // namespace quarnctl
