#include "link/reception.h"

#include <cstring>

#include "link/line_mode.h"
#include "link/line_quiet.h"
#include "port/byte_transfer.h"
#include "port/clock.h"
#include "port/com_port.h"

namespace quarn {

namespace {

// What has come after STX: the payload, ETX and BCC of the reply, and
// possibly bytes behind it. Each byte appended is checked against the
// running XOR, so the latest place where a frame could end with a right
// block check is always known.
struct Gathering {
    std::uint8_t bytes[kLineArea];
    std::size_t length = 0;
    std::uint8_t runningCheck = 0;  // XOR of bytes[0, length)
    std::size_t lastGoodEnd = 0;    // frame length (payload, ETX, BCC) at the latest good end; 0: none

    void append(const std::uint8_t* from, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t b = from[i];
            if (length >= 1 && bytes[length - 1] == ETX && runningCheck == b) lastGoodEnd = length + 1;
            bytes[length++] = b;
            runningCheck ^= b;
        }
    }
    std::size_t room() const { return kLineArea - length; }
    bool endsAtGoodEnd() const { return lastGoodEnd != 0 && lastGoodEnd == length; }
    // Ends in ETX and one more byte, whatever its check says.
    bool endsLikeFrame() const { return length >= 2 && bytes[length - 2] == ETX; }
    // A frame end at the last byte waits for the line's verdict: a good one,
    // or one with a wrong check while no good end has been passed. Behind a
    // good end only a later good end ends the frame.
    bool endPending() const { return endsAtGoodEnd() || (lastGoodEnd == 0 && endsLikeFrame()); }
    // Bytes came behind a good end that no later good end has closed.
    bool moreBehindGoodEnd() const { return lastGoodEnd != 0 && lastGoodEnd < length; }
};

// The first place in from[0, length) where a frame ends with a right block
// check (ETX and the XOR of everything up to it) and `accept` takes that
// end, as a frame length; 0 when there is none.
template <typename Accept>
std::size_t goodEnd(const std::uint8_t* from, std::size_t length, Accept accept) {
    std::uint8_t check = 0;
    for (std::size_t i = 0; i + 1 < length; ++i) {
        check ^= from[i];
        if (from[i] == ETX && check == from[i + 1] && accept(i + 2)) return i + 2;
    }
    return 0;
}

// True when `from` starts a whole frame of its own within `length` bytes.
bool holdsWholeFrame(const std::uint8_t* from, std::size_t length) {
    return goodEnd(from, length, [](std::size_t) { return true; }) != 0;
}

// The end of the first copy when the gathered bytes are a reply sent more
// than once: a good end followed by STX and a whole frame. Copies joined in
// pairs cancel in the running check, so an odd number of them would pass it
// as one long frame. 0 when there is no such end.
std::size_t firstCopyEnd(const Gathering& g) {
    return goodEnd(g.bytes, g.length, [&](std::size_t end) {
        return end < g.length && g.bytes[end] == STX && holdsWholeFrame(g.bytes + end + 1, g.length - end - 1);
    });
}

// Hands over the reply among the gathered bytes, ending at `end` (a frame
// length), or reports a bad frame when there is none.
std::int32_t takeReply(const Gathering& g, std::size_t end, std::uint8_t* payload) {
    if (end == 0) return kReceiveBadFrame;
    const std::size_t length = end - 2;
    std::memcpy(payload, g.bytes, length);
    return static_cast<std::int32_t>(length);
}

// Where the reply ends once the line has settled behind a frame end (quiet,
// or an end that is final at once), or once the time has run out behind a
// good end: the first copy of a repeated reply; else the latest good end,
// since a false end inside the payload is followed by more payload and the
// true end, and bytes behind the last good end are stray input, dropped.
std::size_t settledEnd(const Gathering& g) {
    const std::size_t copy = firstCopyEnd(g);
    return copy != 0 ? copy : g.lastGoodEnd;
}

// The gathered bytes up to `end` are the frame just sent, minus its STX: the
// line's copy of the host's frame.
bool copiesSent(const Gathering& g, std::size_t end, SentFrame sent) {
    return sent.length >= 2 && end == sent.length - 1 && end <= g.length &&
           std::memcmp(g.bytes, sent.bytes + 1, end) == 0;
}

// The verdict once the line has settled: the reply there, or a bad frame.
std::int32_t takeSettled(const Gathering& g, std::uint8_t* payload) { return takeReply(g, settledEnd(g), payload); }

// The verdict once the time has run out behind a good end: as when settled,
// except that the frame taken must not be an exact copy of the frame just
// sent, which with input behind it is the line's echo of the host.
std::int32_t takeAtTimeOut(const Gathering& g, std::uint8_t* payload, ComPort& port, SentFrame sent) {
    const std::size_t end = settledEnd(g);
    if (copiesSent(g, end, sent)) {
        port.recovery().lineEchoes = true;
        return kReceiveTimedOut;
    }
    return takeReply(g, end, payload);
}

// The line's copy of the frame just sent leading the gathering, with the
// device's ACK and STX behind it: on a line not yet known to echo, the copy
// of the host's last ACK was taken for the answer. The gathering starts
// again behind that STX, and the port knows its line echoes.
bool restartBehindEcho(Gathering& g, ComPort& port, SentFrame sent) {
    if (sent.length < 2) return false;
    const std::size_t copy = sent.length - 1;  // as gathered: behind STX, through BCC
    if (g.length < copy + 2 || g.bytes[copy] != ACK || g.bytes[copy + 1] != STX) return false;
    if (!copiesSent(g, copy, sent)) return false;
    port.recovery().lineEchoes = true;
    std::uint8_t rest[kLineArea];
    const std::size_t count = g.length - copy - 2;
    std::memcpy(rest, g.bytes + copy + 2, count);
    g = Gathering{};
    g.append(rest, count);
    return true;
}

// The verdict on a full area: the line has not gone quiet, so only a frame
// that ends with the area, or the first of several copies, is a reply; else
// the frame is too long to take.
std::int32_t takeFromFullArea(const Gathering& g, std::uint8_t* payload) {
    const std::size_t copy = firstCopyEnd(g);
    return takeReply(g, copy != 0 ? copy : (g.endsAtGoodEnd() ? g.length : 0), payload);
}

// A reply complete at a read's end that no later byte could change for the
// caller. Where the read's end is the verdict, a good end there is final;
// where the end awaits the settle time, only a command's two-byte reply is
// final at once.
bool finalAtOnce(const Gathering& g, const LineMode& mode, ReplyUse use) {
    if (!g.endsAtGoodEnd()) return false;
    return !mode.endAwaitsSettle || !settlesBeforeTaken(use, g.length - 2);  // the payload: all but ETX and BCC
}

// Hunts for STX, in the input handed on first, then on the line, dropping
// everything before it; each read waits for its byte until the time runs
// out. On success `ahead` holds what followed the STX among the input
// handed on.
bool huntStx(ComPort& port, std::uint8_t* readArea, std::uint32_t start, std::int32_t timeout, LineAhead& ahead) {
    while (ahead.count != 0) {
        const std::uint8_t b = *ahead.bytes++;
        --ahead.count;
        if (b == STX) return true;
    }
    for (;;) {
        const std::uint32_t left = timeLeft(start, tick(), timeout);
        if (left == 0) return false;
        if (readPortUntilByte(port, readArea, 1, left) == 1 && readArea[0] == STX) return true;
    }
}

// One read of the gathering, as the gathered bytes ask for it: the line's
// verdict on a frame end (the settle time, or one read where the read's end
// is the verdict); behind a good end, more input until the time runs out;
// otherwise what is there.
std::uint32_t gatherRead(ComPort& port, const LineMode& mode, const Gathering& g, std::uint8_t* readArea,
                         std::uint32_t left) {
    const auto room = static_cast<std::uint32_t>(g.room());
    if (!mode.endAwaitsSettle) return readPort(port, readArea, room);
    if (g.endPending()) return readUnlessQuiet(port, readArea, room, settleTimeMs(port.settings().baudRate));
    if (g.moreBehindGoodEnd()) return readUnlessQuiet(port, readArea, room, left);
    return readPort(port, readArea, room);
}

}  // namespace

