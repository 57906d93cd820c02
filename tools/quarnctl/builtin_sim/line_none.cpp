// Systems without pseudo-terminals: no built-in simulator, --port is needed.
#include "builtin_sim/line.h"

namespace quarnctl {

std::unique_ptr<CardPicture> makeCardPicture() { return nullptr; }

bool writePngBeside(const std::string&, std::string& note) {
    note = "no PNG: this build has no picture converter";
    return false;
}

std::unique_ptr<SimulatedLine> startSimulatedLine(int, bool, std::string& error) {
    error =
        "this build has no built-in simulator; give --port N for the COM port of a device, or run "
        "quarn-sim.exe --port COMn on one end of a null-modem pair and --port the other";
    return nullptr;
}

}  // namespace quarnctl
