// Systems without pseudo-terminals: no built-in simulator, --port is needed.
#include "line.h"

namespace quarnctl {

std::unique_ptr<SimulatedLine> startSimulatedLine(int, bool, std::string& error) {
    error = "this build has no built-in simulator; give --port N for the COM port of a device";
    return nullptr;
}

}  // namespace quarnctl
