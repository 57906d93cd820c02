#include "issue/card_state.h"

#include <cstring>

namespace quarnctl::issue {

namespace {

constexpr int kStates = kCardStates;
constexpr int kEvents = kCardEvents;
const char* const kStateNames[kStates] = {"pending", "started", "sent", "done", "failed", "uncertain"};
const char* const kEventNames[kEvents] = {"start",     "send",    "answer",   "fail",   "lose",
                                          "mark-done", "reissue", "withdraw", "confirm"};

using S = CardState;
constexpr std::optional<CardState> no = std::nullopt;

// kNext[state][event]; nothing where the event cannot happen in that state.
const std::optional<CardState> kNext[kStates][kEvents] = {
    //             start        send     answer   fail       lose          mark-done  reissue    withdraw    confirm
    /* pending */ {S::Started, no, no, no, no, no, no, no, no},
    /* started */ {no, S::Sent, no, S::Failed, S::Pending, no, no, S::Pending, no},
    /* sent    */ {no, no, S::Done, no, S::Uncertain, no, no, S::Pending, no},
    /* done    */ {no, no, no, no, no, S::Done, S::Failed, no, no},
    /* failed  */ {S::Started, no, no, no, no, no, no, no, no},
    /* uncertain*/ {no, no, no, no, no, S::Done, S::Failed, S::Pending, S::Done},
};

}  // namespace

const char* stateName(CardState state) { return kStateNames[static_cast<int>(state)]; }

const char* eventName(CardEvent event) { return kEventNames[static_cast<int>(event)]; }

std::optional<CardState> stateNamed(const char* name) {
    for (int i = 0; i < kStates; ++i)
        if (std::strcmp(name, kStateNames[i]) == 0) return static_cast<CardState>(i);
    return std::nullopt;
}

std::optional<CardState> nextState(CardState state, CardEvent event) {
    return kNext[static_cast<int>(state)][static_cast<int>(event)];
}

}  // namespace quarnctl::issue
