// Why an open failed, told through the debug channel (OutputDebugStringA):
// OpenCom's result stays -1, and this text is what a developer sees in a
// debugger, or where QUARN_DEBUG sends it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quarn {

// "OpenCom: COM1 (QUARN_COM1=/dev/ttyUSB0) as \\.\COM1: CreateFileA failed
// with error 5: Permission denied". `error` is GetLastError's value taken
// right after `operation` failed.
void reportOpenFailure(std::uint8_t portNumber, const char* operation, os::DWORD error);

// Plain mode opens even when SetCommState refuses its settings (8N1 at the
// caller's speed); this tells of it in the same form.
void reportRefusedPlainSettings(std::uint8_t portNumber, os::DWORD error);

}  // namespace quarn
