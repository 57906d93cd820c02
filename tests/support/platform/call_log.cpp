// The recording stand-in's call log (see call_log.h).
#include "platform/call_log.h"

#include <utility>

#include "platform/virtual_line.h"

namespace quarn::recording {
namespace {

struct Log {
    std::vector<Call> calls;
    bool keepCalls = true;
    std::vector<std::string> debugTexts;
};

// Built on first use, so the log exists even for a call made while other files' globals are still
// being constructed.
Log& state() {
    static Log s;
    return s;
}

}  // namespace

const std::vector<Call>& calls() { return state().calls; }

// Returns copies, which outlive clearCalls(); references into calls() do not.
std::vector<Call> callsNamed(const std::string& op) {
    std::vector<Call> out;
    for (const Call& c : state().calls)
        if (c.op == op) out.push_back(c);
    return out;
}

std::vector<std::string> callSequence() {
    std::vector<std::string> out;
    for (const Call& c : state().calls)
        if (c.op != "GetTickCount" && c.op != "GetLastError") out.push_back(c.op);
    return out;
}

// Leaves the debug texts and the keepCalls setting as they are; reset() replaces all three.
void clearCalls() { state().calls.clear(); }
void keepCalls(bool keep) { state().keepCalls = keep; }

std::vector<std::string> debugTexts() { return state().debugTexts; }

namespace log {

void reset() { state() = Log{}; }

Call& record(const char* op, std::initializer_list<std::uint64_t> args) {
    Log& s = state();
    if (!s.keepCalls) {
        // Shared by all calls that are not kept, so it may still hold what an earlier one wrote.
        static Call discarded;
        return discarded;
    }
    Call call;
    call.op = op;
    call.args = args;
    call.tick = now();
    s.calls.push_back(std::move(call));
    // Points into the vector: fill in the call before the next one is recorded, as growth can move
    // the elements.
    return s.calls.back();
}

void noteDebugText(const std::string& text) { state().debugTexts.push_back(text); }

}  // namespace log
}  // namespace quarn::recording
