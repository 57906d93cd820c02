// The device's side of the wire protocol, from bytes in to bytes out. It
// parses command frames, answers ACK/NAK/DLE and a reply frame, keeps what it
// was sent, and can be told to misbehave. It knows nothing of time or ports:
// its answers come as timed chunks, which the runner that carries it (the
// recording stand-in, a pty, a tty) puts on its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quarn::sim {

// A piece of the device's output, sent `delayMs` after the previous piece
// (or after the input that caused it).
struct Chunk {
    std::uint32_t delayMs = 0;
    std::vector<std::uint8_t> bytes;
};

// Misbehaviours; any may be combined. Counters count down as they are used.
struct Behaviour {
    int nakNext = 0;            // answer NAK to the next k command frames
    bool dle = false;           // answer DLE to every frame
    bool noise = false;         // one noise byte before each answer byte
    int badBccNext = 0;         // the next k reply frames carry a wrong BCC
    std::size_t splitEvery = 0; // send reply frames in pieces of this many bytes...
    std::uint32_t splitGapMs = 0;  // ...with this gap between pieces
    std::uint32_t baud = 0;     // pace every byte as a line of this speed would (0: no pacing)
    std::uint32_t thinkMs = 0;  // wait before answering a frame
    bool silent = false;        // answer nothing at all
    bool emptyPayload = false;  // reply with an empty payload (02 03 03)
};

// What the device keeps of the current card and the commands it was sent.
struct State {
    std::uint8_t statusByte = 0x00;           // status in every reply
    std::uint32_t transportCount = 0;
    std::uint32_t printCount = 0;
    std::vector<std::vector<std::uint8_t>> frames;  // every good command frame's body (code + params)
    std::vector<std::string> printItems;       // "A" and "B" frames' parameters, as sent
    std::map<int, std::vector<std::uint8_t>> trackBuffers;  // by command code
    std::vector<std::vector<std::uint8_t>> externalChars;   // "D" and "E" parameter bytes
    std::vector<std::vector<std::uint8_t>> barData;         // "N" parameter bytes
    std::vector<std::vector<std::uint8_t>> imageLines;      // "C" parameter bytes
    std::vector<std::vector<std::uint8_t>> expandedImages;  // "M" parameter bytes
};

class Device {
public:
    Device();

    // Feeds bytes that came from the host; returns what the device sends in
    // answer, in order. Bytes may arrive in any pieces.
    std::vector<Chunk> receive(const std::uint8_t* data, std::size_t length);

    Behaviour& behaviour() { return behaviour_; }
    State& state() { return state_; }
    const State& state() const { return state_; }

    // Name of a command code ("CardFrontSide"), or "" for an unknown one.
    static std::string commandName(std::uint8_t code);

private:
    Behaviour behaviour_;
    State state_;
    std::vector<std::uint8_t> pending_;  // host bytes not yet forming a frame
};

}  // namespace quarn::sim
