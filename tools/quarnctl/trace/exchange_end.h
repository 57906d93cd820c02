// The byte that ends a call's exchange, told by the call's outcome, and a
// watch on both directions of the line that sees it come. The trace of a
// call is complete once its last byte has been decoded, so the built-in
// simulator hands the trace over then instead of waiting for the line to
// stay quiet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exports/exports_table.h"
#include "decode/frame_scanner.h"

namespace quarnctl {

enum class LastByte {
    None,         // the call put nothing on the line: XorCheck, OpenCom, a refused argument
    HostAck,      // the host's ACK for the reply: every call that got a reply with a payload
    DeviceReply,  // the device's reply without a payload, which gets no answer (LINK_DONE)
    DeviceDle,    // the device's DLE (LINK_ERR_DLE)
    Nak,          // the fifth NAK of either side (LINK_ERR_RETRY)
    Unknown,      // the host gave up (a time-out, a port fault): no byte tells the end
};

LastByte lastByteOf(const ExportEntry& entry, const Outcome& outcome);

// Counts the bytes that may end an exchange, in both directions, since the
// last reset(). Not locked: its owner feeds and asks it under one lock.
class ExchangeWatch {
public:
    void hostBytes(const std::uint8_t* data, std::size_t length);
    void deviceBytes(const std::uint8_t* data, std::size_t length);
    // Whether `last` has come since the last reset(), and for the host's ACK
    // no reply since that awaits the host's answer. None has always come;
    // Unknown never does.
    bool seen(LastByte last) const;
    void reset();

private:
    quarn::sim::FrameScanner host_{kMaxFrame};
    quarn::sim::FrameScanner device_{kMaxFrame};
    static constexpr std::size_t kMaxFrame = 4096;
    int hostAcks_ = 0;
    int hostNaks_ = 0;
    int deviceNaks_ = 0;
    int deviceDles_ = 0;
    int emptyReplies_ = 0;
    bool answerDue_ = false;  // a reply came that the host has not answered yet: a call of several exchanges
};

}  // namespace quarnctl
