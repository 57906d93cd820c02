#include "card_states.h"

namespace quarnctl::issue {

namespace {

const char* const kStateNames[kCardStates] = {"pending", "started", "sent", "done", "failed", "uncertain"};
const char* const kEventNames[kCardEvents] = {"claim",    "send", "answer",    "fail",   "no answer",
                                              "withdraw", "lose", "mark done", "reissue"};

struct Move {
    CardState from;
    CardEvent event;
    CardState to;
};

using S = CardState;
using E = CardEvent;

// Every move a card can make; anything else is refused. A failed card is
// claimed again as a pending one is. An uncertain card leaves by the
// operator's word, or by its own station's once that station can tell what
// became of the print (its answer came, or it never went out: a station
// cut off from the queue while its card was taken as lost); a done one may
// be printed again when it came out spoiled.
constexpr Move kMoves[] = {
    {S::Pending, E::Claim, S::Started},     {S::Failed, E::Claim, S::Started},
    {S::Started, E::Send, S::Sent},         {S::Started, E::Fail, S::Failed},
    {S::Sent, E::Answer, S::Done},          {S::Sent, E::NoAnswer, S::Uncertain},
    {S::Started, E::Withdraw, S::Pending},  {S::Sent, E::Withdraw, S::Pending},
    {S::Started, E::Lose, S::Pending},      {S::Sent, E::Lose, S::Uncertain},
    {S::Uncertain, E::Answer, S::Done},     {S::Uncertain, E::Withdraw, S::Pending},
    {S::Uncertain, E::MarkDone, S::Done},   {S::Done, E::MarkDone, S::Done},
    {S::Uncertain, E::Reissue, S::Pending}, {S::Done, E::Reissue, S::Pending},
};

}  // namespace

const char* stateName(CardState state) { return kStateNames[static_cast<int>(state)]; }
const char* eventName(CardEvent event) { return kEventNames[static_cast<int>(event)]; }

bool stateFromName(const std::string& name, CardState& state) {
    for (int i = 0; i < kCardStates; ++i)
        if (name == kStateNames[i]) {
            state = static_cast<CardState>(i);
            return true;
        }
    return false;
}

std::optional<CardState> nextState(CardState state, CardEvent event) {
    for (const Move& move : kMoves)
        if (move.from == state && move.event == event) return move.to;
    return std::nullopt;
}

std::vector<CardState> statesFor(CardEvent event) {
    std::vector<CardState> states;
    for (const Move& move : kMoves)
        if (move.event == event) states.push_back(move.from);
    return states;
}

}  // namespace quarnctl::issue
