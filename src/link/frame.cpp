#include "link/frame.h"

#include <cstring>

#include "link/line_quiet.h"
#include "port/com_port.h"

namespace quarn {

std::int32_t receiveReply(ComPort& port, std::uint8_t* payload, std::int32_t timeout) {
    std::uint8_t readArea[kLineArea];
    std::uint8_t frameArea[kLineArea];
    const std::uint32_t start = tick();
    auto timedOut = [&] { return elapsedSince(start, tick()) > timeout; };

    // Hunt for STX, dropping everything before it; each read waits for its
    // byte until the time runs out.
    for (;;) {
        const std::uint32_t left = timeLeft(start, tick(), timeout);
        if (left == 0) return kReceiveTimedOut;
        if (readPortWithin(port, readArea, 1, left) == 1 && readArea[0] == STX) break;
    }

    std::size_t gathered = 0;
    auto append = [&](std::uint32_t got) {
        std::memcpy(frameArea + gathered, readArea, got);
        gathered += got;
    };
    // The frame ends where a read ends one byte behind an ETX.
    auto endsFrame = [&] { return gathered >= 2 && frameArea[gathered - 2] == ETX; };
    // In overlapped mode a read ends wherever the bytes that had arrived
    // end, so an ETX and a byte of the payload can look like a frame end:
    // it counts only once the line has stayed quiet, and gathering goes on
    // while more bytes come. Plain mode's reads wait out their time-out.
    const std::uint32_t settleMs = settleTimeMs(port.settings.baudRate);
    auto settled = [&] {
        while (port.overlappedMode() && gathered < kLineArea) {
            const std::uint32_t got = readUnlessQuiet(port, readArea, static_cast<std::uint32_t>(kLineArea - gathered),
                                                      settleMs);
            if (got == 0) return true;
            append(got);
            if (!endsFrame()) return false;
        }
        return true;
    };
    for (;;) {
        if (timedOut()) return kReceiveTimedOut;
        // Never read more than the frame area has room left for.
        const std::size_t room = kLineArea - gathered;
        const std::uint32_t got = readPort(port, readArea, static_cast<std::uint32_t>(room));
        if (got == 0) {
            pause(kGatherPauseMs);
            continue;
        }
        append(got);
        if (endsFrame() && settled()) break;
        // A full area without a recognised end is a frame too long to take.
        if (gathered == kLineArea) return kReceiveBadFrame;
        if (frameArea[gathered - 1] == ETX) continue;  // the BCC is still to come
        pause(kGatherPauseMs);
    }

    const std::int32_t checked = static_cast<std::int32_t>(gathered - 1);
    if (xorCheck(frameArea, checked) != frameArea[gathered - 1]) return kReceiveBadFrame;
    const std::size_t length = gathered - 2;
    std::memcpy(payload, frameArea, length);
    return static_cast<std::int32_t>(length);
}

}  // namespace quarn
