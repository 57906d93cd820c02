#include "trace/exchange_end.h"

#include "QuarnDll.h"
#include "link/frame.h"

namespace quarnctl {

namespace {

// Five sendings answered NAK, or five bad replies answered NAK, end an
// exchange with LINK_ERR_RETRY.
constexpr int kNaksThatEnd = 5;

bool isControl(const quarn::sim::LineEvent& event, std::uint8_t byte) {
    return event.kind == quarn::sim::LineEvent::Kind::Control && event.bytes[0] == byte;
}

}  // namespace

LastByte lastByteOf(const ExportEntry& entry, const Outcome& outcome) {
    if (entry.port == PortUse::None || entry.shape == Shape::Open || entry.shape == Shape::Close) return LastByte::None;
    switch (outcome.result) {
        case QUARN_LINK_DONE: return LastByte::DeviceReply;
        case QUARN_LINK_ERR_DLE: return LastByte::DeviceDle;
        case QUARN_LINK_ERR_RETRY: return LastByte::Nak;
        case QUARN_LINK_ERR_TIMEOUT:
        case QUARN_LINK_ERR_PORT: return LastByte::Unknown;
        case QUARN_CMD_ERR_REPLY: return LastByte::HostAck;  // the reply was acknowledged, then refused
        default: break;
    }
    // The other codes refuse an argument before anything is sent; PImg's -1
    // may come before or after its exchanges.
    if (outcome.result > QUARN_CMD_ERR_REPLY) return LastByte::None;
    return outcome.result < 0 ? LastByte::Unknown : LastByte::HostAck;
}

void ExchangeWatch::hostBytes(const std::uint8_t* data, std::size_t length) {
    for (const quarn::sim::LineEvent& event : host_.feed(data, length)) {
        const bool ack = isControl(event, quarn::ACK), nak = isControl(event, quarn::NAK);
        hostAcks_ += ack;
        hostNaks_ += nak;
        if (ack || nak) answerDue_ = false;
    }
}

void ExchangeWatch::deviceBytes(const std::uint8_t* data, std::size_t length) {
    for (const quarn::sim::LineEvent& event : device_.feed(data, length)) {
        deviceNaks_ += isControl(event, quarn::NAK);
        deviceDles_ += isControl(event, quarn::DLE);
        if (event.kind != quarn::sim::LineEvent::Kind::Frame) continue;
        const bool empty = event.bytes.empty() && event.checkOk();
        emptyReplies_ += empty;
        // Every reply but an empty good one gets the host's ACK or NAK.
        answerDue_ = !empty;
    }
}

bool ExchangeWatch::seen(LastByte last) const {
    switch (last) {
        case LastByte::None: return true;
        case LastByte::HostAck: return hostAcks_ > 0 && !answerDue_;
        case LastByte::DeviceReply: return emptyReplies_ > 0;
        case LastByte::DeviceDle: return deviceDles_ > 0;
        case LastByte::Nak: return hostNaks_ >= kNaksThatEnd || deviceNaks_ >= kNaksThatEnd;
        case LastByte::Unknown: return false;
    }
    return false;
}

void ExchangeWatch::reset() {
    hostAcks_ = hostNaks_ = deviceNaks_ = deviceDles_ = emptyReplies_ = 0;
    answerDue_ = false;
}

}  // namespace quarnctl
