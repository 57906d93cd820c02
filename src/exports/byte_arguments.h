// The exports' test of a caller's byte area, made before anything runs: a
// null area given with a positive length is refused with CMD_ERR_LENGTH,
// as the device commands refuse it.
#pragma once

namespace quarn {

inline bool missingBytes(const void* bytes, int length) { return bytes == nullptr && length > 0; }

}  // namespace quarn
