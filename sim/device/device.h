// The device's side of the wire protocol, from bytes in to bytes out. It
// parses command frames, answers ACK/NAK/DLE and a reply frame, keeps what it
// was sent, and can be told to misbehave. It knows nothing of time or ports:
// its answers come as timed chunks, which the runner that carries it (the
// recording stand-in, a pty, a tty) puts on its line.
//
// A command frame ends where a piece of input ends one byte behind an ETX
// (see decode/frame_scanner.h): feed each host write, or each read of the
// line, as one piece. A frame with a wrong BCC is answered with NAK. A good
// frame is answered with ACK and a reply frame: the echo of its code, the
// status byte and, for the data queries, data. A NAK from the host after a
// reply frame has the same reply sent again; its ACK, or a new frame, ends
// the reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "decode/commands.h"
#include "decode/frame_scanner.h"
#include "device/responder.h"

namespace quarn::sim {

// Misbehaviours; any may be combined. Counters count down as they are used.
// For a frame the first that applies decides: silent, garbage, dle, nakNext;
// a frame with a wrong BCC gets NAK unless silent or garbage is set.
struct Behaviour {
    int nakNext = 0;                  // answer NAK to the next k good command frames
    bool dle = false;                 // answer DLE to every good frame
    bool noise = false;               // a noise byte before each answer byte and each reply frame
    int badBccNext = 0;               // the next k reply frames sent (resends too) carry a wrong BCC
    std::size_t splitEvery = 0;       // send reply frames in pieces of this many bytes...
    std::uint32_t splitGapMs = 0;     // ...with this gap between pieces
    std::uint32_t baud = 0;           // space every byte as a line of this speed would, 10 bits a byte (0: no pacing)
    std::uint32_t thinkMs = 0;        // wait before the answer byte to a frame
    std::uint32_t replyDelayMs = 0;   // wait between ACK and the reply frame
    bool silent = false;              // answer nothing at all
    bool ackOnly = false;             // answer ACK and send no reply frame
    bool emptyPayload = false;        // reply with an empty payload (02 03 03)
    std::size_t overlongReply = 0;    // reply payload of this many bytes: echo, status, filler (0: off)
    bool overlongWithoutEnd = false;  // ...and leave off its ETX and BCC: a stream that never ends a frame
    std::size_t garbage = 0;          // answer each frame with this many pseudo-random bytes instead
    std::uint32_t garbageSeed = 1;
    int replyStatus = -1;            // status byte of the replies instead of the state's (-1: the state's)
    std::size_t flood = 0;           // this many pseudo-random bytes kFloodDelayMs behind each reply frame
    std::uint32_t printDelayMs = 0;  // wait between ACK and the reply frame of the print commands
    bool echo = false;               // the line sends every host byte back, in front of the device's answer
    std::vector<std::uint8_t> lead;  // these bytes kLeadGapMs before each answer byte
    std::size_t pauseAfter = 0;      // pause the reply frame behind this many of its bytes...
    std::uint32_t pauseMs = 0;       // ...for this long (0 bytes: no pause)
    int statusAfterPrints = -1;      // once this many cards are printed, the status byte becomes...
    std::uint8_t laterStatus = 0;    // ...this one (a stand-in for "out of cards")
};

// How long behind a reply frame a flood (Behaviour::flood) starts: longer
// than a host's reception takes to end behind a whole frame in either mode.
constexpr std::uint32_t kFloodDelayMs = 300;
// How long the bytes of Behaviour::lead come before the answer byte: noise
// a few milliseconds ahead of it.
constexpr std::uint32_t kLeadGapMs = 3;

// What happened on the line, as the device saw it.
struct Counters {
    int goodFrames = 0;  // command frames with a right BCC
    int badFrames = 0;   // command frames with a wrong BCC, or without a code
    int overflows = 0;   // host input that grew past kMaxCommandFrame without ending
    int acksSent = 0;
    int naksSent = 0;
    int dlesSent = 0;
    int replyFrames = 0;  // reply frames sent, resends included
    int hostAcks = 0;
    int hostNaks = 0;
    int strayBytes = 0;  // host bytes outside frames other than ACK/NAK/DLE
};

struct TrackWrite {
    std::uint8_t code;
    int track;
};

// What the device keeps of the current card and the commands it was sent.
// Only frames that were accepted (answered with ACK) change it, except
// `frames` and `counters`. Tests may set the fields marked "set by tests".
struct State {
    std::uint8_t statusByte = 0x00;            // status in every reply; set by tests
    std::string romVersion = "QSIM-ROM 1.00";  // the RequestROMStatus data; set by tests
    // Data for a code's reply, in place of the built-in data; set by tests.
    std::map<std::uint8_t, std::vector<std::uint8_t>> replyData;
    TrackCodes trackCodes;  // codes declared as track codes; set by tests

