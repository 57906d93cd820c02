/*
 * Builds the frames for external character patterns and bar data in a local area and runs each as
 * one command. Kind and code are tested before the frame is begun. The results of put are not
 * looked at here, so a length that does not fit can surface only through runCommand.
 */
#include "layout/extension_chars.h"

#include "commands/frame_builder.h"
#include "commands/transaction.h"
#include "link/result_codes.h"

namespace quarn {

// Code 9 gives 0x39, "9"; code 10 gives 0x41 + 10 = 0x4B, "K".
std::uint8_t charCodeChar(std::int32_t charCode) {
    // Codes 10 to 15 continue at "K", not at "A".
    return static_cast<std::uint8_t>(charCode < 10 ? 0x30 + charCode : 0x41 + charCode);
}

std::int32_t settingExtnChar(ComPort& port, std::uint8_t code, std::int32_t charKind, std::int32_t charCode,
                             const std::uint8_t* pattern, std::int32_t patternLength, std::int32_t* status,
                             std::int32_t timeout) {
    if (charKind != 0 && charKind != 1) return CMD_ERR_CHAR_KIND;
    if (charCode < 0 || charCode > 15) return CMD_ERR_CHAR_CODE;
    // A full pattern of 1024 bytes leaves eight bytes, four of them for the kind, the code and
    // their commas.
    std::uint8_t area[kExtnCharFrameArea];
    FrameBuilder frame(area, sizeof area, code);
    frame.put(digitChar(charKind));
    frame.comma();
    frame.put(charCodeChar(charCode));
    frame.comma();
    frame.put(pattern, patternLength);
    return runCommand(port, frame, kShortReplyArea, status, timeout);
}

std::int32_t settingBarData(ComPort& port, const std::uint8_t* firstPart, std::int32_t firstLength,
                            const std::uint8_t* secondPart, std::int32_t secondLength, std::int32_t* status,
                            std::int32_t timeout) {
    std::uint8_t area[kBarDataFrameArea];
    FrameBuilder frame(area, sizeof area, kBarDataCode);
    // The comma goes in even when a part is empty, so the place of the other part stays clear.
    frame.put(firstPart, firstLength);
    frame.comma();
    frame.put(secondPart, secondLength);
    return runCommand(port, frame, kShortReplyArea, status, timeout);
}

}  // namespace quarn
