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

#include "issue/card_calls.h"
#include "issue/card_template.h"
#include "issue/csv_list.h"
#include "issue/journal.h"

namespace quarnctl::issue {

// The list and the template read, and every card's calls checked. A
// card's calls are made again from its row when it is issued, so that what
// is held stays a few bytes a card.
struct Prepared {
    std::string listPath, templatePath;
    CardList list;
    CardTemplate card;
    std::string listSha256, templateSha256;
    std::string templateText;  // the bytes its SHA-256 and `card` were made of

    std::size_t count() const { return list.rows.size(); }
    // The calls of card `card` (1 for the first).
    bool calls(std::size_t card, CardCalls& calls, std::string& error) const;
    // The same, with the fields of the card's row they were made from.
    bool calls(std::size_t card, std::vector<std::string>& fields, CardCalls& calls, std::string& error) const;
};

// Reads and checks everything before the first card, the list split by
// `delimiter` (0: as the template says, else by commas). False with every
// fault in `errors`, each with its place; nothing has been sent.
bool prepareIssue(const std::string& listPath, const std::string& templatePath, char delimiter, Prepared& prepared,
                  std::vector<std::string>& errors);

enum class Outcome {
    NotReached,   // the run stopped before the card
    AlreadyDone,  // done in an earlier run
    Done,
    Failed,     // a step before the print failed: a resume retries it
    Uncertain,  // the print command went out and no answer came back
};
const char* outcomeName(Outcome outcome);

struct CardResult {
    Outcome outcome = Outcome::NotReached;
    std::string step;    // the step that failed, for Failed and Uncertain
    std::string reason;  // the result or status that stopped it
    double seconds = 0;  // the card's time in this run
};

struct RunSettings {
    std::int32_t timeoutMs = 3000;                     // each call's, where the template gives none
    const std::atomic<bool>* stopRequested = nullptr;  // set (by Ctrl-C): stop after the current card
    bool acceptChangedList = false;  // go on from a journal of an edited list, matching its cards by key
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
    std::string changeNote;   // with an edited list accepted: what it changed against the journal
    bool finished = false;    // every card is done
    // From the opening status check to the last card, and within that time
    // the library's calls and the journal's writes to disk.
    double wallSeconds = 0;
    double callSeconds = 0;
    double fsyncSeconds = 0;
    std::size_t journalBytes = 0;
    std::size_t issued = 0;  // cards done in this run
};

// The operator's word on a card: print it again, or take it as done.
enum class Decision { Reissue, MarkDone };
struct OperatorDecision {
    Decision decision;
    std::size_t card;  // the row the operator gave (0: the word is no number)
    std::string word;  // as given: a key of the list is taken before a row number
};

// A run's journal, locked and read, and the operator's decisions checked
// against it: all a run needs before it sends anything.
struct OpenedRun {
    Journal journal;
    JournalContents before;
    std::vector<OperatorDecision> decisions;  // each with its card's row
    std::string note;                         // what an accepted edit of the list changed
};

// Locks and reads the journal, checks it is this list's and that each
// decision can be taken. Done before the port is opened, so that a second
// run on a journal in use is refused, naming the run that holds it, whatever
// port it was given. False with `error` when the journal cannot be used (in
// use by another run, of another list, or damaged) or a decision is refused.
bool openRun(const Prepared& prepared, const std::string& journalPath, const std::vector<OperatorDecision>& decisions,
             const RunSettings& settings, OpenedRun& opened, std::string& error);

// Records the decisions, then issues every card not yet done, in order. The
// port must be open. False only when the journal fails (`error`); a run
// that stops early returns true with `report.stopMessage`.
bool runIssue(const Prepared& prepared, OpenedRun& opened, const RunSettings& settings, RunObserver& observer,
              RunReport& report, std::string& error);

// The two ways on for an uncertain card, as options of the same command.
std::string decisionOptions(std::size_t card);

// The line an operator reads for an uncertain card: what happened and the
// two ways on.
std::string uncertainAdvice(const Prepared& prepared, std::size_t card);

}  // namespace quarnctl::issue