    std::uint32_t transportCount = 0;  // commands that moved a card
    std::uint32_t printCount = 0;      // commands that printed
    // The texts of each printed card, in print order: the card's text items
    // joined by '|', so that a test can count the prints of each card.
    std::vector<std::string> printedCards;
    bool cardInside = false;
    int resets = 0;
    int cleanings = 0;
    std::vector<std::vector<std::uint8_t>> frames;                   // every good command frame's body (code + params)
    std::vector<std::string> printItems;                             // "A" and "B" frames' parameters, as sent
    std::vector<std::uint8_t> printItemCodes;                        // the code of each print item, 0x41 or 0x42
    std::map<std::uint8_t, std::vector<std::uint8_t>> trackBuffers;  // by command code
    std::vector<TrackWrite> trackWrites;
    std::vector<std::vector<std::uint8_t>> externalChars;   // "D" and "E" parameter bytes
    std::vector<std::uint8_t> externalCharCodes;            // the code of each, 0x44 or 0x45
    std::vector<std::vector<std::uint8_t>> barData;         // "N" parameter bytes
    std::vector<std::vector<std::uint8_t>> imageLines;      // "C" parameter bytes
    std::vector<std::vector<std::uint8_t>> expandedImages;  // "M" parameter bytes
    std::string ledPattern;                                 // the last LEDBuzzerControl pattern
    int clearButton = -1;                                   // the last ClrBtnEnableOrDisable flag value
    std::vector<std::uint8_t> communicationSetting;         // the last two setting bytes
    std::vector<std::uint8_t> variousSetting;
    Counters counters;
};

// The longest command frame body taken (the largest frame the library
// builds is 1048 bytes); longer input is dropped.
constexpr std::size_t kMaxCommandFrame = 2048;
// Sent before answers when Behaviour::noise is set; hosts drop it.
constexpr std::uint8_t kNoiseByte = 0xFF;

class Device : public Responder {
public:
    Device();

    // Feeds bytes that came from the host; returns what the device sends in
    // answer, in order. Bytes may arrive in any pieces; a frame ends with a
    // piece (see above).
    std::vector<Chunk> receive(const std::uint8_t* data, std::size_t length) override;

    Behaviour& behaviour() { return behaviour_; }
    State& state() { return state_; }
    const State& state() const { return state_; }

    // Called with each printed card's texts (as `State::printedCards` holds
    // them) as it is printed.
    void onPrint(std::function<void(const std::string&)> hook) { onPrint_ = std::move(hook); }

    // Name of a command code ("CardFrontSide"), or "" for an unknown one.
    static std::string commandName(std::uint8_t code);

private:
    // Does what a good frame, classified as `command`, asks and returns the
    // reply payload: echo, status, data.
    std::vector<std::uint8_t> perform(Command command, const std::vector<std::uint8_t>& body);
    // Changes the state as the command asks; returns its reply's built-in data.
    std::vector<std::uint8_t> carryOut(Command command, std::uint8_t code, const std::vector<std::uint8_t>& params);
    void printCard();
    std::vector<std::uint8_t> replyPayload(std::uint8_t code, const std::vector<std::uint8_t>& data) const;

    class Answer;
    void onFrame(const LineEvent& frame, Answer& answer);
    // Counts the frame and keeps a good one's body; true for a good one.
    bool recordFrame(const LineEvent& frame);
    // The byte that refuses the frame (NAK, DLE), counted, or none when the
    // frame is to be carried out.
    std::optional<std::uint8_t> takeRefusal(bool good);
    void acceptFrame(const std::vector<std::uint8_t>& body, Answer& answer);
    // An answer byte, behind the lead or noise the line is told to send.
    void answerByte(Answer& answer, std::uint8_t byte);
    void sendReply(Answer& answer, std::uint32_t gapMs);
    std::vector<std::uint8_t> replyFrame();
    std::vector<std::uint8_t> garbageBytes(std::size_t count);
    std::uint8_t nextGarbage();

    Behaviour behaviour_;
    State state_;
    FrameScanner scanner_{kMaxCommandFrame};
    // The payload of the last reply, which a NAK from the host asks for again
    // until its ACK or the next frame.
    std::vector<std::uint8_t> replyPayload_;
    bool replyOpen_ = false;
    std::uint32_t garbageState_ = 0;
    std::function<void(const std::string&)> onPrint_;
};

}  // namespace quarn::sim
