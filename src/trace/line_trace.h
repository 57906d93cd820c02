// The line trace: with QUARN_TRACE=<file> in the environment, every byte the
// library writes to the port and reads from it is appended to that file as
// one text line a transfer:
//
//   # QuarnDll line trace 1: ms W|R bytes
//        0 W 02 53 03 50
//       12 R 06
//       15 R 02 53 00 03 50
//       16 W 06
//
// The header starts each process's trace; the time is milliseconds since
// that start; W is what the library wrote, R what it read; a write the port
// refused ends with "; failed". The variable is read at the first transfer;
// unset, tracing costs one test of a flag and allocates nothing.
#pragma once

#include <cstdint>

namespace quarn {

enum class TraceDirection : char { Written = 'W', Read = 'R' };

void traceTransfer(TraceDirection direction, const void* bytes, std::uint32_t count, bool failed = false);

}  // namespace quarn
