// The device behind COM1 and COM3 for the concurrency tests: natively a
// simulated device on a pty in this process, under Wine quarn-sim started by
// the test's runner.
#pragma once

#include <string>

namespace quarn::concurrency {

// Makes COM1 and COM3 lead to the device.
void attachDevice();
// Expects the device to have taken `count` print items `text` since the last
// call, intact; where the device runs in another process, it does nothing.
void expectPrintItems(const std::string& text, int count);

}  // namespace quarn::concurrency
