// External image data: image lines and expanded image blocks sent by the
// host, the hexadecimal rendering of bytes, and the transfer of the image
// file line by line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layout/image_line.h"

namespace quarn {

class ComPort;

constexpr std::uint8_t kExternalImageCode = 0x43;  // "C"
constexpr std::uint8_t kImageExpandCode = 0x4D;    // "M"
constexpr std::size_t kExternalImageFrameArea = 100;
constexpr std::size_t kImageExpandFrameArea = 1048;

// The file the image transfer sends, and how it goes out: 40 file bytes
// make one line of 80 hexadecimal characters.
constexpr const char* kImageFilePath = "d:/45.bmp";
constexpr std::size_t kImageChunkLength = kImageLineLength / 2;
constexpr std::int32_t kImageFirstNumber = -1;
constexpr std::int32_t kImageLineTimeout = 5000;
// Line numbers have at most four digits, so an image has at most 10000
// lines; a larger file, like anything but a regular file, is not sent.
constexpr std::uint64_t kImageMaxLines = 10000;
constexpr std::uint64_t kImageFileMaxSize = kImageMaxLines * kImageChunkLength;

// Sends `firstNumber`, `secondNumber` (only when 0 or more) and the 80
// bytes of `lineData` unchanged; no argument is tested.
std::int32_t settingExternalImage(ComPort& port, std::int32_t firstNumber, std::int32_t secondNumber,
                                  const std::uint8_t* lineData, std::int32_t* status, std::int32_t timeout);

// Tests x (0 to 479), then y (at most 39; 0 or less is left out of the
// frame), then dataLength (CMD_ERR_LENGTH below 0 or beyond the area).
std::int32_t settingExternalImageExpand(ComPort& port, std::int32_t x, std::int32_t y, std::int32_t option,
                                        std::int32_t dataLength, const std::uint8_t* data, std::int32_t* status,
                                        std::int32_t timeout);

// Writes 2 * length uppercase hexadecimal characters, high nibble first, and
// returns 2 * length; nothing is written for a length of 0 or less.
std::int32_t bcdToString(const std::uint8_t* data, std::int32_t length, char* out);

// Sends the image file as lines numbered from 0; the last, short chunk is
// zero-filled, and a read that delivers nothing ends the transfer. Returns
// 0 when the file closed cleanly, -1 when closing failed or the file could
// not be opened, is no regular file or is larger than kImageFileMaxSize
// (nothing is sent then).
std::int32_t sendImageFile(ComPort& port);

}  // namespace quarn
