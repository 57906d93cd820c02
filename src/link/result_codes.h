// The library's result codes, named inside the library after the public
// header's QUARN_ macros: every one is 0x9000 or more, so none meets a
// payload length, a data count or the 0 of a successful command.
#pragma once

#include <cstdint>

#include "QuarnDll.h"

namespace quarn {

enum ResultCode : std::int32_t {
    LINK_DONE = QUARN_LINK_DONE,
    LINK_ERR_PORT = QUARN_LINK_ERR_PORT,
    LINK_ERR_TIMEOUT = QUARN_LINK_ERR_TIMEOUT,
    LINK_ERR_RETRY = QUARN_LINK_ERR_RETRY,
    LINK_ERR_DLE = QUARN_LINK_ERR_DLE,
    CMD_ERR_REPLY = QUARN_CMD_ERR_REPLY,
    CMD_ERR_DIRECTION = QUARN_CMD_ERR_DIRECTION,
    CMD_ERR_X = QUARN_CMD_ERR_X,
    CMD_ERR_Y = QUARN_CMD_ERR_Y,
    CMD_ERR_IMAGE_NO = QUARN_CMD_ERR_IMAGE_NO,
    CMD_ERR_PARAM1 = QUARN_CMD_ERR_PARAM1,
    CMD_ERR_PARAM2 = QUARN_CMD_ERR_PARAM2,
    CMD_ERR_PARAM3 = QUARN_CMD_ERR_PARAM3,
    CMD_ERR_CHAR_KIND = QUARN_CMD_ERR_CHAR_KIND,
    CMD_ERR_CHAR_CODE = QUARN_CMD_ERR_CHAR_CODE,
    CMD_ERR_TRACK = QUARN_CMD_ERR_TRACK,
    CMD_ERR_LED_PATTERN = QUARN_CMD_ERR_LED_PATTERN,
    CMD_ERR_LENGTH = QUARN_CMD_ERR_LENGTH,
};

inline bool isResultCode(std::int32_t value) { return value >= LINK_DONE; }

// "LINK_ERR_TIMEOUT" for 0x9081; nullptr for a value that is no code.
const char* resultName(std::int32_t code);
// A sentence for people; nullptr for a value that is no code.
const char* resultMessage(std::int32_t code);

}  // namespace quarn
