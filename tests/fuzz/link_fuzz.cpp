// libFuzzer target: arbitrary device bytes, in arbitrary pieces and at
// arbitrary times, fed to the reply reception or to the whole exchange over
// the recording line. Areas are allocated at their exact size so that the
// address sanitizer sees any write past them; results and what the host sent
// are checked against the protocol's bounds.
//
// Input layout (every field optional; missing bytes read as 0):
//   0      flags: bit 0 plain mode (COM3, else COM1); bit 1 the exchange
//          (else the reception alone); bits 2-5 tick step - 1
//   1, 2   timeout: (b1 | b2 << 8) % 1600 - 50 ms
//   3      reply capacity / 2 for the exchange (0 to 510 bytes)
//   4..7   virtual start tick, little-endian (reaches the wrap-around)
//   then   answers, one per host write (the reception takes them all in a
//          row): pieces of [header][length][bytes]; header bits 0-6 the
//          delay behind the previous piece in 5 ms units, bit 7 the last
//          piece of its answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "link/exchange.h"
#include "link/frame.h"
#include "link/reception.h"
#include "link/result_codes.h"
#include "port/com_port.h"
#include "platform/platform_recording.h"

namespace {

using namespace quarn;

struct Piece {
    std::uint32_t delayMs;
    std::vector<std::uint8_t> bytes;
};
using Answer = std::vector<Piece>;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool done() const { return at_ >= size_; }
    std::vector<std::uint8_t> bytes(std::size_t n) {
        const std::size_t take = n < size_ - at_ ? n : size_ - at_;
        std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + take);
        at_ += take;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::deque<Answer> readAnswers(Input& in) {
    std::deque<Answer> answers;
    Answer current;
    while (!in.done()) {
        const std::uint8_t header = in.byte();
        const std::size_t length = in.byte();
        current.push_back(Piece{(header & 0x7Fu) * 5u, in.bytes(length)});
        if (header & 0x80) {
            answers.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) answers.push_back(std::move(current));
    return answers;
}

std::uint32_t schedule(std::uint32_t at, const Answer& answer) {
    for (const Piece& piece : answer) {
        at += piece.delayMs;
        recording::deviceSendsAt(at, piece.bytes);
    }
    return at;
}

[[noreturn]] void fault(const char* what, long value) {
    std::fprintf(stderr, "link fuzz: %s (%ld)\n", what, value);
    std::abort();
}

void fuzzReception(std::deque<Answer>& answers, std::int32_t timeout, ReplyUse use) {
    std::uint32_t at = recording::now();
    for (const Answer& a : answers) at = schedule(at, a);
    auto payload = std::make_unique<std::uint8_t[]>(kMaxReplyPayload);
    const std::int32_t got = receiveReply(globalPort(), payload.get(), timeout, use);
    if (got < kReceiveBadFrame || got > static_cast<std::int32_t>(kMaxReplyPayload)) fault("reception result", got);
}

void fuzzExchange(std::deque<Answer>& answers, std::int32_t timeout, std::size_t capacity, ReplyUse use) {
    recording::setDevice([&answers](const std::uint8_t*, std::size_t) {
        if (answers.empty()) return;
        schedule(recording::now(), answers.front());
        answers.pop_front();
    });
    static const std::uint8_t frame[] = {STX, 0x53, ETX, 0x50};
    // Exactly the capacity: one byte more written is a sanitizer report.
    auto reply = std::make_unique<std::uint8_t[]>(capacity);
    const std::int32_t result = exchange(globalPort(), frame, sizeof frame, timeout, reply.get(), capacity, use);

    const bool code = result == LINK_DONE || (result >= LINK_ERR_PORT && result <= LINK_ERR_DLE);
    const bool length = result >= 0 && static_cast<std::size_t>(result) <= capacity && result <= 510;
    if (!code && !length) fault("exchange result", result);

    long frames = 0, naks = 0, acks = 0;
    for (const auto& write : recording::hostWrites()) {
        if (write.size() == sizeof frame)
            ++frames;
        else if (write.size() == 1 && write[0] == NAK)
            ++naks;
        else if (write.size() == 1 && write[0] == ACK)
            ++acks;
        else
            fault("unexpected host write of length", static_cast<long>(write.size()));
    }
    if (frames < 1 || frames > kMaxSendings) fault("frame sendings", frames);
    if (naks > kMaxBadReplies) fault("NAKs sent", naks);
    if (acks > 1) fault("ACKs sent", acks);
    if (length && result > 0 && acks != 1) fault("payload handed over without ACK", acks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t flags = in.byte();
    const bool plain = flags & 1;
    const bool wholeExchange = flags & 2;
    const std::uint32_t step = ((flags >> 2) & 0x0F) + 1;
    const ReplyUse use = (flags & 0x40) != 0 ? ReplyUse::StatusOnly : ReplyUse::Payload;
    const std::uint32_t rawTimeout = in.byte() | (static_cast<std::uint32_t>(in.byte()) << 8);
    const std::int32_t timeout = static_cast<std::int32_t>(rawTimeout % 1600) - 50;
    const std::size_t capacity = static_cast<std::size_t>(in.byte()) * 2;
    std::uint32_t startTick = 0;
    for (int i = 0; i < 4; ++i) startTick |= static_cast<std::uint32_t>(in.byte()) << (8 * i);

    recording::reset(startTick);
    recording::keepCalls(false);
    globalPort() = ComPort();
    if (openCom(globalPort(), plain ? 3 : 1, 8, 0, 2, 9600) != 0) fault("open failed", 0);
    recording::setTickStep(step);

    std::deque<Answer> answers = readAnswers(in);
    const std::uint32_t start = recording::now();
    if (wholeExchange)
        fuzzExchange(answers, timeout, capacity, use);
    else
        fuzzReception(answers, timeout, use);

    // Every wait is bounded by the timeout: the answer byte once, and at most
    // five receptions, each possibly overshooting by a plain read and a pause.
    const std::int64_t bound = 6 * (static_cast<std::int64_t>(timeout < 0 ? 0 : timeout) + 300) + 64 * step;
    const std::uint32_t passed = recording::now() - start;
    if (passed > bound) fault("virtual time passed", static_cast<long>(passed));

    recording::setDevice(nullptr);
    closeCom(globalPort(), plain ? 3 : 1);
    return 0;
}
