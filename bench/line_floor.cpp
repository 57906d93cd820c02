#include "line_floor.h"

#include <algorithm>
#include <cmath>

namespace quarn::bench {

double exchangeFloorMs(const LineTiming& line, std::size_t frameLength, std::size_t replyFrameLength,
                       std::size_t leadingBytes) {
    const double c = line.msPerByte;
    // The frame goes out at once in overlapped mode, after the stale-input
    // read's time-out in plain mode (a wait of its own, begun at any point of
    // a tick); bytes still ahead of it on the wire hold it back, in plain
    // mode only if they outlast that read.
    const double ahead = static_cast<double>(leadingBytes) * c;
    const double frameStart = line.plainMode ? std::max(line.plainReadTimeoutMs - line.tickMs, ahead) : ahead;
    // The device has the frame, answers, and the reply's STX arrives.
    const double untilStx = frameStart + static_cast<double>(frameLength + 2) * c;
    // Payload, ETX and BCC still on the wire when the STX has been taken.
    const double rest = replyFrameLength > 1 ? static_cast<double>(replyFrameLength - 1) * c : 0;
    const double pause = line.gatherPauseMs;
    const double early = line.tickMs;
    if (!line.plainMode) {
        // The gathering reads what is waiting; until the frame is whole each
        // read is followed by a 50 ms pause. The pauses and the settle behind
        // them run as one wait from the STX on.
        const double pauses = rest > 0 ? std::ceil((rest + early) / pause) : 0;
        const double waits = pauses * pause + line.settleMs;
        return untilStx + (waits > 0 ? waits - early : 0);
    }
    // Plain mode: each gathering read waits out its time-out, and a read
    // that ends short of the frame is followed by a pause; the reads and
    // pauses run as one wait from the STX on.
    double reads = 1;
    while (reads * line.plainReadTimeoutMs + (reads - 1) * pause - early < rest) reads += 1;
    return untilStx + reads * line.plainReadTimeoutMs + (reads - 1) * pause - early;
}

}  // namespace quarn::bench
