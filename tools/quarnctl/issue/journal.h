// The run's journal: one JSON line per change of a card's state, appended
// and on disk (fsync, or FlushFileBuffers) before the next command goes to
// the device, so that after a crash or a power cut it tells what each card
// went through. A run holds the journal's lock from before it reads it to
// its end, so two runs never issue from one journal.
//
// Every line carries its number ("n", 1 for the first), so a line removed
// or moved is found. The first line of a run fixes the list's and the
// template's SHA-256 and says who runs it; a resume appends a line of its
// own with the same digests. Card lines:
//   {"card":7,"n":5,"state":"started"}      the card's first command is next
//   {"card":7,"n":6,"state":"sent"}         the print command is next
//   {"card":7,"n":7,"state":"done"}         the print command was answered
//   {"card":7,"n":6,"state":"failed","step":"text 2","code":"0x9081 QUARN_LINK_ERR_TIMEOUT"}
//                                           a step before the print failed
// A "started" line also carries the card's key and its row's digest
// ("key", "row"), so that an edited list can be matched card by card. A run
// that goes on with an edited list (--accept-changed-list) writes a run
// line "changed" with the new list's digest, and then a "kept" line for
// each card done or uncertain before, under its row in the new list:
//   {"card":3,"n":40,"state":"kept","was":"done","key":"M-0007","row":"..."}
// The card numbers before a "changed" line are those of the earlier list.
// A card still "sent" when its run ended is uncertain: the print command
// went out and no answer came back. Journals written before lines were
// numbered are read as they are, and numbered from their end on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "issue/card_state.h"
#include "issue/journal_file.h"

namespace quarnctl::issue {

// One card line: the event it records and what goes with it.
struct JournalEntry {
    std::size_t card = 0;
    CardEvent event = CardEvent::Start;
    std::string step;  // with Fail: the step that failed; with Reissue: "operator"
    std::string code;  // with Fail: the result, by code and name; with Reissue: why
    std::string by;    // with MarkDone: who decided
    std::string key;   // with Start: the card's key, if the list has a key column
    std::string row;   // with Start: the digest of the card's row
};

struct CardRecord {
    CardState state = CardState::Pending;
    std::string step;  // with Failed: the step that failed
    std::string code;  // with Failed: the result, by code and name
    std::string key;   // as the card's last "started" (or "kept") line gave them
    std::string row;
};

struct JournalContents {
    std::size_t lines = 0;  // whole lines read
    std::string listSha256;
    std::string templateSha256;
    std::uint64_t cards = 0;                 // as the first run line gives them
    std::string lastRun;                     // the latest run line's process, host and time
    std::map<std::size_t, CardRecord> last;  // each card's state once its runs ended
};

// Reads a journal; a file that is not there reads as empty. A line that is
// not a journal line, a card outside the list, a state change no run makes,
// a line out of its place, or the last line cut short gives `error` with
// its line and what to do.
bool readJournal(const std::string& path, JournalContents& contents, std::string& error);

class Journal {
public:
    // Opens the journal and takes its lock; `busy` is set when another run
    // holds it. A journal that is not there yet is made with its run line,
    // `started` for this list and template, in place.
    bool open(const std::string& path, const std::string& listSha256, const std::string& templateSha256,
              std::size_t cards, bool& busy, std::string& error);
    // Whether open made the file, its run line in it.
    bool created() const { return created_; }
    // Lines are numbered on from the `lines` already there.
    void continueAfter(std::size_t lines) { line_ = lines; }

    // The run's line: "started" for the first, "resumed" after.
    bool run(const char* event, const std::string& listSha256, const std::string& templateSha256, std::size_t cards,
             std::string& error);
    bool card(const JournalEntry& entry, std::string& error);
    // A card done or uncertain before the list was edited, under its new row.
    bool kept(std::size_t card, const CardRecord& record, std::string& error);

    // Bytes written so far by this run, and the time spent making them durable.
    std::size_t bytesWritten() const { return bytes_; }
    double fsyncSeconds() const { return fsyncSeconds_; }

private:
    std::string runLine(const char* event, const std::string& listSha256, const std::string& templateSha256,
                        std::size_t cards) const;
    bool append(const std::string& bytes, std::string& error);

    std::unique_ptr<JournalFile> file_;
    bool created_ = false;
    std::size_t line_ = 0;
    std::size_t bytes_ = 0;
    double fsyncSeconds_ = 0;
};

}  // namespace quarnctl::issue
