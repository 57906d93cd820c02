#include "link/result_codes.h"

namespace quarn {

namespace {

struct CodeText {
    std::int32_t code;
    const char* name;
    const char* message;
};

constexpr CodeText kCodes[] = {
    {LINK_DONE, "LINK_DONE", "the device acknowledged the frame and its reply carried no data"},
    {LINK_ERR_PORT, "LINK_ERR_PORT", "the port is not open or usable, or a write to it failed"},
    {LINK_ERR_TIMEOUT, "LINK_ERR_TIMEOUT", "no answer from the device within the timeout"},
    {LINK_ERR_RETRY, "LINK_ERR_RETRY",
     "the device refused the frame five times, or five replies in a row were corrupt"},
    {LINK_ERR_DLE, "LINK_ERR_DLE", "the device answered DLE and ended the exchange"},
    {CMD_ERR_REPLY, "CMD_ERR_REPLY", "the reply is shorter than 2 bytes or does not echo the command code"},
    {CMD_ERR_DIRECTION, "CMD_ERR_DIRECTION", "the print direction is outside 0 to 3"},
    {CMD_ERR_X, "CMD_ERR_X", "the first coordinate is out of range"},
    {CMD_ERR_Y, "CMD_ERR_Y", "the second coordinate is out of range"},
    {CMD_ERR_IMAGE_NO, "CMD_ERR_IMAGE_NO", "the stored-image number is outside 0 to 1999"},
    {CMD_ERR_PARAM1, "CMD_ERR_PARAM1", "the first flag is not 0 or 1"},
    {CMD_ERR_PARAM2, "CMD_ERR_PARAM2", "the second flag is not 0 or 1"},
    {CMD_ERR_PARAM3, "CMD_ERR_PARAM3", "the third flag is not 0 or 1"},
    {CMD_ERR_CHAR_KIND, "CMD_ERR_CHAR_KIND", "the external-character kind is not 0 or 1"},
    {CMD_ERR_CHAR_CODE, "CMD_ERR_CHAR_CODE", "the external-character code is outside 0 to 15"},
    {CMD_ERR_TRACK, "CMD_ERR_TRACK", "the track selection is outside 1 to 7"},
    {CMD_ERR_LED_PATTERN, "CMD_ERR_LED_PATTERN", "the LED/buzzer pattern is not exactly 3 characters"},
    {CMD_ERR_LENGTH, "CMD_ERR_LENGTH", "a length argument is negative or exceeds what one frame can carry"},
};

// The loop binds by reference, so the pointer returned leads into the static table and outlives
// the call.
const CodeText* find(std::int32_t code) {
    for (const CodeText& entry : kCodes)
        if (entry.code == code) return &entry;
    return nullptr;
}

}  // namespace

// A value can pass isResultCode, which tests only the lower bound, and still give nullptr here, so
// check before printing.
const char* resultName(std::int32_t code) {
    const CodeText* entry = find(code);
    return entry ? entry->name : nullptr;
}

const char* resultMessage(std::int32_t code) {
    const CodeText* entry = find(code);
    return entry ? entry->message : nullptr;
}

}  // namespace quarn
