#include "queue/station.h"

#include <chrono>
#include <algorithm>
#include <thread>

#include "queue/heartbeat.h"
#include "queue/schema.h"
#include "queue/station_journal.h"
#include "core/exit_status.h"
#include "core/session.h"
#include "exports/report.h"
#include "issue/card_calls.h"
#include "issue/sha256.h"

namespace quarnctl::queue {

namespace {

using namespace quarnctl::issue;
using Clock = std::chrono::steady_clock;

constexpr auto kRetryPeriod = std::chrono::seconds(1);

// The run's template as the queue holds it, checked against its SHA-256.
bool runTemplate(const RunInfo& run, CardTemplate& card, std::string& error) {
    if (sha256Hex(run.templateText) != run.templateSha256) {
        error = "the run's template does not match its SHA-256: the queue's database was changed by hand";
        return false;
    }
    std::vector<std::string> errors;
    const bool read = readCardTemplateText(run.templateText, run.templateName, card, errors);
    if (!read) error = errors.empty() ? "the run's template cannot be read" : errors.front();
    return read;
}

enum class Ended { Done, Taken, Stop, Uncertain };

const char* endedName(Ended ended) {
    switch (ended) {
        case Ended::Done: return "done";
        case Ended::Taken: return "taken back by the queue, not printed";
        case Ended::Stop: return "stopped";
        case Ended::Uncertain: return "uncertain";
    }
    return "";
}

class Station {
public:
    Station(CardQueue& queue, const RunInfo& run, const CardTemplate& card, std::string id, StationJournal& journal,
            const StationSettings& settings, std::int32_t timeoutMs, std::ostream& out, std::ostream& err)
        : queue_(queue),
          run_(run),
          card_(card),
          id_(std::move(id)),
          journal_(journal),
          settings_(settings),
          timeoutMs_(timeoutMs),
          out_(out),
          err_(err) {}

    int loop();

private:
    Ended issue(const QueuedCard& card, std::string& why);
    Ended print(const QueuedCard& card, const CardCall& call, std::string& why);
    bool noted(const QueuedCard& card, const char* step, std::string& why) {
        std::string error;
        if (journal_.step(id_, card.number, step, error)) return true;
        why = error + "; a station that cannot keep its journal issues no card";
        return false;
    }
    Ended printAnswered(const QueuedCard& card, const quarnctl::Outcome& outcome, const CardCall& call,
                        std::string& why);
    bool claimNext(std::optional<QueuedCard>& card, bool& finished);
    Failure reached(const std::function<Failure(std::string&)>& statement, bool stoppable = false);
    Failure move(const QueuedCard& card, CardEvent event, Moved& moved, const std::string& step = "",
                 const std::string& code = "");
    bool waitForDecision(const QueuedCard& card);
    bool statusStops(std::string& why);
    bool stopRequested() const { return settings_.stopRequested && settings_.stopRequested->load(); }
    int stoppedOnRequest() const {
        err_ << "quarnctl: stopped on request; the other stations go on\n";
        return kExitFailure;
    }
    void pause() const { std::this_thread::sleep_for(kRetryPeriod); }
    std::string name(const QueuedCard& card) const {
        return "card " + std::to_string(card.number) + (run_.keyColumn.empty() ? "" : " (" + card.key + ")");
    }

