// The card queue's statements over a Database: runs, their cards, the
// stations and the events. Each card's change of state is one statement
// that checks the state the table of card_state.h moves it from (and,
// for a station, that the card is still its own) and appends its event.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "queue/database.h"
#include "issue/card_state.h"

namespace quarnctl::queue {

using issue::CardEvent;
using issue::CardState;

struct RunInfo {
    std::string id, name;
    std::string listName, listSha256, templateName, templateSha256, templateText;
    std::vector<std::string> columns;
    std::string keyColumn;  // "" when the cards are named by number
    std::size_t cards = 0;
    bool paused = false;
};

struct QueuedCard {
    std::size_t number = 0;
    std::string key;
    std::vector<std::string> fields;  // in the run's column order
};

// What a station's step changed: the card moved, or it was not (any more)
// the station's in the expected state and nothing changed.
enum class Moved { Yes, No };

class CardQueue {
public:
    explicit CardQueue(Database& db) : db_(db) {}

    Database& database() { return db_; }

    bool findRun(const std::string& name, RunInfo& run, std::string& error);
    // The name of a run of this list with this template, if there is one.
    bool runOf(const std::string& listSha256, const std::string& templateSha256, std::optional<std::string>& name,
               std::string& error);
    // The run and all its cards in one transaction: all or nothing. The
    // cards come from `next` a batch at a time (an empty batch ends them),
    // so a long list is never held whole.
    using CardBatches = std::function<bool(std::vector<QueuedCard>& batch, std::string& error)>;
    bool insertRun(const RunInfo& run, std::size_t cards, const CardBatches& next, std::string& error);
    bool insertRun(const RunInfo& run, const std::vector<QueuedCard>& cards, std::string& error);
    bool setPaused(const std::string& runName, bool paused, std::string& error);

    // A station's row (a fresh id) and its session's advisory lock.
    bool openStation(const std::string& host, int port, int pid, std::string& station, std::string& error);
    bool lockStation(const std::string& station, std::string& error);

    // Takes the lowest waiting card of the run; none when there is none (or the run is paused).
    Failure claim(const RunInfo& run, const std::string& station, double leaseSeconds, std::optional<QueuedCard>& card,
                  std::string& error);
    // Moves one card by `event`. A station passes its id: the card must be
    // its own. The operator passes none and `by`.
    Failure move(const RunInfo& run, std::size_t card, CardEvent event, const std::optional<std::string>& station,
                 Moved& moved, std::string& error, const std::string& step = "", const std::string& code = "",
                 const std::string& by = "");
    // The station is alive: its heartbeat and its cards' leases renewed.
    Failure renew(const std::string& station, double leaseSeconds, std::string& error);
    // Cards of stations whose session is gone or whose lease ran out:
    // started ones back to pending, sent ones uncertain.
    Failure reapLost(const std::string& station, std::size_t& reaped, std::string& error);
    // Cards still to issue (pending or failed) and held (started or sent).
    Failure unfinished(const RunInfo& run, std::size_t& waiting, std::size_t& held, std::string& error);
    // Gives back the station's started cards but `known` (after a claim
    // whose answer was lost): their first command never went out.
    Failure withdrawStarted(const RunInfo& run, const std::string& station, std::size_t known, std::string& error);
    Failure stateOf(const RunInfo& run, std::size_t card, CardState& state, std::string& error);
    // A card by its key, or else by its number; 0 when neither names one.
    bool findCard(const RunInfo& run, const std::string& cardOrKey, std::size_t& card, std::string& error);

private:
    Database& db_;
};

// The SQL of a move's next state for the card's `state` column, and the
// list of the states it moves from: both from the table.
std::string nextStateSql(CardEvent event, const std::string& column);
std::string fromStatesSql(CardEvent event);

}  // namespace quarnctl::queue
