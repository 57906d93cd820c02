/*
 * Plays the device: takes the host's bytes, acts on the commands in them and returns the answer as
 * timed chunks. receive splits the input with the scanner and passes each frame to onFrame, which
 * records it, then stays silent, sends garbage, refuses it or accepts it. An accepted frame
 * changes state_ through perform before its ACK and reply are laid out, so the reply shows the
 * state after the command. All answers to one input go through a single Answer, which keeps their
 * order and spacing. The last reply's payload is kept, so that a NAK from the host can have it
 * sent again until an ACK or a new frame closes it.
 */
#include "device/device.h"

#include <cstdio>
#include <optional>

#include "decode/fields.h"
#include "link/frame.h"

namespace quarn::sim {

namespace {

// The commands that print a card.
bool isPrint(Command command) {
    // These are the commands that carryOut sends to printCard; here they decide which delay the
    // reply gets, so the two lists must agree.
    return command == Command::ErasePrintDischarge310 || command == Command::ErasePrintDischarge300 ||
           command == Command::PrintDischarge;
}

}  // namespace

// Lays the answer to one piece of input out in time: segments of bytes, each
// starting a gap after the previous one ended, with every byte spaced as the
// line's speed demands, turned into chunks of whole milliseconds.
class Device::Answer {
public:
    explicit Answer(std::uint32_t baud) : baud_(baud) {}

    void add(std::uint32_t gapMs, const std::vector<std::uint8_t>& bytes) {
        // Gaps add up over the whole answer, in microseconds, so each is counted from the end of
        // what came before, not from the start of the input.
        gapsUs_ += static_cast<std::uint64_t>(gapMs) * 1000;
        if (baud_ == 0) {
            // Without pacing a segment stays one chunk, due as soon as its gap has passed.
            emit(gapsUs_ / 1000, bytes.data(), bytes.size());
            return;
        }
        // A byte has arrived once its ten bits have passed. Times come from
        // the gaps and the count of bytes so far, so that rounding never adds up.
        std::size_t first = 0;
        std::uint64_t firstMs = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // At 115200 baud a byte takes about 86.8 us: bytes 1 to 11 fall in millisecond 0 and
            // bytes 12 to 23 in millisecond 1, so each group becomes one chunk. At 9600 each byte
            // gets its own, mostly 1 ms apart, but byte 24 arrives at 25 ms after byte 23 at 23
            // ms, which makes up the rounding.
            const std::uint64_t ms = arrivalUs(++bytesSent_) / 1000;
            if (i == 0) {
                firstMs = ms;
            } else if (ms != firstMs) {
                emit(firstMs, bytes.data() + first, i - first);
                first = i;
                firstMs = ms;
            }
        }
        // Sends the last group, which no later byte closed. An empty segment sends nothing, but
        // its gap still delays the next one.
        if (!bytes.empty()) emit(firstMs, bytes.data() + first, bytes.size() - first);
    }

    std::vector<Chunk> take() { return std::move(chunks_); }

private:
    std::uint64_t arrivalUs(std::uint64_t count) const { return gapsUs_ + count * 10ull * 1000000ull / baud_; }

    void emit(std::uint64_t atMs, const std::uint8_t* bytes, std::size_t length) {
        if (length == 0) return;
        // A chunk's delay counts from the chunk before, while atMs counts from the input. atMs
        // never goes back, as gaps and byte count only grow, so the difference cannot wrap.
        chunks_.push_back(
            {static_cast<std::uint32_t>(atMs - lastMs_), std::vector<std::uint8_t>(bytes, bytes + length)});
        lastMs_ = atMs;
    }

    std::uint32_t baud_;
    std::uint64_t gapsUs_ = 0;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t lastMs_ = 0;
    std::vector<Chunk> chunks_;
};

Device::Device() = default;

std::string Device::commandName(std::uint8_t code) { return codeName(code); }

