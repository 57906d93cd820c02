/*
 * Builds the frames of two image commands and sends a whole file as a run of image lines. The file
 * is read in fixed-size chunks, each spelled as hex digits and sent under a rising line number
 * through the same function that serves single lines. Bad data lengths are left to the frame
 * builder, which marks the frame so that runCommand refuses it unsent.
 */
#include "layout/external_image.h"

#include <cstring>

#include "commands/frame_builder.h"
#include "commands/transaction.h"
#include "layout/decimal_field.h"
#include "link/result_codes.h"
#include "platform/regular_file.h"

namespace quarn {

namespace {

constexpr std::int32_t kLastExpandX = 479;
constexpr std::int32_t kLastExpandY = 39;

// 10 gives 0x37 + 10 = 0x41, "A", so letters come out in upper case.
char hexDigit(std::uint8_t nibble) { return static_cast<char>(nibble < 10 ? 0x30 + nibble : 0x37 + nibble); }

}  // namespace

std::int32_t settingExternalImage(ComPort& port, std::int32_t firstNumber, std::int32_t secondNumber,
                                  const std::uint8_t* lineData, std::int32_t* status, std::int32_t timeout) {
    std::uint8_t area[kExternalImageFrameArea];
    FrameBuilder frame(area, sizeof area, kExternalImageCode);
    putDecimal(frame, firstNumber);
    frame.comma();
    // A negative number drops the field together with its comma; 0, the first line of a file,
    // still takes this branch.
    if (secondNumber >= 0) {
        putDecimal(frame, secondNumber);
        frame.comma();
    }
    frame.put(lineData, static_cast<std::int32_t>(kImageLineLength));
    return runCommand(port, frame, kShortReplyArea, status, timeout);
}

std::int32_t settingExternalImageExpand(ComPort& port, std::int32_t x, std::int32_t y, std::int32_t option,
                                        std::int32_t dataLength, const std::uint8_t* data, std::int32_t* status,
                                        std::int32_t timeout) {
    if (x < 0 || x > kLastExpandX) return CMD_ERR_X;
    // No lower limit is tested: y of 0 or below is left out of the frame, so -5 and 0 give the
    // same bytes.
    if (y > kLastExpandY) return CMD_ERR_Y;
    std::uint8_t area[kImageExpandFrameArea];
    FrameBuilder frame(area, sizeof area, kImageExpandCode);
    putDecimal(frame, x);
    frame.comma();
    if (y > 0) {
        putDecimal(frame, y);
        frame.comma();
    }
    frame.put(lowByte(option));
    frame.comma();
    frame.put(data, dataLength);
    return runCommand(port, frame, kShortReplyArea, status, timeout);
}

// The high nibble comes first: 0x4F becomes "4F".
std::int32_t bcdToString(const std::uint8_t* data, std::int32_t length, char* out) {
    // A null output area takes nothing; the result stays the same.
    for (std::int32_t i = 0; out != nullptr && i < length; ++i) {
        // Widened before doubling, so the index cannot overflow 32-bit signed arithmetic.
        const std::size_t at = 2 * static_cast<std::size_t>(i);
        out[at] = hexDigit(static_cast<std::uint8_t>(data[i] >> 4));
        out[at + 1] = hexDigit(static_cast<std::uint8_t>(data[i] & 0x0F));
    }
    // Twice the length in 32-bit arithmetic, wrapping rather than overflowing.
    return static_cast<std::int32_t>(2u * static_cast<std::uint32_t>(length));
}

std::int32_t sendImageFile(ComPort& port) {
    RegularFile file;
    if (!file.open(kImageFilePath, kImageFileMaxSize)) return -1;
    std::uint8_t chunk[kImageChunkLength];
    char line[kImageLineLength];
    std::int32_t lineNumber = 0;
    for (;;) {
        const std::size_t got = file.read(chunk, sizeof chunk);
        if (got == 0) break;
        // Clears what the previous chunk left behind a short read; the missing bytes go out as "0"
        // digits.
        std::memset(chunk + got, 0, sizeof chunk - got);
        bcdToString(chunk, static_cast<std::int32_t>(sizeof chunk), line);
        std::int32_t status = 0;
        // A failed line does not stop the transfer.
        settingExternalImage(port, kImageFirstNumber, lineNumber, reinterpret_cast<const std::uint8_t*>(line), &status,
                             kImageLineTimeout);
        ++lineNumber;
        // A short chunk is the last one; a file that fills its last chunk ends at the empty read
        // above.
        if (got < sizeof chunk) break;
    }
    // Reflects opening and closing the file, not the lines' results.
    return file.close() ? 0 : -1;
}

}  // namespace quarn
