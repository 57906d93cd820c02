#include "line_floor.h"

#include <algorithm>
#include <cmath>

namespace quarn::bench {

double exchangeFloorMs(const LineTiming& line, std::size_t frameLength, std::size_t replyFrameLength,
                       std::size_t leadingBytes) {
    const double c = line.msPerByte;
    // The frame goes out at once in overlapped mode, after the stale-input
    // read's time-out in plain mode; bytes still ahead of it on the wire
    // hold it back, in plain mode only if they outlast that read.
    const double ahead = static_cast<double>(leadingBytes) * c;
    const double frameStart = line.plainMode ? std::max(line.plainReadTimeoutMs, ahead) : ahead;
    // The device has the frame, answers, and the reply's STX arrives.
    const double untilStx = frameStart + static_cast<double>(frameLength + 2) * c;
    // Payload, ETX and BCC still on the wire when the STX has been taken.
    const double rest = replyFrameLength > 1 ? static_cast<double>(replyFrameLength - 1) * c : 0;
    const double pause = line.gatherPauseMs - line.tickMs;
    if (!line.plainMode) {
        // The gathering reads what is waiting; until the frame is whole each
        // read is followed by a 50 ms pause.
        const double pauses = rest > 0 ? std::ceil(rest / pause) : 0;
        return untilStx + pauses * pause + line.settleMs;
    }
    // Plain mode: each gathering read waits out its time-out, and a read
    // that ends short of the frame is followed by a pause.
    double reads = 1;
    while (reads * line.plainReadTimeoutMs + (reads - 1) * pause < rest) reads += 1;
    return untilStx + reads * line.plainReadTimeoutMs + (reads - 1) * pause;
}

}  // namespace quarn::bench
