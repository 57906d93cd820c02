// Magnetic track commands: the caller names the command code (its low byte
// is sent and expected as the echo).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

class ComPort;

// Track data travels in a frame area of 76 bytes: at most 72 data bytes.
constexpr std::size_t kTrackFrameArea = 76;

// Sends `dataLength` bytes of `trackData` unchanged; a length below 0 or
// above 72 gives CMD_ERR_LENGTH and sends nothing.
std::int32_t settingTrackBuf(ComPort& port, std::int32_t commandCode, const std::uint8_t* trackData,
                             std::int32_t dataLength, std::int32_t* status, std::int32_t timeout);

// Sends the selection 1 to 7 as a digit; others give CMD_ERR_TRACK.
std::int32_t writeTrack(ComPort& port, std::int32_t commandCode, std::int32_t trackSelection, std::int32_t* status,
                        std::int32_t timeout);

}  // namespace quarn
