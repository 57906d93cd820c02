// An edited list against its journal: the cards the journal knows matched
// by key with the list's rows as they are now.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "issue/issue_run.h"

namespace quarnctl::issue {

struct ListChanges {
    std::vector<std::string> rows;  // each journal card whose row was edited or left the list, told
    std::size_t rowsTold = 0;       // of those, how many `rows` holds (the first ones)
    std::size_t unknown = 0;        // rows whose key the journal does not know: a run would issue them
    std::size_t keyless = 0;        // journal cards started without a key
    std::vector<std::pair<std::size_t, CardRecord>> kept;  // done or uncertain cards, by their row now
};

ListChanges compareWithJournal(const Prepared& p, const JournalContents& journal);

// "card 4 (M-0004) is done and its row (now 7) was edited; ..."
std::string describeChanges(const ListChanges& changes);

}  // namespace quarnctl::issue
