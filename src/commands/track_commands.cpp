/*
 * Two commands whose code the caller picks: one frames raw track data itself, the other goes
 * through the fixed commands with an entry made on the spot.
 */
#include "commands/track_commands.h"

#include "commands/fixed_commands.h"
#include "commands/frame_builder.h"
#include "commands/transaction.h"

namespace quarn {

std::int32_t settingTrackBuf(ComPort& port, std::int32_t commandCode, const std::uint8_t* trackData,
                             std::int32_t dataLength, std::int32_t* status, std::int32_t timeout) {
    std::uint8_t area[kTrackFrameArea];
    FrameBuilder frame(area, sizeof area, lowByte(commandCode));
    // A bad length only marks the frame here; runCommand then refuses it before sending.
    frame.put(trackData, dataLength);
    return runCommand(port, frame, kShortReplyArea, status, timeout);
}

std::int32_t writeTrack(ComPort& port, std::int32_t commandCode, std::int32_t trackSelection, std::int32_t* status,
                        std::int32_t timeout) {
    FixedArgs args;
    args.a = trackSelection;
    return runFixed(port, {lowByte(commandCode), Params::Track, kLineArea}, args, status, timeout);
}

}  // namespace quarn