std::vector<Chunk> Device::receive(const std::uint8_t* data, std::size_t length) {
    // One Answer for the whole input: if it holds two frames, the second answer is timed from the
    // end of the first.
    Answer answer(behaviour_.baud);
    // The echo goes in first, so it precedes every answer and, with pacing, takes up line time. It
    // is sent even when the device is silent.
    if (behaviour_.echo) answer.add(0, std::vector<std::uint8_t>(data, data + length));
    Counters& counters = state_.counters;
    for (const LineEvent& event : scanner_.feed(data, length)) {
        switch (event.kind) {
            case LineEvent::Kind::Control:
                if (event.bytes[0] == ACK) {
                    ++counters.hostAcks;
                    // Once the host has acknowledged the reply, a later NAK is counted but brings
                    // nothing back.
                    replyOpen_ = false;
                } else if (event.bytes[0] == NAK) {
                    ++counters.hostNaks;
                    // The reply stays open, so each further NAK sends it again. The frame is built
                    // anew from the kept payload, so a wrong BCC used up by the first sending can
                    // be right in the next.
                    if (replyOpen_ && !behaviour_.silent) sendReply(answer, 0);
                } else {
                    ++counters.strayBytes;
                }
                break;
            case LineEvent::Kind::Stray: counters.strayBytes += static_cast<int>(event.bytes.size()); break;
            case LineEvent::Kind::Overflow: ++counters.overflows; break;
            case LineEvent::Kind::Frame: onFrame(event, answer); break;
        }
    }
    return answer.take();
}

void Device::onFrame(const LineEvent& frame, Answer& answer) {
    // Any new frame closes the last reply, even one that is then refused, so a NAK after it does
    // not bring back an old answer.
    replyOpen_ = false;
    const bool good = recordFrame(frame);
    // A silent device still records the frame, but does not carry out its command.
    if (behaviour_.silent) return;
    // Garbage takes the place of the whole answer. It leaves before takeRefusal, so nakNext is not
    // used up, and the command is not carried out.
    if (behaviour_.garbage > 0) {
        answer.add(behaviour_.thinkMs, garbageBytes(behaviour_.garbage));
        return;
    }
    if (const std::optional<std::uint8_t> refusal = takeRefusal(good)) {
        answerByte(answer, *refusal);
        return;
    }
    acceptFrame(frame.bytes, answer);
}

bool Device::recordFrame(const LineEvent& frame) {
    Counters& counters = state_.counters;
    // A frame with a right check but no body counts as bad, which lets acceptFrame and perform
    // read body[0] unasked.
    const bool good = frame.checkOk() && !frame.bytes.empty();
    if (good) {
        ++counters.goodFrames;
        state_.frames.push_back(frame.bytes);
    } else {
        ++counters.badFrames;
    }
    return good;
}

// Gives the byte to refuse the frame with, or nothing to accept it. A bad frame gets its NAK
// without using up nakNext, and while dle is set nakNext does not count down either.
std::optional<std::uint8_t> Device::takeRefusal(bool good) {
    Counters& counters = state_.counters;
    if (!good) {
        ++counters.naksSent;
        return NAK;
    }
    if (behaviour_.dle) {
        ++counters.dlesSent;
        return DLE;
    }
    if (behaviour_.nakNext > 0) {
        --behaviour_.nakNext;
        ++counters.naksSent;
        return NAK;
    }
    return std::nullopt;
}

void Device::acceptFrame(const std::vector<std::uint8_t>& body, Answer& answer) {
    const Command command = classify(body[0], body.data() + 1, body.size() - 1, state_.trackCodes);
    // Comes before the answer so that the payload holds the new state: the reply to a print can
    // already carry the status which that print brought on.
    replyPayload_ = perform(command, body);
    ++state_.counters.acksSent;
    answerByte(answer, ACK);
    // replyOpen_ is still false here, so a NAK from the host does not bring out the reply that was
    // held back.
    if (behaviour_.ackOnly) return;
    replyOpen_ = true;
    const bool print = isPrint(command);
    // A print waits printDelayMs; with that at 0 it waits replyDelayMs like the other commands.
    sendReply(answer, print && behaviour_.printDelayMs > 0 ? behaviour_.printDelayMs : behaviour_.replyDelayMs);
}

