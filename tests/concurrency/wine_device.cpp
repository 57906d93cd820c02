#include "concurrency_device.h"

namespace quarn::concurrency {

// quarn-sim serves COM1 and COM3 from outside the process.
void attachDevice() {}
void expectPrintItems(const std::string&, int) {}

}  // namespace quarn::concurrency
