// The library's result codes: every one is 0x9000 or more, so none meets a
// payload length, a data count or the 0 of a successful command.
#pragma once

#include <cstdint>

namespace quarn {

enum ResultCode : std::int32_t {
    LINK_DONE = 0x9000,
    LINK_ERR_PORT = 0x9080,
    LINK_ERR_TIMEOUT = 0x9081,
    LINK_ERR_RETRY = 0x9082,
    LINK_ERR_DLE = 0x9083,
    CMD_ERR_REPLY = 0x9084,
    CMD_ERR_DIRECTION = 0x9085,
    CMD_ERR_X = 0x9086,
    CMD_ERR_Y = 0x9087,
    CMD_ERR_IMAGE_NO = 0x9088,
    CMD_ERR_PARAM1 = 0x9089,
    CMD_ERR_PARAM2 = 0x908A,
    CMD_ERR_PARAM3 = 0x908B,
    CMD_ERR_CHAR_KIND = 0x908C,
    CMD_ERR_CHAR_CODE = 0x908D,
    CMD_ERR_TRACK = 0x908E,
    CMD_ERR_LED_PATTERN = 0x908F,
    CMD_ERR_LENGTH = 0x9090,
};

constexpr std::int32_t kFirstResultCode = 0x9000;

inline bool isResultCode(std::int32_t value) { return value >= kFirstResultCode; }

// "LINK_ERR_TIMEOUT" for 0x9081; nullptr for a value that is no code.
const char* resultName(std::int32_t code);
// A sentence for people; nullptr for a value that is no code.
const char* resultMessage(std::int32_t code);

}  // namespace quarn
