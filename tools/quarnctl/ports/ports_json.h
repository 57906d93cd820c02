// The ports list as JSON, for quarnctl ports --json and the console's port
// picker, and the probe both run.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "ports/ports.h"

namespace quarnctl {

// Probes each port (ports.h, --probe) at `baud`.
void probePorts(std::vector<SerialPort>& ports, std::uint32_t baud);

// {"device", "stable_name", "kind", "vid", "pid", "maker", "product",
// "serial", "com": [{"com", "by"}], and with `probed` "probe": {"answer",
// "text", "words"}}.
nlohmann::json portJson(const SerialPort& port, bool probed);

}  // namespace quarnctl
