// The commands whose frames have a fixed layout: a command code and a
// parameter shape. Each is one line of the table below; the shape decides
// the argument tests and the parameter bytes, and the reply area how much of
// the payload the exchange hands over.
#pragma once

#include <cstdint>

#include "commands/transaction.h"

namespace quarn {

class ComPort;

enum class Params : std::uint8_t {
    None,        // no parameter bytes
    Flag,        // 0x30 + a, a must be 0 or 1 (CMD_ERR_PARAM1)
    AnyFlag,     // 0x30 + a, low 8 bits, untested
    ThreeFlags,  // 0x30 + a, ",", 0x30 + b, ",", 0x30 + c; each 0 or 1 (CMD_ERR_PARAM1..3)
    Pattern,     // the 3 bytes of text, which must hold exactly 3 (CMD_ERR_LED_PATTERN)
    TwoBytes,    // low bytes of a and b, unchanged
    Track,       // 0x30 + a, a from 1 to 7 (CMD_ERR_TRACK)
};

struct FixedCommand {
    std::uint8_t code;
    Params params;
    std::uint16_t replyArea;
};

// Arguments in front of status and timeout, as the shape reads them.
struct FixedArgs {
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    const char* text = nullptr;
};

namespace cmd {
//                                              code  parameters          reply area
inline constexpr FixedCommand ClrPrtExpBuf{0x40, Params::None, kLineArea};
inline constexpr FixedCommand ClrBuf{0x49, Params::None, kLineArea};
inline constexpr FixedCommand ErasePrintDischarge310{0x46, Params::ThreeFlags, kShortReplyArea};
inline constexpr FixedCommand ErasePrintDischarge300{0x46, Params::Flag, kShortReplyArea};
inline constexpr FixedCommand PrintDischarge{0x47, Params::Flag, kShortReplyArea};
inline constexpr FixedCommand EraseDischarge{0x48, Params::Flag, kShortReplyArea};
inline constexpr FixedCommand DischargeCard{0x50, Params::Flag, kLineArea};
inline constexpr FixedCommand CardFrontSide{0x53, Params::None, kLineArea};
inline constexpr FixedCommand CardRearSide{0x51, Params::None, kLineArea};
inline constexpr FixedCommand CancelInsertion{0x54, Params::None, kLineArea};
inline constexpr FixedCommand CancelRemoval{0x55, Params::None, kLineArea};
inline constexpr FixedCommand LEDBuzzerControl{0x5A, Params::Pattern, kShortReplyArea};
inline constexpr FixedCommand ClrBtnEnableOrDisable{0x5B, Params::AnyFlag, kShortReplyArea};
inline constexpr FixedCommand Cleaning{0x52, Params::None, 12};
inline constexpr FixedCommand ReSet{0x5F, Params::None, kShortReplyArea};
inline constexpr FixedCommand CommunicationSetting{0x90, Params::TwoBytes, kShortReplyArea};
inline constexpr FixedCommand VariousSetting{0x91, Params::TwoBytes, kShortReplyArea};
// Queries: their data is handed to the caller.
inline constexpr FixedCommand RequestStatus{0x59, Params::None, kShortReplyArea};
inline constexpr FixedCommand RequestROMStatus{0x58, Params::None, kLineArea};
inline constexpr FixedCommand RequestTransportCount{0x95, Params::None, kLineArea};
inline constexpr FixedCommand RequestPrintCount{0x96, Params::None, kLineArea};
}  // namespace cmd

// `Read` sends any code without parameters and waits at least this long.
constexpr std::int32_t kReadTimeoutFloor = 500;

// Tests the arguments, builds the frame, runs the exchange on `port` and
// applies the common reply handling: 0 or a ResultCode.
std::int32_t runFixed(ComPort& port, const FixedCommand& command, const FixedArgs& args, std::int32_t* status,
                      std::int32_t timeout);

// As runFixed, handing the reply's data bytes to `replyData` (unless null):
// their count or a ResultCode.
std::int32_t runFixedQuery(ComPort& port, const FixedCommand& command, const FixedArgs& args, std::uint8_t* replyData,
                           std::int32_t* status, std::int32_t timeout);

// Sends the low byte of `commandCode` as a query; a timeout below the floor is raised to it.
std::int32_t readCommand(ComPort& port, std::int32_t commandCode, std::uint8_t* replyData, std::int32_t* status,
                         std::int32_t timeout);

}  // namespace quarn
