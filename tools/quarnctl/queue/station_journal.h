// A station's own journal: its steps on each card, on disk (fsync) before
// the queue hears of them, so that what the station knows outlives the
// database being gone and the station itself being stopped. Lines, each
// of one run of the queue:
//   {"card":7,"run":"run1","station":12,"step":"claimed"}   the card is this station's
//   {"card":7,"run":"run1","station":12,"step":"printing"}  its print's first byte is next
//   {"card":7,"run":"run1","station":12,"step":"answered"}  the print command was answered
//   {"card":7,"run":"run1","station":12,"step":"settled"}   the queue has the card's outcome
// A station started again on the same journal settles first what the last
// one left: an answered card is done, a claimed one goes back, and a card
// whose print may have gone out is left to the operator.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "queue/card_queue.h"
#include "issue/journal_file.h"

namespace quarnctl::queue {

struct Unsettled {
    std::string station;
    std::size_t card = 0;
    std::string step;  // the last step: claimed, printing or answered
};

class StationJournal {
public:
    // Opens (or makes) the journal and locks it: one station to a journal.
    // A last line cut short by a stop while writing it is cut off.
    // `unsettled` gets the cards of this run that an earlier station left.
    bool open(const std::string& path, const std::string& run, std::vector<Unsettled>& unsettled, std::string& error);
    bool step(const std::string& station, std::size_t card, const char* what, std::string& error);

private:
    std::unique_ptr<issue::JournalFile> file_;
    std::string run_;
};

// Writes what the journal knows of each unsettled card onto it in the
// queue, as the station that held it; says so on `out`.
bool settle(CardQueue& queue, const RunInfo& run, StationJournal& journal, const std::vector<Unsettled>& cards,
            std::ostream& out, std::string& error);

}  // namespace quarnctl::queue
