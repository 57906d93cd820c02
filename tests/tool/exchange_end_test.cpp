// The last byte of a call's exchange, from its outcome, and the watch that
// sees it on the line: the built-in simulator hands a call's trace over
// when that byte has come, so a wrong answer here cuts the trace short.
#include <gtest/gtest.h>

#include "QuarnDll.h"
#include "trace/exchange_end.h"

namespace quarnctl {
namespace {

TEST(ExchangeEnd, TheOutcomeTellsTheLastByte) {
    const ExportEntry& status = *findExport("RequestStatus");
    const ExportEntry& xorCheck = *findExport("XorCheck");
    const ExportEntry& open = *findExport("OpenCom");
    const ExportEntry& printChar = *findExport("SettingPrintChar");
    const struct {
        const ExportEntry& entry;
        std::int32_t result;
        LastByte last;
    } cases[] = {
        {status, 4, LastByte::HostAck},
        {printChar, 0, LastByte::HostAck},
        {status, QUARN_CMD_ERR_REPLY, LastByte::HostAck},
        {status, QUARN_LINK_DONE, LastByte::DeviceReply},
        {status, QUARN_LINK_ERR_DLE, LastByte::DeviceDle},
        {status, QUARN_LINK_ERR_RETRY, LastByte::Nak},
        {status, QUARN_LINK_ERR_TIMEOUT, LastByte::Unknown},
        {status, QUARN_LINK_ERR_PORT, LastByte::Unknown},
        {printChar, QUARN_CMD_ERR_DIRECTION, LastByte::None},
        {printChar, QUARN_CMD_ERR_LENGTH, LastByte::None},
        {xorCheck, 0x5F, LastByte::None},
        {open, 0, LastByte::None},
    };
    for (const auto& c : cases) {
        Outcome outcome;
        outcome.result = c.result;
        EXPECT_EQ(lastByteOf(c.entry, outcome), c.last) << c.entry.name << " " << std::hex << c.result;
    }
}

TEST(ExchangeEnd, TheWatchSeesEachEndOnItsSide) {
    const std::uint8_t ack = 0x06, nak = 0x15, dle = 0x10;
    const std::uint8_t emptyReply[] = {0x02, 0x03, 0x03};
    const std::uint8_t reply[] = {0x02, 0x59, 0x00, 0x03, 0x5A};

    ExchangeWatch watch;
    EXPECT_TRUE(watch.seen(LastByte::None));
    watch.deviceBytes(&ack, 1);  // the device's ACK of the frame ends nothing
    watch.deviceBytes(reply, sizeof reply);
    EXPECT_FALSE(watch.seen(LastByte::HostAck));
    EXPECT_FALSE(watch.seen(LastByte::DeviceReply));  // a reply with a payload gets an answer
    watch.hostBytes(&ack, 1);
    EXPECT_TRUE(watch.seen(LastByte::HostAck));
    EXPECT_FALSE(watch.seen(LastByte::Unknown));

    // A call of several exchanges: the ACK of the first ends nothing while
    // the next reply awaits its answer.
    watch.deviceBytes(reply, sizeof reply);
    EXPECT_FALSE(watch.seen(LastByte::HostAck));
    watch.hostBytes(&ack, 1);
    EXPECT_TRUE(watch.seen(LastByte::HostAck));

    watch.reset();
    EXPECT_FALSE(watch.seen(LastByte::HostAck));
    watch.deviceBytes(emptyReply, sizeof emptyReply);
    watch.deviceBytes(&dle, 1);
    EXPECT_TRUE(watch.seen(LastByte::DeviceReply));
    EXPECT_TRUE(watch.seen(LastByte::DeviceDle));

    watch.reset();
    for (int i = 0; i < 4; ++i) watch.deviceBytes(&nak, 1);
    EXPECT_FALSE(watch.seen(LastByte::Nak));
    watch.deviceBytes(&nak, 1);
    EXPECT_TRUE(watch.seen(LastByte::Nak));
}

}  // namespace
}  // namespace quarnctl
