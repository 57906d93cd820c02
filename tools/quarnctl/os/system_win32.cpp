/*
 * Works on the process environment and makes temporary files through the Windows API.
 */
#include <windows.h>

#include "os/system.h"

namespace quarnctl {

// The library reads the process's environment with kernel32, so it is set
// there.
void setEnvironment(const std::string& name, const std::string& value) {
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

std::string environmentValue(const std::string& name) {
    char value[1024];
    const DWORD n = GetEnvironmentVariableA(name.c_str(), value, sizeof value);
    // For a value that does not fit, n is the size needed, so it reads as empty like a missing
    // one.
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::string makeTempFile(const std::string& prefix) {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    if (GetTempPathA(sizeof folder, folder) == 0) return "";
    // Windows uses three characters of the prefix at most; the 0 makes it pick an unused name and
    // create the file.
    if (GetTempFileNameA(folder, prefix.substr(0, 3).c_str(), 0, path) == 0) return "";
    return path;
}

bool mapDevice(int, const std::string& device, std::string& error) {
    error = "--device " + device + ": on Windows a COM port is the system's own; choose it with --port";
    return false;
}

}  // namespace quarnctl
