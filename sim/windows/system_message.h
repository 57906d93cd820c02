// The Windows system's text for an error code, as quarn-sim.exe and
// quarnctl.exe print it: "error 5: Access is denied.".
#pragma once

#include <string>

namespace quarn::sim {

// "error N: <the system's message>", or "error N" when the system has none.
std::string systemMessage(unsigned long error);

}  // namespace quarn::sim