void Device::answerByte(Answer& answer, std::uint8_t byte) {
    // A lead takes precedence over noise. thinkMs is spent once, before the first extra byte, and
    // the answer byte follows after kLeadGapMs.
    if (!behaviour_.lead.empty()) {
        answer.add(behaviour_.thinkMs, behaviour_.lead);
        answer.add(kLeadGapMs, {byte});
    } else if (behaviour_.noise) {
        answer.add(behaviour_.thinkMs, {kNoiseByte, byte});
    } else {
        answer.add(behaviour_.thinkMs, {byte});
    }
}

void Device::sendReply(Answer& answer, std::uint32_t gapMs) {
    // Counts every sending, so a reply repeated after a NAK counts again.
    ++state_.counters.replyFrames;
    const std::vector<std::uint8_t> frame = replyFrame();
    if (behaviour_.noise) {
        answer.add(gapMs, {kNoiseByte});
        // The noise byte has used up the gap, so the frame follows it directly.
        gapMs = 0;
    }
    const std::size_t piece = behaviour_.splitEvery;
    const std::size_t pause = behaviour_.pauseAfter;
    // Splitting takes precedence over a pause. The pause must fall inside the frame, or the second
    // part would be empty.
    if (piece == 0 && pause > 0 && pause < frame.size()) {
        const auto at = frame.begin() + static_cast<std::ptrdiff_t>(pause);
        answer.add(gapMs, std::vector<std::uint8_t>(frame.begin(), at));
        answer.add(behaviour_.pauseMs, std::vector<std::uint8_t>(at, frame.end()));
    } else if (piece == 0) {
        answer.add(gapMs, frame);
    } else {
        // A frame of 6 bytes with splitEvery 4 goes out as 4 bytes after gapMs and 2 more after
        // splitGapMs; the last piece takes what is left.
        for (std::size_t at = 0; at < frame.size(); at += piece) {
            const std::size_t end = at + piece < frame.size() ? at + piece : frame.size();
            answer.add(at == 0 ? gapMs : behaviour_.splitGapMs,
                       std::vector<std::uint8_t>(frame.begin() + static_cast<std::ptrdiff_t>(at),
                                                 frame.begin() + static_cast<std::ptrdiff_t>(end)));
        }
    }
    if (behaviour_.flood > 0) answer.add(kFloodDelayMs, garbageBytes(behaviour_.flood));
}

std::vector<std::uint8_t> Device::replyFrame() {
    std::vector<std::uint8_t> frame;
    // Room for STX, ETX and the BCC around the payload.
    frame.reserve(replyPayload_.size() + 3);
    frame.push_back(STX);
    frame.insert(frame.end(), replyPayload_.begin(), replyPayload_.end());
    // Leaves the frame open, with no ETX or BCC; badBccNext is not used up by it.
    if (behaviour_.overlongReply > 0 && behaviour_.overlongWithoutEnd) return frame;
    frame.push_back(ETX);
    // The check covers the payload and ETX but not STX. With an empty payload it covers ETX alone,
    // which gives 02 03 03.
    std::uint8_t check = blockCheck(frame.data() + 1, frame.size() - 1);
    if (behaviour_.badBccNext > 0) {
        --behaviour_.badBccNext;
        // Flips every bit, so the result differs from the right check whatever that is.
        check ^= 0xFF;
    }
    frame.push_back(check);
    return frame;
}

std::vector<std::uint8_t> Device::garbageBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = nextGarbage();
    return bytes;
}

