// A card's states and the one table of what moves it: (state, event) ->
// next state, or a refusal. The journal and the card queue both follow it;
// the queue's statements are built from it, so a state change the table
// refuses is one no statement makes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnctl::issue {

enum class CardState { Pending, Started, Sent, Done, Failed, Uncertain };
constexpr int kCardStates = 6;

enum class CardEvent {
    Claim,     // a station takes the card: its first command is next
    Send,      // the print command is next
    Answer,    // the print command was answered
    Fail,      // a step before the print failed
    NoAnswer,  // the print command went out and no answer came back
    Withdraw,  // the holder knows the print never went out: the card goes back
    Lose,      // the holder is gone: an unsent card goes back, a sent one is uncertain
    MarkDone,  // the operator: the card was printed
    Reissue,   // the operator: print the card again
};
constexpr int kCardEvents = 9;

const char* stateName(CardState state);
const char* eventName(CardEvent event);
bool stateFromName(const std::string& name, CardState& state);

// The state `event` moves a card in `state` to; nothing when it is refused.
std::optional<CardState> nextState(CardState state, CardEvent event);

// The states `event` moves a card out of, in the table's order.
std::vector<CardState> statesFor(CardEvent event);

}  // namespace quarnctl::issue
