// The few things the tool asks of the operating system beside the library:
// the process's environment and a file of its own in the temporary folder.
// system_posix.cpp and system_win32.cpp give them.
#pragma once

#include <string>

namespace quarnctl {

// Sets a variable of this process's environment, which the library reads.
void setEnvironment(const std::string& name, const std::string& value);
std::string environmentValue(const std::string& name);

// A new empty file in the temporary folder; "" when none can be made.
std::string makeTempFile(const std::string& prefix);

// Leads COM<port> to `device` for this run (QUARN_COM<port> on Linux); on
// Windows, where COM names are the system's, false with `error`.
bool mapDevice(int port, const std::string& device, std::string& error);

}  // namespace quarnctl