    CardQueue& queue_;
    const RunInfo& run_;
    const CardTemplate& card_;
    std::string id_;
    StationJournal& journal_;
    const StationSettings& settings_;
    std::int32_t timeoutMs_;
    std::ostream& out_;
    std::ostream& err_;
};

// Runs a statement until it reaches the database: a lost connection is
// made again each second while the station stops claiming. With no card in
// hand (`stoppable`) a stop request ends the wait, as Lost; a card's own
// steps wait on, since the queue must hear what became of the card.
Failure Station::reached(const std::function<Failure(std::string&)>& statement, bool stoppable) {
    bool told = false;
    for (;;) {
        std::string error;
        const Failure failure = statement(error);
        if (failure != Failure::Lost) {
            if (failure == Failure::Refused) err_ << "quarnctl: the queue refused a step: " << error << "\n";
            return failure;
        }
        if (!told) err_ << "quarnctl: the queue's database is gone (" << error << "); trying again each second\n";
        told = true;
        do {
            if (stoppable && stopRequested()) return Failure::Lost;
            pause();
        } while (!queue_.database().reconnect(error));
        out_ << "the queue's database is back" << std::endl;
    }
}

Failure Station::move(const QueuedCard& card, CardEvent event, Moved& moved, const std::string& step,
                      const std::string& code) {
    return reached(
        [&](std::string& error) { return queue_.move(run_, card.number, event, id_, moved, error, step, code); });
}

int Station::loop() {
    std::string why;
    if (statusStops(why)) {
        err_ << "quarnctl: stopped: " << why << " before the first card\n";
        return kExitFailure;
    }
    for (;;) {
        std::optional<QueuedCard> card;
        bool finished = false;
        if (stopRequested()) return stoppedOnRequest();
        if (!claimNext(card, finished)) return stopRequested() ? stoppedOnRequest() : kExitFailure;
        if (finished) {
            out_ << "station " << id_ << ": no card of run " << run_.name << " is left to issue" << std::endl;
            return kExitSuccess;
        }
        if (!card) continue;
        const Clock::time_point begin = Clock::now();
        Ended ended = noted(*card, "claimed", why) ? issue(*card, why) : Ended::Stop;
        if (!noted(*card, "settled", why)) ended = Ended::Stop;
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        char line[64];
        std::snprintf(line, sizeof line, " %.2f s", seconds);
        out_ << name(*card) << " " << endedName(ended) << line << std::endl;
        if (ended == Ended::Stop) {
            err_ << "quarnctl: stopped: " << why << "\n";
            return kExitFailure;
        }
        if (ended == Ended::Uncertain && !waitForDecision(*card)) return kExitFailure;
        if (statusStops(why)) {
            err_ << "quarnctl: stopped: " << why << " after " << name(*card) << "\n";
            return kExitFailure;
        }
    }
}

// The next card, or `finished` when the run has none waiting or held; a
// paused run, or cards held by others, are waited for.
bool Station::claimNext(std::optional<QueuedCard>& card, bool& finished) {
    bool lost = false;
    const Failure failure = reached(
        [&](std::string& error) {
            const Failure f = queue_.claim(run_, id_, settings_.leaseSeconds, card, error);
            lost = lost || f == Failure::Lost;
            return f;
        },
        true);
    if (failure != Failure::None) return false;
    if (lost) {
        // A claim whose answer was lost may have taken a card: give back any
        // started card of this station that it does not know of.
        const std::size_t known = card ? card->number : 0;
        if (reached([&](std::string& error) { return queue_.withdrawStarted(run_, id_, known, error); }, true) !=
            Failure::None)
            return false;
    }
    if (card) return true;
    std::size_t waiting = 0, held = 0;
    if (reached([&](std::string& error) { return queue_.unfinished(run_, waiting, held, error); }, true) !=
        Failure::None)
        return false;
    finished = waiting == 0 && held == 0;
    if (!finished) pause();
    return true;
}

Ended Station::issue(const QueuedCard& card, std::string& why) {
    CardList list;
    list.columns = run_.columns;
    std::vector<RowFault> faults;
    const CardCalls calls = cardCalls(card_, list, card.fields, card.number, faults);
    Moved moved;
    if (!faults.empty()) {
        move(card, CardEvent::Fail, moved, "check", faults.front().column + ": " + faults.front().message);
        why = name(card) + ": " + faults.front().message;
        return Ended::Stop;
    }
    for (std::size_t i = 0; i < calls.calls.size(); ++i) {
        const CardCall& call = calls.calls[i];
        if (i == calls.printCall) return print(card, call, why);
        const quarnctl::Outcome outcome = call.entry->call(call.args, call.timeoutOr(timeoutMs_));
        const StopStatus* stop = card_.stopAfter(outcome);
        if (!succeeded(*call.entry, outcome) || stop) {
            const std::string reason = stop ? statusText(outcome.status, *stop) : describeResult(*call.entry, outcome);
            move(card, CardEvent::Fail, moved, call.step, reason);
            why = name(card) + ": " + call.step + " failed (" + reason + "); nothing of it was printed. " +
                  (stop ? stop->action : "Check the cable and the device's power") +
                  ", then start the station again: the card goes to the next station free.";
            return Ended::Stop;
        }
    }
    return Ended::Done;
}

// The print goes out only once the queue has committed the card as sent by
// this station, and the journal holds that its first byte is next.
Ended Station::print(const QueuedCard& card, const CardCall& call, std::string& why) {
    std::string error;
    Moved moved = Moved::No;
    const Failure sent = queue_.move(run_, card.number, CardEvent::Send, id_, moved, error);
    if (sent == Failure::Lost) {
        // Committed or not, nobody can tell: the print stays unsent, and the
        // card goes back once the database is reached again.
        err_ << "quarnctl: " << name(card) << ": the queue was lost while recording its print (" << error
             << "); it is not printed\n";
        move(card, CardEvent::Withdraw, moved);
        return Ended::Taken;
    }
    if (sent != Failure::None || moved == Moved::No) return Ended::Taken;
    if (!noted(card, "printing", why)) {
        move(card, CardEvent::Withdraw, moved);
        return Ended::Stop;
    }
    const quarnctl::Outcome outcome = call.entry->call(call.args, call.timeoutOr(timeoutMs_));
    if (succeeded(*call.entry, outcome) && !noted(card, "answered", why)) return Ended::Stop;
    return printAnswered(card, outcome, call, why);
}

Ended Station::printAnswered(const QueuedCard& card, const quarnctl::Outcome& outcome, const CardCall& call,
                             std::string& why) {
    Moved moved;
    if (!succeeded(*call.entry, outcome)) {
        move(card, CardEvent::Lose, moved, "print", describeResult(*call.entry, outcome));
        err_ << "quarnctl: " << name(card) << " is uncertain: the print command got no answer ("
             << describeResult(*call.entry, outcome) << "); the device may or may not have printed it. This station "
             << "claims no card until it is decided. Look at the output tray: if the card is there and good, run "
             << "quarnctl queue mark-done " << run_.name << " " << card.key << "; if not (or spoiled), quarnctl queue "
             << "reissue " << run_.name << " " << card.key << "\n";
        return Ended::Uncertain;
    }
    // Taken as lost while the queue was out of reach, the card is still this
    // station's: it confirms the answer it had.
    if (move(card, CardEvent::Answer, moved) == Failure::None && moved == Moved::No)
        move(card, CardEvent::Confirm, moved);
    if (moved == Moved::No) {
        err_ << "quarnctl: " << name(card) << " was printed, but the queue no longer had it as this station's: "
             << "run quarnctl queue mark-done " << run_.name << " " << card.key << "\n";
        return Ended::Done;
    }
    const StopStatus* stop = card_.stopAfter(outcome);
    if (!stop) return Ended::Done;
    why = name(card) + " was printed; the device then reports " + statusText(outcome.status, *stop) +
          ". Look at the card: if it is spoiled, run quarnctl queue reissue " + run_.name + " " + card.key + ". " +
          stop->action + ".";
    return Ended::Stop;
}

bool Station::waitForDecision(const QueuedCard& card) {
    CardState state = CardState::Uncertain;
    while (state == CardState::Uncertain) {
        if (stopRequested()) return false;
        pause();
        if (reached([&](std::string& error) { return queue_.stateOf(run_, card.number, state, error); }, true) !=
            Failure::None)
            return false;
    }
    out_ << name(card) << " was decided (" << stateName(state) << "): this station claims again" << std::endl;
    return true;
}

// Asks the device for its status; true (with `why`) when it stops the station.
bool Station::statusStops(std::string& why) {
    CardCall call{findExport("RequestStatus"), {}, "status check", 0};
    const quarnctl::Outcome outcome = call.entry->call(call.args, timeoutMs_);
    if (!succeeded(*call.entry, outcome)) {
        why = "the status check failed (" + describeResult(*call.entry, outcome) +
              "). Check the cable and the device's power, then start the station again";
        return true;
    }
    if (const StopStatus* stop = card_.stopFor(outcome.status)) {
        why = "the device reports " + statusText(outcome.status, *stop) + ". " + stop->action;
        return true;
    }
    return false;
}

// The station's journal opened and what an earlier station left on it settled.
bool openJournal(CardQueue& queue, const RunInfo& run, const std::string& path, StationJournal& journal,
                 std::ostream& out, std::string& error) {
    std::vector<Unsettled> unsettled;
    return journal.open(path, run.name, unsettled, error) && settle(queue, run, journal, unsettled, out, error);
}

}  // namespace

int runStation(const Options& options, const StationSettings& settings, std::ostream& out, std::ostream& err) {
    std::string error;
    // A statement unanswered for half a lease (5 s at least) is taken as a cut line.
    const double answerSeconds = std::max(5.0, settings.leaseSeconds / 2);
    std::unique_ptr<Database> db = connectDatabase(settings.url, error, answerSeconds);
    std::unique_ptr<Database> beatDb = db ? connectDatabase(settings.url, error, answerSeconds) : nullptr;
    if (!beatDb) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    CardQueue queue(*db);
    RunInfo run;
    CardTemplate card;
    std::string station;
    StationJournal journal;
    const int port = options.port.value_or(0);
    const std::string journalPath = settings.journal.empty()
                                        ? "quarnctl-station-COM" + std::to_string(port) + ".journal"
                                        : settings.journal;
    const bool ready = migrateSchema(*db, error) && queue.findRun(settings.run, run, error) &&
                       openJournal(queue, run, journalPath, journal, out, error) &&
                       queue.openStation(hostName(), port, static_cast<int>(processId()), station, error) &&
                       runTemplate(run, card, error);
    if (!ready) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    Heartbeat heartbeat(std::move(beatDb), station, settings.leaseSeconds);
    Session session(options);
    if (!heartbeat.start(error) || !session.prepare(err, error) || !session.open(error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    out << "station " << station << " on " << hostName() << " COM" << session.port() << ": issuing run " << run.name
        << " (" << run.cards << " cards) from " << shownUrl(settings.url) << std::endl;
    Station loop(queue, run, card, station, journal, settings, options.timeoutMs, out, err);
    return loop.loop();
}

}  // namespace quarnctl::queue
