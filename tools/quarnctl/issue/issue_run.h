// The issuing engine: a list of cards, a template and a journal in; the
// cards issued one at a time through the library's exports, each state
// change journalled before the next command goes out. It knows nothing of
// the command line or the terminal: the caller gives the port, the
// settings, a stop flag and an observer, so another front end (the
// console) can drive it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "card_calls.h"
#include "card_template.h"
#include "csv_list.h"
#include "journal.h"

namespace quarnctl::issue {

// The list and the template read, and every card's calls made and checked.
struct Prepared {
    std::string listPath, templatePath;
    CardList list;
    CardTemplate card;
    std::vector<CardCalls> cards;  // cards[i] is card i + 1
    std::string listSha256, templateSha256;
};

// Reads and checks everything before the first card. False with every
// fault in `errors`, each with its place; nothing has been sent.
bool prepareIssue(const std::string& listPath, const std::string& templatePath, Prepared& prepared,
                  std::vector<std::string>& errors);

enum class Outcome {
    NotReached,   // the run stopped before the card
    AlreadyDone,  // done in an earlier run
    Done,
    Failed,       // a step before the print failed: a resume retries it
    Uncertain,    // the print command went out and no answer came back
};
const char* outcomeName(Outcome outcome);

struct CardResult {
    Outcome outcome = Outcome::NotReached;
    std::string step;    // the step that failed, for Failed and Uncertain
    std::string reason;  // the result or status that stopped it
    double seconds = 0;  // the card's time in this run
};

struct RunSettings {
    std::int32_t timeoutMs = 3000;                 // each call's, where the template gives none
    const std::atomic<bool>* stopRequested = nullptr;  // set (by Ctrl-C): stop after the current card
};

// How far the run is: every card of the list counts, those done in
// earlier runs as done.
struct RunProgress {
    std::size_t done = 0;     // done, in this run or before
    std::size_t total = 0;    // the list's cards
    std::size_t issued = 0;   // done in this run
    std::size_t toIssue = 0;  // the cards this run set out to issue
};

// Told as the run goes: each card as it ends (`index` 0-based).
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void cardEnded(std::size_t index, const CardResult& result, const RunProgress& progress) = 0;
};

struct RunReport {
    std::vector<CardResult> cards;
    std::string stopMessage;  // why the run stopped early, and what to do ("" when it ran to the end)
    bool finished = false;    // every card is done
    // From the opening status check to the last card, and within that time
    // the library's calls and the journal's writes to disk.
    double wallSeconds = 0;
    double callSeconds = 0;
    double fsyncSeconds = 0;
    std::size_t journalBytes = 0;
    std::size_t issued = 0;   // cards done in this run
};

// The operator's word on a card: print it again, or take it as done.
enum class Decision { Reissue, MarkDone };
struct OperatorDecision {
    Decision decision;
    std::size_t card;
};

// Locks and reads the journal, checks it is this list's, records the
// decisions, then issues every card not yet done, in order. The port must
// be open. False only when the journal cannot be used (`error`: in use by
// another run, of another list, or damaged); a run that stops early
// returns true with `report.stopMessage`.
bool runIssue(const Prepared& prepared, const std::string& journalPath, const std::vector<OperatorDecision>& decisions,
              const RunSettings& settings, RunObserver& observer, RunReport& report, std::string& error);

// The two ways on for an uncertain card, as options of the same command.
std::string decisionOptions(std::size_t card);

// The line an operator reads for an uncertain card: what happened and the
// two ways on.
std::string uncertainAdvice(const Prepared& prepared, std::size_t card);

}  // namespace quarnctl::issue
