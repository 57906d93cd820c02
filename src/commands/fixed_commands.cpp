#include "commands/fixed_commands.h"

#include "commands/frame_builder.h"
#include "commands/transaction.h"
#include "link/result_codes.h"

namespace quarn {

namespace {

// The longest fixed frame is the three-flag one: 9 bytes.
constexpr std::size_t kFixedFrameArea = 9;
constexpr std::size_t kPatternLength = 3;

bool isFlag(std::int32_t value) { return value == 0 || value == 1; }

// Runs the shape's tests in their order and puts its parameter bytes; 0 or
// the ResultCode of the first failed test.
std::int32_t putParams(FrameBuilder& frame, Params params, const FixedArgs& args) {
    switch (params) {
        case Params::None: return 0;
        case Params::Flag:
            if (!isFlag(args.a)) return CMD_ERR_PARAM1;
            frame.put(digitChar(args.a));
            return 0;
        case Params::AnyFlag: frame.put(digitChar(args.a)); return 0;
        case Params::ThreeFlags:
            if (!isFlag(args.a)) return CMD_ERR_PARAM1;
            if (!isFlag(args.b)) return CMD_ERR_PARAM2;
            if (!isFlag(args.c)) return CMD_ERR_PARAM3;
            frame.put(digitChar(args.a));
            frame.comma();
            frame.put(digitChar(args.b));
            frame.comma();
            frame.put(digitChar(args.c));
            return 0;
        case Params::Pattern:
            if (textLength(args.text, kPatternLength + 1) != kPatternLength) return CMD_ERR_LED_PATTERN;
            frame.put(reinterpret_cast<const std::uint8_t*>(args.text), static_cast<std::int32_t>(kPatternLength));
            return 0;
        case Params::TwoBytes:
            frame.put(lowByte(args.a));
            frame.put(lowByte(args.b));
            return 0;
        case Params::Track:
            if (args.a < 1 || args.a > 7) return CMD_ERR_TRACK;
            frame.put(digitChar(args.a));
            return 0;
    }
    return 0;
}

}  // namespace

namespace {

// Builds the frame of `command` with `args` in a local area and hands it to
// `run`; a refused parameter's result code instead, with nothing sent.
template <typename Run>
std::int32_t withFixedFrame(const FixedCommand& command, const FixedArgs& args, Run run) {
    std::uint8_t area[kFixedFrameArea];
    FrameBuilder frame(area, sizeof area, command.code);
    const std::int32_t refused = putParams(frame, command.params, args);
    if (refused != 0) return refused;
    return run(frame);
}

}  // namespace

std::int32_t runFixedQuery(ComPort& port, const FixedCommand& command, const FixedArgs& args, std::uint8_t* replyData,
                           std::int32_t* status, std::int32_t timeout) {
    return withFixedFrame(command, args, [&](FrameBuilder& frame) {
        return runQuery(port, frame, command.replyArea, replyData, status, timeout);
    });
}

std::int32_t runFixed(ComPort& port, const FixedCommand& command, const FixedArgs& args, std::int32_t* status,
                      std::int32_t timeout) {
    // A command reads only the reply's echo and status: success is 0.
    return withFixedFrame(command, args, [&](FrameBuilder& frame) {
        return runCommand(port, frame, command.replyArea, status, timeout);
    });
}

std::int32_t readCommand(ComPort& port, std::int32_t commandCode, std::uint8_t* replyData, std::int32_t* status,
                         std::int32_t timeout) {
    const FixedCommand command{lowByte(commandCode), Params::None, kLineArea};
    const std::int32_t raised = timeout < kReadTimeoutFloor ? kReadTimeoutFloor : timeout;
    return runFixedQuery(port, command, {}, replyData, status, raised);
}

}  // namespace quarn
