#include "link/exchange.h"

#include <cstring>

#include "link/answer_wait.h"
#include "link/line_mode.h"
#include "link/line_quiet.h"
#include "link/reception.h"
#include "link/result_codes.h"
#include "port/byte_transfer.h"
#include "port/clock.h"
#include "port/com_port.h"

namespace quarn {

namespace {

bool portUsable(ComPort& port) {
    std::uint32_t waiting = 0;
    return probeInput(port, waiting);
}

// What an ordinary exchange needs once the line is clear, in the port's
// mode. A frame sent with less time left can only be answered after the
// call has given up, which makes a new late answer.
std::uint32_t exchangeReserveMs(const ComPort& port) {
    return lineModeOf(port).exchangeReserveMs(port.settings().baudRate);
}

// Where the quiet after a failed exchange counts from. A device that timed
// out was given `timeout` from the frame's last sending, which may have gone
// out late in the call: the quiet counts from that deadline, or from now if
// it lies behind. The next sending's stale-input read listens before the
// frame goes out (plain mode: a read time-out), which covers that much of
// the quiet, so the deadline counts that much earlier.
std::uint32_t quietCountsFrom(const ComPort& port, std::uint32_t lastSending, std::int32_t timeout) {
    const std::uint32_t now = tick();
    if (timeout <= 0) return now;
    const std::uint32_t listened = lineModeOf(port).emptyReadListensMs;
    const std::uint32_t deadline = lastSending + static_cast<std::uint32_t>(timeout) - listened;
    return elapsedSince(now, deadline) > 0 ? deadline : now;
}

// The quiet the recovery still waits for: kRecoveryQuietMs, and the settle
// time for the bytes of an answer just that late to be on their way.
std::int64_t quietStillNeeded(const ComPort& port) {
    const std::int64_t quiet = std::int64_t{kRecoveryQuietMs} + settleTimeMs(port.settings().baudRate);
    return quiet - elapsedSince(port.recovery().quietSince, tick());
}

// Drops input until the line has been quiet long enough since
// port.recovery().quietSince, which may lie in an earlier call. False when the
// exchange's time runs out first.
bool recoverLine(ComPort& port, std::uint8_t* scratch, std::uint32_t start, std::int32_t timeout) {
    for (;;) {
        const std::int64_t need = quietStillNeeded(port);
        if (need <= 0) return true;
        const std::uint32_t left = timeLeft(start, tick(), timeout);
        if (left == 0) return false;
        auto wait = static_cast<std::uint32_t>(need);
        if (left < wait) wait = left;
        if (readUnlessQuiet(port, scratch, static_cast<std::uint32_t>(kScratchAreaSize), wait) != 0)
            port.recovery().quietSince = tick();
    }
}

// Drops stale input before a sending. While a read finds some, the line
// gets the settle time to show whether more stands behind it (a tty's input
// buffer holds only 4095 bytes, and a flood goes on behind them), until the
// exchange's time runs out. `waiting` is the input the port check found,
// which tells the mode whether a read is worth making.
void dropStaleInput(ComPort& port, std::uint8_t* scratch, std::uint32_t start, std::int32_t timeout,
                    std::uint32_t waiting) {
    if (!lineModeOf(port).staleReadNeeded(waiting)) return;
    const std::uint32_t settleMs = settleTimeMs(port.settings().baudRate);
    std::uint32_t got = readPort(port, scratch, static_cast<std::uint32_t>(kScratchAreaSize));
    while (got != 0 && elapsedSince(start, tick()) <= timeout)
        got = readUnlessQuiet(port, scratch, static_cast<std::uint32_t>(kScratchAreaSize), settleMs);
}

// Sends the frame until the device takes it: LINK_DONE after its ACK, or a
// link ResultCode. `lastSending` gets the tick of the last sending;
// `answered` the ACK and the input read behind it.
std::int32_t sendUntilTaken(ComPort& port, std::uint8_t* scratch, std::uint32_t start, const std::uint8_t* frame,
                            std::size_t frameLength, std::int32_t timeout, std::uint32_t& lastSending,
                            Answered& answered) {
    for (int sendings = 1;; ++sendings) {
        std::uint32_t waiting = 0;
        if (!probeInput(port, waiting)) return LINK_ERR_PORT;
        dropStaleInput(port, scratch, start, timeout, waiting);
        lastSending = tick();
        if (!writePort(port, frame, static_cast<std::uint32_t>(frameLength))) return LINK_ERR_PORT;
        const std::int32_t waited = awaitAnswer(port, start, timeout, frame, frameLength, answered);
        port.recovery().unechoedControl = 0;  // its copy, if any, came in front of this answer
        if (waited != LINK_DONE) return waited;
        if (answered.answer == ACK) return LINK_DONE;
        if (answered.answer == DLE) return LINK_ERR_DLE;
        if (sendings >= kMaxSendings) return LINK_ERR_RETRY;  // NAK
    }
}

// Receives the reply, acknowledges it and hands its payload over (cut to
// `replyCapacity`): the count copied, or a link ResultCode. A bad frame is
// answered with NAK and awaited again. The first reception starts with the
// input that came behind the answer.
std::int32_t receiveAndAcknowledge(ComPort& port, std::uint8_t* scratch, std::int32_t timeout, std::uint8_t* reply,
                                   std::size_t replyCapacity, ReplyUse use, LineAhead ahead, SentFrame sent) {
    for (int badReplies = 1;; ++badReplies, ahead = {}) {
        const std::int32_t got = receiveReply(port, scratch, timeout, use, ahead, sent);
        if (got == kReceiveTimedOut) return LINK_ERR_TIMEOUT;
        if (got == kReceiveBadFrame) {
            const std::int32_t written = sendControlByte(port, NAK);
            if (written != LINK_DONE) return written;
            if (badReplies >= kMaxBadReplies) return LINK_ERR_RETRY;
            continue;
        }
        port.tellNearingEnd();
        if (got == 0) return LINK_DONE;
        const std::size_t copied = static_cast<std::size_t>(got) < replyCapacity ? static_cast<std::size_t>(got)
                                                                                 : replyCapacity;
        // A null reply area takes nothing; the result stays the same.
        if (copied != 0 && reply != nullptr) std::memcpy(reply, scratch, copied);
        const std::int32_t written = sendControlByte(port, ACK);
        if (written != LINK_DONE) return written;
        return static_cast<std::int32_t>(copied);
    }
}

}  // namespace

std::int32_t sendControlByte(ComPort& port, std::uint8_t byte) {
    if (!portUsable(port)) return LINK_ERR_PORT;
    port.recovery().unechoedControl = byte;
    return writePort(port, &byte, 1) ? LINK_DONE : LINK_ERR_PORT;
}

std::int32_t exchange(ComPort& port, const std::uint8_t* frame, std::size_t frameLength, std::int32_t timeout,
                      std::uint8_t* reply, std::size_t replyCapacity, ReplyUse use) {
    std::uint8_t scratch[kScratchAreaSize];
    const std::uint32_t start = tick();
    // A reply that missed its exchange may still be on its way: let it pass
    // before sending, so that it is not taken for this frame's. A call whose
    // wait for quiet left it without the time for an ordinary exchange sends
    // nothing; the quiet it waited counts for the next call.
    LineRecovery& line = port.recovery();
    if (line.awaitingQuiet) {
        if (!portUsable(port)) return LINK_ERR_PORT;
        const bool waits = quietStillNeeded(port) > 0;
        if (!recoverLine(port, scratch, start, timeout)) return LINK_ERR_TIMEOUT;
        if (waits && timeLeft(start, tick(), timeout) <= exchangeReserveMs(port)) return LINK_ERR_TIMEOUT;
        line.awaitingQuiet = false;
    }
    std::uint32_t lastSending = start;
    Answered answered;
    std::int32_t result = sendUntilTaken(port, scratch, start, frame, frameLength, timeout, lastSending, answered);
    if (result == LINK_DONE)
        result = receiveAndAcknowledge(port, scratch, timeout, reply, replyCapacity, use, answered.ahead(),
                                       SentFrame{frame, frameLength});
    if (result == LINK_ERR_TIMEOUT || result == LINK_ERR_PORT) {
        line.awaitingQuiet = true;
        line.quietSince = quietCountsFrom(port, lastSending, result == LINK_ERR_TIMEOUT ? timeout : 0);
    }
    return result;
}

}  // namespace quarn
