// Exports of the print layout and image commands.
#include "QuarnDll.h"
#include "exports/byte_arguments.h"
#include "layout/extension_chars.h"
#include "layout/external_image.h"
#include "layout/placement.h"
#include "link/result_codes.h"
#include "exports/port_lock.h"

using quarn::onPort;

extern "C" {

// onPort holds the port lock until the layout function returns, so its frame and reply cannot
// interleave with another thread's call.
int QUARN_CALL SettingPrintChar(int direction, int x, int y, const char* text, int* status, int timeout) {
    return onPort(quarn::settingPrintChar, direction, x, y, text, status, timeout);
}
int QUARN_CALL SettingInterImage(int direction, int x, int y, int imageNumber, int* status, int timeout) {
    return onPort(quarn::settingInterImage, direction, x, y, imageNumber, status, timeout);
}

int QUARN_CALL SettingTwoByteExtnChar(int charKind, int charCode, const unsigned char* pattern, int patternLength,
                                      int* status, int timeout) {
    // Both character exports share one function; the command code passed first, 0x44 here, tells
    // them apart.
    return onPort(quarn::settingExtnChar, quarn::kTwoByteExtnCharCode, charKind, charCode, pattern, patternLength,
                  status, timeout);
}
int QUARN_CALL SettingSingleByteExtnChar(int charKind, int charCode, const unsigned char* pattern, int patternLength,
                                         int* status, int timeout) {
    // Same path with code 0x45.
    return onPort(quarn::settingExtnChar, quarn::kSingleByteExtnCharCode, charKind, charCode, pattern, patternLength,
                  status, timeout);
}
int QUARN_CALL SettingBarData(const unsigned char* firstPart, int firstLength, const unsigned char* secondPart,
                              int secondLength, int* status, int timeout) {
    return onPort(quarn::settingBarData, firstPart, firstLength, secondPart, secondLength, status, timeout);
}

// lineData comes without a length: the caller must supply kImageLineLength bytes, because that
// many are put into the frame.
int QUARN_CALL SettingExternalImage(int firstNumber, int secondNumber, const unsigned char* lineData, int* status,
                                    int timeout) {
    return onPort(quarn::settingExternalImage, firstNumber, secondNumber, lineData, status, timeout);
}
int QUARN_CALL SettingExternalImageExpand(int x, int y, int option, int dataLength, const unsigned char* data,
                                          int* status, int timeout) {
    return onPort(quarn::settingExternalImageExpand, x, y, option, dataLength, data, status, timeout);
}
// Uses no port, so it takes no lock and does not wait for a running command. The caller's area
// needs two characters per byte, and no NUL is added.
int QUARN_CALL BCDToString(const unsigned char* data, int length, char* out) {
    // Null with length 3 is refused here; null with length 0 passes and gives 0.
    if (quarn::missingBytes(data, length)) return quarn::CMD_ERR_LENGTH;
    return quarn::bcdToString(data, length, out);
}
// The lock covers the whole file, so other port calls wait until its last line is done.
int QUARN_CALL PImg(void) { return onPort(quarn::sendImageFile); }

}  // extern "C"
