// The least time one exchange can take on a paced line when the library
// keeps to its prescribed waits: the wire time of every byte the call waits
// for, plus each 50 ms gathering pause the reception must take, plus, in
// overlapped mode, the quiet that settles the frame end, plus, in plain
// mode, the 200 ms read time-outs of the stale-input read and of the
// gathering reads (each asks for more bytes than a short reply holds).
#pragma once

#include <cstddef>

#include "link/reception.h"

namespace quarn::bench {

struct LineTiming {
    double msPerByte;  // wire time of one character
    bool plainMode;    // port 3 and above
    double gatherPauseMs = 50;
    double plainReadTimeoutMs = 200;
    // The waits count ticks of this length and end when the tick counter
    // reaches their bound, so a wait that starts part-way through a tick
    // ends up to one tick early. A wait that follows another (a pause behind
    // a pause, the settle behind a pause) starts on the tick where that one
    // ended and runs its whole length: each run of waits is counted one tick
    // short, not each wait.
    double tickMs = 1;
    // Overlapped mode: the quiet after the last byte that confirms a frame
    // end, where the reception waits it (settlesReply).
    double settleMs = 0;
};

// Whether the reception waits the settle quiet behind a reply frame of
// `replyFrameLength` bytes (STX to BCC): the library's own rule.
inline bool settlesReply(bool query, std::size_t replyFrameLength) {
    const std::size_t framing = 3;  // STX, ETX, BCC
    const std::size_t payload = replyFrameLength > framing ? replyFrameLength - framing : 0;
    return quarn::settlesBeforeTaken(query ? quarn::ReplyUse::Payload : quarn::ReplyUse::StatusOnly, payload);
}

// Milliseconds per character at `baud` with `bitsPerCharacter` on the wire.
inline double msPerByte(unsigned baud, unsigned bitsPerCharacter) { return 1000.0 * bitsPerCharacter / baud; }

// Floor of one exchange: a command frame of `frameLength` bytes, the answer
// byte, and a reply frame of `replyFrameLength` bytes (STX to BCC). The
// host's closing ACK is handed to the port, not waited for, so it is not
// counted; `leadingBytes` are host bytes still ahead of the frame on the
// wire when the call starts (the previous exchange's ACK in a sequence).
double exchangeFloorMs(const LineTiming& line, std::size_t frameLength, std::size_t replyFrameLength,
                       std::size_t leadingBytes = 0);

}  // namespace quarn::bench