std::int32_t receiveReply(ComPort& port, std::uint8_t* payload, std::int32_t timeout, ReplyUse use, LineAhead ahead,
                          SentFrame sent) {
    std::uint8_t readArea[kLineArea];
    const std::uint32_t start = tick();
    if (!huntStx(port, readArea, start, timeout, ahead)) return kReceiveTimedOut;

    // Gather until the line gives its verdict on a frame end: more bytes,
    // or quiet: the settle time without input, or a read that waited out
    // its time-out with none, as the mode has it. Input handed on counts as
    // the first read.
    Gathering g;
    const LineMode& mode = lineModeOf(port);
    for (bool first = true;; first = false) {
        const std::uint32_t left = timeLeft(start, tick(), timeout);
        if (left == 0) return g.lastGoodEnd != 0 ? takeAtTimeOut(g, payload, port, sent) : kReceiveTimedOut;
        // A full area ends the gathering: the reply is there, or the frame
        // is too long to take.
        if (g.room() == 0) return takeFromFullArea(g, payload);
        const bool pending = g.endPending();
        const bool handedOn = first && ahead.count != 0;
        const std::uint32_t got = handedOn ? static_cast<std::uint32_t>(ahead.count < g.room() ? ahead.count : g.room())
                                           : gatherRead(port, mode, g, readArea, left);
        if (got == 0) {
            if (pending) return takeSettled(g, payload);
            if (!g.moreBehindGoodEnd()) pause(kGatherPauseMs);  // else the read itself waited
            continue;
        }
        g.append(handedOn ? ahead.bytes : readArea, got);
        if (restartBehindEcho(g, port, sent)) continue;
        // Input handed on came from reads that did not wait out a read
        // time-out: where the read's end is the verdict, it is the next read's.
        if ((mode.endAwaitsSettle || !handedOn) && finalAtOnce(g, mode, use)) return takeSettled(g, payload);
        // Input handed on is no read of the line: the line is read at once.
        if (handedOn || g.bytes[g.length - 1] == ETX || g.endPending() || g.moreBehindGoodEnd()) continue;
        pause(kGatherPauseMs);
    }
}

}  // namespace quarn
