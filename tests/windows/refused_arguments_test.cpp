// QuarnDll.dll with null or empty byte areas: QUARN_CMD_ERR_LENGTH at once,
// tested before the port, so no port needs to be open (a call that reached
// the exchange would give QUARN_LINK_ERR_PORT instead).
#include <gtest/gtest.h>

#include <functional>

#include "QuarnDll.h"

TEST(RefusedArguments, NullOrEmptyBytesGiveLengthError) {
    const unsigned char frame[] = {0x02, 0x53, 0x03, 0x50};
    char out[16] = {};
    struct Row {
        const char* what;
        std::function<int()> call;
    };
    const Row rows[] = {
        {"XorCheck(NULL, 5)", [] { return XorCheck(nullptr, 5); }},
        {"BCDToString(NULL, 5, out)", [&out] { return BCDToString(nullptr, 5, out); }},
        {"SendCommand(NULL, 4)", [] { return SendCommand(nullptr, 4, 1000, nullptr); }},
        {"SendCommand(frame, 0)", [&frame] { return SendCommand(frame, 0, 1000, nullptr); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), QUARN_CMD_ERR_LENGTH);
    }
    EXPECT_EQ(out[0], '\0');
}
