// What the operator does with the queue: import a run, look at it, decide
// an uncertain card, pause and resume a run, read its events. Each returns
// the exit status and writes its own messages.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "queue/database.h"

namespace quarnctl::queue {

// Checks the list (split by `delimiter`, 0: as the template says) and the
// template as quarnctl issue does and inserts the run with its cards in one
// transaction; nothing is inserted on any fault.
int importRun(const std::string& url, const std::string& list, const std::string& card, char delimiter,
              std::string name, std::ostream& out, std::ostream& err);

struct StatusRequest {
    std::string run;  // "" for every run
    bool uncertainOnly = false;
    bool json = false;
};
int showStatus(const std::string& url, const StatusRequest& request, std::ostream& out, std::ostream& err);
// The runs (counts, cards a minute, uncertain cards) and the live stations
// as the JSON of `queue status --json`; false with the message said on err.
bool statusJson(const std::string& url, const std::string& run, std::string& json, std::ostream& err);

// mark-done (reissue false) or reissue a card, by number or key; who
// decided and when go into the card's event.
int decideCard(const std::string& url, const std::string& run, const std::string& cardOrKey, bool reissue,
               std::ostream& out, std::ostream& err);

int pauseRun(const std::string& url, const std::string& run, bool paused, std::ostream& out, std::ostream& err);

// The run's events as the journal's JSON lines.
int printJournal(const std::string& url, const std::string& run, std::ostream& out, std::ostream& err);

// A connection to the queue with the schema in place, or nullptr with the
// message said on `err`.
std::unique_ptr<Database> openQueue(const std::string& url, std::ostream& err);

// Who an operator is in the events: user@host.
std::string operatorName();

}  // namespace quarnctl::queue
