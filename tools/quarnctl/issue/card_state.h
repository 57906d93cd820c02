// A card's life in a run, as one table: each (state, event) pair gives the
// next state or a refusal. The journal replays its lines through it and the
// run asks it before each step, so no other code decides what may follow
// what.
//
//   pending --start--> started --send--> sent --answer--> done
//      ^                  |                |
//      |               fail (a step       lost (no answer to the print, or
//      |               before the print)  the run ended while it was out)
//      |                  v                v
//      +---- retry ---- failed         uncertain --mark-done--> done
//                                          |
//                                          +--reissue--> failed
//
// A card is uncertain when its print may have gone out without an answer:
// only the operator's decision moves it on, never a program, save the one
// that held the card when it can tell what became of the print. In the card
// queue a station cut off from the database may find its card taken as lost
// (uncertain, or back to pending) when it is back: it then confirms the
// answer it had (uncertain -> done), or withdraws a card whose print never
// went out (started, sent or uncertain -> pending). The journal has neither:
// one run holds it throughout.
#pragma once

#include <optional>

namespace quarnctl::issue {

enum class CardState { Pending, Started, Sent, Done, Failed, Uncertain };

enum class CardEvent {
    Start,     // the card's first command is next
    Send,      // the print command is next
    Answer,    // the print command was answered
    Fail,      // a step before the print failed
    Lose,      // the print command got no answer, or the run ended after it went out
    MarkDone,  // the operator: it was printed
    Reissue,   // the operator: print it again
    Withdraw,  // the holder: the print never went out, the card goes back
    Confirm,   // the holder: the print was answered after all
};
constexpr int kCardStates = 6;
constexpr int kCardEvents = 9;

const char* stateName(CardState state);
const char* eventName(CardEvent event);
std::optional<CardState> stateNamed(const char* name);

// The state after `event` in `state`, or nothing when the table refuses it.
std::optional<CardState> nextState(CardState state, CardEvent event);

}  // namespace quarnctl::issue
