// The two checks every command group runs as tables: a call's frame on the
// line, and a call refused before the port is touched. Each test file
// instantiates them with its own cases; the test bodies are in
// line_cases.cpp (the library quarn_line_cases, linked into each program
// that instantiates them).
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

struct RefusalCase {
    const char* call;
    std::function<int(int* status)> run;
    int result;
};

class RefusedArguments : public OnTheLine, public ::testing::WithParamInterface<RefusalCase> {};

}  // namespace quarn::testing
