/*
 * Works on the process environment through setenv and getenv and makes temporary files with
 * mkstemp, in TMPDIR or, where that is unset or empty, in /tmp.
 */
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "os/system.h"

namespace quarnctl {

void setEnvironment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

std::string environmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

std::string makeTempFile(const std::string& prefix) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/" + prefix + "XXXXXX";
    // mkstemp writes the chosen name over the XXXXXX, so it needs a writable copy with its closing
    // zero.
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    if (fd < 0) return "";
    close(fd);
    return path.data();
}

bool mapDevice(int port, const std::string& device, std::string& error) {
    (void)error;
    setEnvironment("QUARN_COM" + std::to_string(port), device);
    return true;
}

}  // namespace quarnctl