// The seed is read only while the state is zero, so changing it later does not restart the
// sequence. Zero would stay zero under the shifts below, hence the 1 for a seed of 0.
std::uint8_t Device::nextGarbage() {
    // xorshift32: cheap, and the same seed gives the same bytes.
    if (garbageState_ == 0) garbageState_ = behaviour_.garbageSeed != 0 ? behaviour_.garbageSeed : 1;
    // The order and sizes of the three shifts fix the sequence; changing any of them gives other
    // bytes for the same seed.
    garbageState_ ^= garbageState_ << 13;
    garbageState_ ^= garbageState_ >> 17;
    garbageState_ ^= garbageState_ << 5;
    return static_cast<std::uint8_t>(garbageState_ >> 24);
}

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> counterData(std::uint32_t value) {
    char digits[16];
    // Pads to eight digits: 42 gives "00000042". A larger count keeps all its digits, up to ten,
    // which the buffer holds.
    std::snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(value));
    return bytesOf(digits);
}

// The card's text items joined by '|'.
std::string cardTexts(const State& s) {
    std::string texts;
    for (std::size_t i = 0; i < s.printItems.size(); ++i) {
        // printItems holds "A" and "B" parameters together; printItemCodes, with the same index,
        // tells them apart, and 0x41 is "A".
        if (s.printItemCodes[i] != 0x41) continue;
        const std::string& item = s.printItems[i];
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(item.data());
        const std::optional<PlacementFields> fields = placementFields(bytes, item.size());
        // An item whose fields cannot be read is left out and does not stop the print.
        if (!fields) continue;
        if (!texts.empty()) texts += '|';
        // The last field is the text, taken by its offset and length within the item. Two items
        // with HI and YOU give "HI|YOU".
        texts.append(item, fields->last.at, fields->last.length);
    }
    return texts;
}

void clearPrintData(State& s) {
    s.printItems.clear();
    // Must be emptied together with printItems, since cardTexts pairs the two by index.
    s.printItemCodes.clear();
    s.imageLines.clear();
    s.expandedImages.clear();
}

void clearBuffers(State& s) {
    // Clears what the smaller clear does, then bar data and track buffers. External characters are
    // kept by both.
    clearPrintData(s);
    s.barData.clear();
    s.trackBuffers.clear();
}

// A command that moves the card in or out.
void moveCard(State& s, bool inside) {
    // Counts every such command, even if the card was already where it is sent.
    ++s.transportCount;
    s.cardInside = inside;
}

// Card position, then error, supply and cover indications.
std::vector<std::uint8_t> statusData(const State& s) {
    // ASCII digits, not numbers; only the first follows the state.
    return {static_cast<std::uint8_t>(s.cardInside ? '1' : '0'), '0', '0', '0'};
}

void addPrintItem(State& s, std::uint8_t code, const std::vector<std::uint8_t>& params) {
    // The item and its code are added as a pair, to keep both lists the same length.
    s.printItems.emplace_back(params.begin(), params.end());
    s.printItemCodes.push_back(code);
}

void addExternalChar(State& s, std::uint8_t code, const std::vector<std::uint8_t>& params) {
    s.externalChars.push_back(params);
    s.externalCharCodes.push_back(code);
}

// The track a write-track names with its digit parameter.
int trackOf(const std::vector<std::uint8_t>& params) { return params.empty() ? 0 : params[0] - '0'; }

}  // namespace

std::vector<std::uint8_t> Device::perform(Command command, const std::vector<std::uint8_t>& body) {
    const std::uint8_t code = body[0];
    const std::vector<std::uint8_t> params(body.begin() + 1, body.end());
    // Carried out even when replyData has an entry for this code: that entry replaces only the
    // data sent back, not the command's effect or the status byte.
    std::vector<std::uint8_t> data = carryOut(command, code, params);
    const auto given = state_.replyData.find(code);
    if (given != state_.replyData.end()) data = given->second;
    return replyPayload(code, data);
}

