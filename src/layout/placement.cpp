#include "layout/placement.h"

#include "commands/frame_builder.h"
#include "commands/transaction.h"
#include "layout/decimal_field.h"
#include "link/result_codes.h"

namespace quarn {

namespace {

// Directions 0 and 2 lay the card upright (320 x 480), 1 and 3 across (480 x 320).
constexpr std::int32_t kShortSide = 319;
constexpr std::int32_t kLongSide = 479;

bool within(std::int32_t value, std::int32_t last) { return value >= 0 && value <= last; }

// STX, code, direction digit, ",", x, ",", y, ",": the start both frames share.
void putPosition(FrameBuilder& frame, std::int32_t direction, std::int32_t x, std::int32_t y) {
    frame.put(digitChar(direction));
    frame.comma();
    putDecimal(frame, x);
    frame.comma();
    putDecimal(frame, y);
    frame.comma();
}

}  // namespace

std::int32_t checkPlacement(std::int32_t direction, std::int32_t x, std::int32_t y) {
    // A negative direction would go out below "0": refused like one above 3.
    if (direction < 0 || direction > 3) return CMD_ERR_DIRECTION;
    const bool upright = direction == 0 || direction == 2;
    if (!within(x, upright ? kShortSide : kLongSide)) return CMD_ERR_X;
    if (!within(y, upright ? kLongSide : kShortSide)) return CMD_ERR_Y;
    return 0;
}

std::int32_t settingPrintChar(ComPort& port, std::int32_t direction, std::int32_t x, std::int32_t y, const char* text,
                              std::int32_t* status, std::int32_t timeout) {
    const std::int32_t refused = checkPlacement(direction, x, y);
    if (refused != 0) return refused;
    std::uint8_t area[kPrintCharFrameArea];
    FrameBuilder frame(area, sizeof area, kPrintCharCode);
    putPosition(frame, direction, x, y);
    // Measured no further than the area could take: a longer text is refused.
    const std::size_t length = textLength(text, kPrintCharFrameArea);
    frame.put(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::int32_t>(length));
    return runCommand(port, frame, kShortReplyArea, status, timeout);
}

std::int32_t settingInterImage(ComPort& port, std::int32_t direction, std::int32_t x, std::int32_t y,
                               std::int32_t imageNumber, std::int32_t* status, std::int32_t timeout) {
    const std::int32_t refused = checkPlacement(direction, x, y);
    if (refused != 0) return refused;
    if (!within(imageNumber, kLastImageNumber)) return CMD_ERR_IMAGE_NO;
    std::uint8_t area[kLineArea];
    FrameBuilder frame(area, sizeof area, kInterImageCode);
    putPosition(frame, direction, x, y);
    putDecimal(frame, imageNumber);
    return runCommand(port, frame, kShortReplyArea, status, timeout);
}

}  // namespace quarn
