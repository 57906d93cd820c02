#include "link/exchange.h"

#include <cstring>

#include "link/frame.h"
#include "link/line_quiet.h"
#include "link/result_codes.h"
#include "port/com_port.h"

namespace quarn {

namespace {

bool portUsable(ComPort& port) {
    os::DWORD errors = 0;
    os::COMSTAT stat{};
    return os::ClearCommError(port.hComm, &errors, &stat) != 0;
}

// Drops input until the line has been quiet for kRecoveryQuietMs since
// port.quietSince, which may lie in an earlier call or ahead. False when the
// exchange's time runs out first.
bool recoverLine(ComPort& port, std::uint8_t* scratch, std::uint32_t start, std::int32_t timeout) {
    for (;;) {
        const std::int64_t need = static_cast<std::int64_t>(kRecoveryQuietMs) - elapsedSince(port.quietSince, tick());
        if (need <= 0) return true;
        const std::uint32_t left = timeLeft(start, tick(), timeout);
        if (left == 0) return false;
        auto wait = static_cast<std::uint32_t>(need);
        if (left < wait) wait = left;
        if (readUnlessQuiet(port, scratch, static_cast<std::uint32_t>(kScratchAreaSize), wait) != 0)
            port.quietSince = tick();
    }
}

// Drops stale input: the read is repeated while it comes back full, until
// the exchange's time runs out.
void dropStaleInput(ComPort& port, std::uint8_t* scratch, std::uint32_t start, std::int32_t timeout) {
    while (readPort(port, scratch, static_cast<std::uint32_t>(kScratchAreaSize)) == kScratchAreaSize &&
           elapsedSince(start, tick()) <= timeout) {
    }
}

std::int32_t sendAndReceive(ComPort& port, std::uint8_t* scratch, std::uint32_t start, const std::uint8_t* frame,
                            std::size_t frameLength, std::int32_t timeout, std::uint8_t* reply,
                            std::size_t replyCapacity, std::uint32_t& lastSending) {
    int nakCount = 0;

    for (;;) {
        if (!portUsable(port)) return LINK_ERR_PORT;
        dropStaleInput(port, scratch, start, timeout);
        lastSending = tick();
        if (!writePort(port, frame, static_cast<std::uint32_t>(frameLength))) return LINK_ERR_PORT;

        std::uint8_t answer = 0;
        for (;;) {
            const std::uint32_t left = timeLeft(start, tick(), timeout);
            if (left == 0) return LINK_ERR_TIMEOUT;
            if (readPortWithin(port, &answer, 1, left) != 1) continue;
            if (answer == ACK || answer == NAK || answer == DLE) break;
        }
        if (answer == DLE) return LINK_ERR_DLE;
        if (answer == NAK) {
            if (nakCount >= kMaxSendings - 1) return LINK_ERR_RETRY;
            ++nakCount;
            continue;
        }
        break;  // ACK
    }

    int badReplies = 0;
    for (;;) {
        const std::int32_t got = receiveReply(port, scratch, timeout);
        if (got == kReceiveTimedOut) return LINK_ERR_TIMEOUT;
        if (got == kReceiveBadFrame) {
            const std::int32_t sent = sendControlByte(port, NAK);
            if (sent != LINK_DONE) return sent;
            if (badReplies >= kMaxBadReplies - 1) return LINK_ERR_RETRY;
            ++badReplies;
            continue;
        }
        if (got == 0) return LINK_DONE;
        const std::size_t copied = static_cast<std::size_t>(got) < replyCapacity ? static_cast<std::size_t>(got)
                                                                                 : replyCapacity;
        // A null reply area takes nothing; the result stays the same.
        if (copied != 0 && reply != nullptr) std::memcpy(reply, scratch, copied);
        const std::int32_t sent = sendControlByte(port, ACK);
        if (sent != LINK_DONE) return sent;
        return static_cast<std::int32_t>(copied);
    }
}

}  // namespace

std::int32_t sendControlByte(ComPort& port, std::uint8_t byte) {
    if (!portUsable(port)) return LINK_ERR_PORT;
    return writePort(port, &byte, 1) ? LINK_DONE : LINK_ERR_PORT;
}

std::int32_t exchange(ComPort& port, const std::uint8_t* frame, std::size_t frameLength, std::int32_t timeout,
                      std::uint8_t* reply, std::size_t replyCapacity) {
    std::uint8_t scratch[kScratchAreaSize];
    const std::uint32_t start = tick();
    // A reply that missed its exchange may still be on its way: let it pass
    // before sending, so that it is not taken for this frame's.
    if (port.awaitingQuiet) {
        if (!portUsable(port)) return LINK_ERR_PORT;
        if (!recoverLine(port, scratch, start, timeout)) return LINK_ERR_TIMEOUT;
        port.awaitingQuiet = false;
    }
    std::uint32_t lastSending = start;
    const std::int32_t result =
        sendAndReceive(port, scratch, start, frame, frameLength, timeout, reply, replyCapacity, lastSending);
    if (result == LINK_ERR_TIMEOUT || result == LINK_ERR_PORT) {
        // A device that timed out was given `timeout` from the frame's last
        // sending, which may have gone out late in the call: quiet counts
        // from that deadline, or from now if it lies behind.
        const std::uint32_t now = tick();
        const std::uint32_t deadline = lastSending + static_cast<std::uint32_t>(timeout);
        const bool deadlineAhead = result == LINK_ERR_TIMEOUT && timeout > 0 && elapsedSince(now, deadline) > 0;
        port.awaitingQuiet = true;
        port.quietSince = deadlineAhead ? deadline : now;
    }
    return result;
}

}  // namespace quarn