std::vector<std::uint8_t> Device::carryOut(Command command, std::uint8_t code,
                                           const std::vector<std::uint8_t>& params) {
    State& s = state_;
    // Only the four requests return data. The other commands, and any not listed, end in the empty
    // return, so their reply is just the code and the status.
    switch (command) {
        case Command::ClrPrtExpBuf: clearPrintData(s); break;
        case Command::ClrBuf: clearBuffers(s); break;
        case Command::ErasePrintDischarge310:
        case Command::ErasePrintDischarge300:
        case Command::PrintDischarge: printCard(); break;
        case Command::EraseDischarge:
        case Command::DischargeCard:
        case Command::CancelInsertion: moveCard(s, false); break;
        case Command::CardFrontSide:
        case Command::CardRearSide:
        case Command::CancelRemoval: moveCard(s, true); break;
        case Command::LEDBuzzerControl: s.ledPattern.assign(params.begin(), params.end()); break;
        // The parameter is an ASCII digit, so 0x31 gives 1; -1 marks a command sent without one.
        case Command::ClrBtnEnableOrDisable: s.clearButton = params.empty() ? -1 : params[0] - 0x30; break;
        case Command::Cleaning: ++s.cleanings; break;
        case Command::ReSet: ++s.resets; break;
        case Command::CommunicationSetting: s.communicationSetting = params; break;
        case Command::VariousSetting: s.variousSetting = params; break;
        case Command::RequestStatus: return statusData(s);
        case Command::RequestROMStatus: return bytesOf(s.romVersion);
        case Command::RequestTransportCount: return counterData(s.transportCount);
        case Command::RequestPrintCount: return counterData(s.printCount);
        case Command::SettingPrintChar:
        // Both kinds share one list, which keeps the order in which they were sent.
        case Command::SettingInterImage: addPrintItem(s, code, params); break;
        case Command::SettingExternalImage: s.imageLines.push_back(params); break;
        case Command::SettingExternalImageExpand: s.expandedImages.push_back(params); break;
        case Command::SettingTwoByteExtnChar:
        case Command::SettingSingleByteExtnChar: addExternalChar(s, code, params); break;
        case Command::SettingBarData: s.barData.push_back(params); break;
        // A second write to the same buffer replaces the first, unlike the lists above, which
        // grow.
        case Command::SettingTrackBuf: s.trackBuffers[code] = params; break;
        case Command::WriteTrack: s.trackWrites.push_back({code, trackOf(params)}); break;
    }
    return {};
}

void Device::printCard() {
    State& s = state_;
    // A print also ends with the card outside, so it raises transportCount as well as printCount.
    moveCard(s, false);
    ++s.printCount;
    // The items are read but not cleared, so a second print without a clear command gives the same
    // texts.
    s.printedCards.push_back(cardTexts(s));
    // Called once the counts and the card's texts are in place, but before a status change due
    // with this print.
    if (onPrint_) onPrint_(s.printedCards.back());
    // A negative value turns this off, and is tested before the cast, which would make -1 a huge
    // count. With 3, the third print and every later one set the status.
    if (behaviour_.statusAfterPrints >= 0 && s.printCount >= static_cast<std::uint32_t>(behaviour_.statusAfterPrints))
        s.statusByte = behaviour_.laterStatus;
}

std::vector<std::uint8_t> Device::replyPayload(std::uint8_t code, const std::vector<std::uint8_t>& data) const {
    if (behaviour_.emptyPayload) return {};
    // A replyStatus of 0 or more overrides the kept status in each reply without changing it.
    const auto status = behaviour_.replyStatus >= 0 ? static_cast<std::uint8_t>(behaviour_.replyStatus)
                                                    : state_.statusByte;
    std::vector<std::uint8_t> payload{code, status};
    payload.insert(payload.end(), data.begin(), data.end());
    // Filler of letters: no ETX that could end the frame early.
    for (std::size_t i = payload.size(); i < behaviour_.overlongReply; ++i)
        payload.push_back(static_cast<std::uint8_t>('A' + i % 26));
    // overlongReply is the length of the whole payload, and letters go by position: with 6 and no
    // data, C, D, E and F follow the code and the status.
    return payload;
}

}  // namespace quarn::sim
