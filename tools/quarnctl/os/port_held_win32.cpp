#include "os/port_held.h"

#include <windows.h>

#include "windows/system_message.h"

namespace quarnctl {

std::string heldReason(int comPort) {
    // The exclusive open the library makes: another program's open handle
    // makes the system refuse it with access denied.
    const std::string path = "\\\\.\\COM" + std::to_string(comPort);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return "";
    }
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED ? path + ": " + quarn::sim::systemMessage(error) : "";
}

}  // namespace quarnctl
