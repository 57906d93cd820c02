// The two checks every command group runs as tables: a call's frame on the
// line, and a call refused before the port is touched. Each test file
// instantiates them with its own cases.
#pragma once

#include <functional>

#include "recording_line.h"

namespace quarn::testing {

struct FrameCase {
    const char* call;
    std::function<int(int* status)> run;
    Bytes frame;
};

class FramesOnTheLine : public OnTheLine, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FramesOnTheLine, GoOutAsBuiltAndSucceedOnTheirEcho) {
    int status = kUntouched;
    EXPECT_EQ(GetParam().run(&status), 0);
    EXPECT_EQ(status, 0);
    const std::vector<Bytes> frames = framesSent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], GetParam().frame);
}

struct RefusalCase {
    const char* call;
    std::function<int(int* status)> run;
    int result;
};

class RefusedArguments : public OnTheLine, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedArguments, RefuseBeforeTouchingThePort) {
    int status = kUntouched;
    EXPECT_EQ(GetParam().run(&status), GetParam().result);
    EXPECT_EQ(status, kUntouched);
    EXPECT_TRUE(nothingSent());
}

}  // namespace quarn::testing
