/*
 * Runs each table entry against the recording line: an accepted call must send exactly one frame,
 * a refused one nothing.
 */
#include "line_cases.h"

namespace quarn::testing {

TEST_P(FramesOnTheLine, GoOutAsBuiltAndSucceedOnTheirEcho) {
    // The marker is no status that a reply gives, so the 0 expected below must have been written
    // by the call.
    int status = kUntouched;
    EXPECT_EQ(GetParam().run(&status), 0);
    EXPECT_EQ(status, 0);
    const std::vector<Bytes> frames = framesSent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], GetParam().frame);
}

TEST_P(RefusedArguments, RefuseBeforeTouchingThePort) {
    int status = kUntouched;
    EXPECT_EQ(GetParam().run(&status), GetParam().result);
    // A refusal shows in the return value alone.
    EXPECT_EQ(status, kUntouched);
    EXPECT_TRUE(nothingSent());
}

}  // namespace quarn::testing
