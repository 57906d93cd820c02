// The recording stand-in for the platform operations, for tests. Every
// quarn::os operation is logged with its arguments (call_log.h), acts on a
// model of the Windows serial driver (driver_model.h), and moves bytes and
// time on a virtual line between the host (the library) and a device that
// the test supplies (virtual_line.h), so that nothing waits on the wall
// clock. Tests include this header for all three.
#pragma once

#include <cstdint>

#include "platform/call_log.h"
#include "platform/driver_model.h"
#include "platform/virtual_line.h"

namespace quarn::recording {

// Forget everything: calls, line, scripts, device, handles, port state;
// clock back to `startTick`, tick step 1.
void reset(std::uint32_t startTick = 0);

}  // namespace quarn::recording
