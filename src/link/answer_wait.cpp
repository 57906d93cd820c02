#include "link/answer_wait.h"

#include "link/line_quiet.h"
#include "link/result_codes.h"
#include "port/byte_transfer.h"
#include "port/clock.h"
#include "port/com_port.h"

namespace quarn {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool isAnswerByte(std::uint8_t b) { return b == ACK || b == NAK || b == DLE; }

// Input in front of the answer that began with STX: a stale frame when it
// ends well (ETX and a matching check), else noise, which may hold the
// answer and the start of the reply.
struct Run {
    std::uint8_t bytes[kLineArea];
    std::size_t length = 0;
    std::uint8_t check = 0;  // XOR of bytes[0, length)
    bool open = false;

    void begin() {
        open = true;
        length = 0;
        check = 0;
    }
    bool endsWell(std::uint8_t b) const { return length >= 1 && bytes[length - 1] == ETX && check == b; }
    // A frame area's worth without a good end was no frame.
    void add(std::uint8_t b) {
        bytes[length++] = b;
        check ^= b;
        if (length == kLineArea) open = false;
    }
    // The earliest answer byte followed by STX and a whole good frame that
    // `b` ends; kNone when there is none.
    std::size_t answerBeforeFrame(std::uint8_t b) const {
        if (length < 3 || bytes[length - 1] != ETX) return kNone;
        std::size_t found = kNone;
        std::uint8_t frameCheck = 0;  // XOR of bytes[j, length)
        for (std::size_t j = length; j-- > 2;) {
            frameCheck ^= bytes[j];
            if (frameCheck == b && bytes[j - 1] == STX && isAnswerByte(bytes[j - 2])) found = j - 2;
        }
        return found;
    }
    // Once the line is quiet: the first answer byte that ends the run or
    // stands in front of an STX; kNone when there is none.
    std::size_t answerAtQuiet() const {
        for (std::size_t i = 0; i < length; ++i)
            if (isAnswerByte(bytes[i]) && (i + 1 == length || bytes[i + 1] == STX)) return i;
        return kNone;
    }
};

// Tells the device's answer from the rest of the input in front of it, one
// byte at a time. First it matches the line's copy of what the host wrote:
// the frame, and on a line known to echo the host's last ACK or NAK in front
// of it. Bytes held as a possible copy that turn out not to be one are the
// line's own input and go through the rest of the rules.
class AnswerWait {
public:
    AnswerWait(ComPort& port, const std::uint8_t* frame, std::size_t frameLength, Answered& answered)
        : port_(port), frame_(frame), frameLength_(frameLength), answered_(answered) {}

    void feed(std::uint8_t b) {
        if (echoing_ && matchesEcho(b)) return;
        stopEcho();
        feedLine(b);
    }
    // The line has been quiet for the settle time: what is held is decided.
    void quiet() {
        stopEcho();
        if (!done_ && run_.open) {
            const std::size_t at = run_.answerAtQuiet();
            if (at != kNone) take(at);
        }
        lookAhead_ = false;
    }
    // The NAK or DLE taken was followed at once by more input: it was part
    // of that input, not the device's answer.
    void overrule(std::uint8_t b) {
        done_ = lookAhead_ = false;
        answered_.behindCount = 0;
        feed(b);
    }
    bool done() const { return done_; }
    bool needsLookAhead() const { return lookAhead_; }
    // Held bytes, or an answer inside noise, wait for the settle time.
    bool awaitsVerdict() const {
        return !done_ &&
               ((echoing_ && (heldControl_ != 0 || echoed_ != 0)) || (run_.open && run_.answerAtQuiet() != kNone));
    }

private:
    bool matchesEcho(std::uint8_t b) {
        const LineRecovery& line = port_.recovery();
        if (line.lineEchoes && echoed_ == 0 && heldControl_ == 0 && b == line.unechoedControl && b != 0) {
            heldControl_ = b;
            return true;
        }
        if (echoed_ >= frameLength_ || b != frame_[echoed_]) return false;
        if (++echoed_ == frameLength_) {  // the whole frame came back: the line echoes
            echoing_ = false;
            heldControl_ = 0;
            port_.recovery().lineEchoes = true;
        }
        return true;
    }
    void stopEcho() {
        if (!echoing_) return;
        echoing_ = false;
        // The control byte held was the device's: this line no longer echoes.
        if (heldControl_ != 0) {
            port_.recovery().lineEchoes = false;
            feedLine(heldControl_);
        }
        for (std::size_t i = 0; i < echoed_; ++i) feedLine(frame_[i]);
    }
    void feedLine(std::uint8_t b) {
        if (done_) {
            if (answered_.behindCount < kLineArea) answered_.behind[answered_.behindCount++] = b;
            return;
        }
        if (run_.open) {
            const std::size_t at = run_.answerBeforeFrame(b);
            if (at != kNone) {
                take(at);
                feedLine(b);
            } else if (run_.endsWell(b)) {
                run_.open = false;  // a stale frame, skipped whole
            } else {
                run_.add(b);
            }
            return;
        }
        if (b == STX) run_.begin();
        if (!isAnswerByte(b)) return;  // other bytes are dropped
        answered_.answer = b;
        done_ = true;
        lookAhead_ = b != ACK;
    }
    // The answer byte at run_.bytes[at]; what follows it belongs to the reply.
    void take(std::size_t at) {
        answered_.answer = run_.bytes[at];
        answered_.behindCount = 0;
        for (std::size_t i = at + 1; i < run_.length; ++i) answered_.behind[answered_.behindCount++] = run_.bytes[i];
        run_.open = false;
        done_ = true;
    }

    ComPort& port_;
    const std::uint8_t* frame_;
    std::size_t frameLength_;
    Answered& answered_;
    bool echoing_ = true;
    std::size_t echoed_ = 0;        // bytes of the frame's copy matched
    std::uint8_t heldControl_ = 0;  // the host's last control byte, held as its copy
    Run run_;
    bool done_ = false;
    bool lookAhead_ = false;
};

}  // namespace

std::int32_t awaitAnswer(ComPort& port, std::uint32_t start, std::int32_t timeout, const std::uint8_t* frame,
                         std::size_t frameLength, Answered& answered) {
    AnswerWait wait(port, frame, frameLength, answered);
    const std::uint32_t settleMs = settleTimeMs(port.settings().baudRate);
    for (;;) {
        const std::uint32_t left = timeLeft(start, tick(), timeout);
        if (left == 0) return LINK_ERR_TIMEOUT;
        const std::uint32_t verdictMs = left < settleMs ? left : settleMs;
        std::uint8_t b = 0;
        if (!wait.awaitsVerdict()) {
            if (readPortUntilByte(port, &b, 1, left) == 1) wait.feed(b);
        } else if (readUnlessQuiet(port, &b, 1, verdictMs) == 1) {
            wait.feed(b);
        } else {
            wait.quiet();
        }
        if (!wait.done()) continue;
        // A device's NAK or DLE is followed by quiet until the host acts;
        // one with more input right behind it was a byte of that input (the
        // tail of an earlier reply, say).
        if (!wait.needsLookAhead() || readUnlessQuiet(port, &b, 1, verdictMs) == 0) return LINK_DONE;
        wait.overrule(b);
    }
}

}  // namespace quarn
