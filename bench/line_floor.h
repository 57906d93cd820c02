// The least time one exchange can take on a paced line when the library
// keeps to its prescribed waits: the wire time of every byte the call waits
// for, plus each 50 ms gathering pause the reception must take, plus, in
// overlapped mode, the quiet that settles the frame end, plus, in plain
// mode, the 200 ms read time-outs of the stale-input read and of the
// gathering reads (each asks for more bytes than a short reply holds).
#pragma once

#include <cstddef>

namespace quarn::bench {

struct LineTiming {
    double msPerByte;        // wire time of one character
    bool plainMode;          // port 3 and above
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

// Reply frame of a command that carries only its echo and status byte: STX,
// two payload bytes, ETX, BCC.
constexpr std::size_t kStatusOnlyReplyFrame = 5;

// Whether the reception must wait the settle quiet behind a reply frame:
// behind a query's, whose payload goes to the caller, so that a cut frame
// cannot hand over part of it; behind a command's only when it holds more or
// less than the echo and the status byte, the two bytes a command reads.
inline bool settlesReply(bool query, std::size_t replyFrameLength) {
    return query || replyFrameLength != kStatusOnlyReplyFrame;
}

// Milliseconds per character at `baud` with `bitsPerCharacter` on the wire.
inline double msPerByte(unsigned baud, unsigned bitsPerCharacter) {
    return 1000.0 * bitsPerCharacter / baud;
}

// Floor of one exchange: a command frame of `frameLength` bytes, the answer
// byte, and a reply frame of `replyFrameLength` bytes (STX to BCC). The
// host's closing ACK is handed to the port, not waited for, so it is not
// counted; `leadingBytes` are host bytes still ahead of the frame on the
// wire when the call starts (the previous exchange's ACK in a sequence).
double exchangeFloorMs(const LineTiming& line, std::size_t frameLength, std::size_t replyFrameLength,
                       std::size_t leadingBytes = 0);

}  // namespace quarn::bench
