// Every result code has its name and a message; nothing else has either.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "QuarnDll.h"
#include "link/result_codes.h"

namespace quarn {
namespace {

// Checks a table of result codes against the lookups for name and message, then checks that plain
// lengths and some other values get neither. The table pairs each internal constant with its
// public counterpart and expected name, and one loop runs every check on each row. A code without
// a row goes unchecked, so a new code needs one here.
struct Named {
    std::int32_t code;
    int publicValue;
    const char* name;
};

const Named kAll[] = {
    {LINK_DONE, QUARN_LINK_DONE, "LINK_DONE"},
    {LINK_ERR_PORT, QUARN_LINK_ERR_PORT, "LINK_ERR_PORT"},
    {LINK_ERR_TIMEOUT, QUARN_LINK_ERR_TIMEOUT, "LINK_ERR_TIMEOUT"},
    {LINK_ERR_RETRY, QUARN_LINK_ERR_RETRY, "LINK_ERR_RETRY"},
    {LINK_ERR_DLE, QUARN_LINK_ERR_DLE, "LINK_ERR_DLE"},
    {CMD_ERR_REPLY, QUARN_CMD_ERR_REPLY, "CMD_ERR_REPLY"},
    {CMD_ERR_DIRECTION, QUARN_CMD_ERR_DIRECTION, "CMD_ERR_DIRECTION"},
    {CMD_ERR_X, QUARN_CMD_ERR_X, "CMD_ERR_X"},
    {CMD_ERR_Y, QUARN_CMD_ERR_Y, "CMD_ERR_Y"},
    {CMD_ERR_IMAGE_NO, QUARN_CMD_ERR_IMAGE_NO, "CMD_ERR_IMAGE_NO"},
    {CMD_ERR_PARAM1, QUARN_CMD_ERR_PARAM1, "CMD_ERR_PARAM1"},
    {CMD_ERR_PARAM2, QUARN_CMD_ERR_PARAM2, "CMD_ERR_PARAM2"},
    {CMD_ERR_PARAM3, QUARN_CMD_ERR_PARAM3, "CMD_ERR_PARAM3"},
    {CMD_ERR_CHAR_KIND, QUARN_CMD_ERR_CHAR_KIND, "CMD_ERR_CHAR_KIND"},
    {CMD_ERR_CHAR_CODE, QUARN_CMD_ERR_CHAR_CODE, "CMD_ERR_CHAR_CODE"},
    {CMD_ERR_TRACK, QUARN_CMD_ERR_TRACK, "CMD_ERR_TRACK"},
    {CMD_ERR_LED_PATTERN, QUARN_CMD_ERR_LED_PATTERN, "CMD_ERR_LED_PATTERN"},
    {CMD_ERR_LENGTH, QUARN_CMD_ERR_LENGTH, "CMD_ERR_LENGTH"},
};

TEST(ResultCodes, EachHasItsNameAMessageAndThePublicValue) {
    std::set<std::string> messages;
    for (const Named& n : kAll) {
        EXPECT_EQ(n.code, n.publicValue) << n.name;
        EXPECT_TRUE(isResultCode(n.code)) << n.name;
        // Ends the test at the first row without a name, leaving later rows unchecked.
        ASSERT_NE(resultName(n.code), nullptr) << std::hex << n.code;
        EXPECT_STREQ(resultName(n.code), n.name);
        // Has to stop the test on null, because the next step builds a std::string from the
        // pointer.
        ASSERT_NE(resultMessage(n.code), nullptr) << n.name;
        // insert reports false when an earlier row already gave the same text, so two codes can't
        // share a message.
        EXPECT_TRUE(messages.insert(resultMessage(n.code)).second) << "message shared by " << n.name;
    }
}

TEST(ResultCodes, LengthsAndOtherValuesHaveNone) {
    for (std::int32_t value : {0, 1, 510, 0x8FFF, 0x9001, 0x907F, 0x9091, -1}) {
        EXPECT_EQ(resultName(value), nullptr) << std::hex << value;
        EXPECT_EQ(resultMessage(value), nullptr) << std::hex << value;
    }
    // The loop asks only for names and messages; isResultCode is tried here on this one value.
    EXPECT_FALSE(isResultCode(0x8FFF));
}

}  // namespace
}  // namespace quarn
