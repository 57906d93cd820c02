#include "link/exchange.h"

#include <cstring>

#include "link/frame.h"
#include "link/result_codes.h"
#include "port/com_port.h"

namespace quarn {

namespace {

bool portUsable(ComPort& port) {
    os::DWORD errors = 0;
    os::COMSTAT stat{};
    return os::ClearCommError(port.hComm, &errors, &stat) != 0;
}

}  // namespace

std::int32_t sendControlByte(ComPort& port, std::uint8_t byte) {
    if (!portUsable(port)) return LINK_ERR_PORT;
    return WritePort(port, &byte, 1) ? LINK_DONE : LINK_ERR_PORT;
}

std::int32_t exchange(ComPort& port, const std::uint8_t* frame, std::size_t frameLength, std::int32_t timeout,
                      std::uint8_t* reply, std::size_t replyCapacity) {
    std::uint8_t scratch[kScratchAreaSize];
    const std::uint32_t start = Tick();
    int nakCount = 0;

    for (;;) {
        if (!portUsable(port)) return LINK_ERR_PORT;
        ReadPort(port, scratch, static_cast<std::uint32_t>(kScratchAreaSize));  // stale input, dropped
        if (!WritePort(port, frame, static_cast<std::uint32_t>(frameLength))) return LINK_ERR_PORT;

        std::uint8_t answer = 0;
        for (;;) {
            const std::uint32_t left = timeLeft(start, Tick(), timeout);
            if (left == 0) return LINK_ERR_TIMEOUT;
            if (ReadPortWithin(port, &answer, 1, left) != 1) continue;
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
        if (copied != 0) std::memcpy(reply, scratch, copied);
        const std::int32_t sent = sendControlByte(port, ACK);
        if (sent != LINK_DONE) return sent;
        return static_cast<std::int32_t>(copied);
    }
}

}  // namespace quarn
