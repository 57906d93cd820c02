/*
 * Carries out the operator's commands that change the queue. Each one opens the queue through
 * openQueue(), which also brings the schema up to date, then works through a CardQueue on that
 * connection and turns any error into a line on `err` and a failure status. importRun() checks its
 * files before it connects and streams the cards from the list in batches. decideCard() asks the
 * card state rules whether the decision is allowed before it moves the card.
 */
#include "queue/operator.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "queue/card_queue.h"
#include "queue/schema.h"
#include "core/exit_status.h"
#include "issue/issue_run.h"
#include "issue/journal_file.h"

namespace quarnctl::queue {

namespace {

int failed(std::ostream& err, const std::string& error) {
    err << "quarnctl: " << error << "\n";
    return kExitFailure;
}

// Relative image files would be looked for beside the template on each
// station, where the queue's copy of the template has none.
bool imagesReachable(const issue::Prepared& p, std::vector<std::string>& errors) {
    // Goes through all images rather than stopping at the first, so the operator sees every fault
    // at once: "logo.png" is reported, "/srv/logo.png" passes.
    for (const issue::ExternalImage& image : p.card.externalImages)
        if (!std::filesystem::path(image.file).is_absolute())
            errors.push_back(p.templatePath + ": the image file '" + image.file +
                             "' is relative; the queue holds the template's text alone, so give the file by a full "
                             "path that every station has");
    return errors.empty();
}

// The list's cards a batch at a time, each row read again from the file.
constexpr std::size_t kBatchCards = 1000;

CardQueue::CardBatches queuedCards(const issue::Prepared& p) {
    // The function keeps `row` between calls, hence `mutable`, and goes on where the last batch
    // ended: 2500 cards come as 1000, 1000 and 500, then as an empty batch. It holds `p` by
    // reference, so `p` must live until the last call.
    return [&p, row = std::size_t{1}](std::vector<QueuedCard>& batch, std::string& error) mutable {
        batch.clear();
        for (; row <= p.count() && batch.size() < kBatchCards; ++row) {
            // Rows count from 1. The row number as text serves as the key unless the list has a
            // key column, whose field then replaces it.
            QueuedCard card{row, std::to_string(row), {}};
            if (!p.list.readRow(row, card.fields, error)) return false;
            if (p.list.keyColumn) card.key = card.fields[*p.list.keyColumn];
            batch.push_back(std::move(card));
        }
        return true;
    };
}

}  // namespace

std::unique_ptr<Database> openQueue(const std::string& url, std::ostream& err) {
    std::string error;
    std::unique_ptr<Database> db = connectDatabase(url, error);
    // `error` comes from whichever step failed. If the schema step fails, the open connection is
    // closed on return.
    if (db && migrateSchema(*db, error)) return db;
    err << "quarnctl: " << error << "\n";
    return nullptr;
}

// Takes the first variable that is set and not empty, and "someone" if there is none, so an event
// always has a name before the '@'.
std::string operatorName() {
    const char* user = std::getenv("USER");
    if (!user || !*user) user = std::getenv("USERNAME");  // Windows
    if (!user || !*user) user = std::getenv("LOGNAME");
    return std::string(user && *user ? user : "someone") + "@" + issue::hostName();
}

int importRun(const std::string& url, const std::string& list, const std::string& card, char delimiter,
              std::string name, std::ostream& out, std::ostream& err) {
    issue::Prepared p;
    std::vector<std::string> errors;
    // The images are checked only when the preparation succeeded, as `p` is not complete before
    // that.
    if (!issue::prepareIssue(list, card, delimiter, p, errors) || !imagesReachable(p, errors)) {
        for (const std::string& e : errors) err << "quarnctl: " << e << "\n";
        err << "quarnctl: " << errors.size() << (errors.size() == 1 ? " fault" : " faults")
            << " found; nothing was inserted into the queue\n";
        return kExitFailure;
    }
    std::unique_ptr<Database> db = openQueue(url, err);
    if (!db) return kExitFailure;
    CardQueue queue(*db);
    std::string error;
    std::optional<std::string> existing;
    // A run is recognised by the hashes of its list and template, not by file names, so the same
    // contents under new names are still found.
    if (!queue.runOf(p.listSha256, p.templateSha256, existing, error)) return failed(err, error);
    if (existing)
        return failed(err, list + " with " + card + " is already the run '" + *existing +
                               "' in the queue; nothing was inserted (quarnctl queue status --run " + *existing +
                               " shows it)");
    // Without a given name, "lists/staff.csv" makes the run "staff", while the list name stored
    // below stays "staff.csv".
    if (name.empty()) name = std::filesystem::path(list).stem().string();
    RunInfo run;
    run.name = name;
    run.listName = std::filesystem::path(list).filename().string();
    run.listSha256 = p.listSha256;
    run.templateName = std::filesystem::path(card).filename().string();
    run.templateSha256 = p.templateSha256;
    run.templateText = p.templateText;
    run.columns = p.list.columns;
    run.keyColumn = p.card.key;
    if (!queue.insertRun(run, p.count(), queuedCards(p), error)) {
        // The name of the constraint in the server's message tells a taken run name from other
        // faults. If the schema renames that constraint, this text has to follow, or the operator
        // gets the general message.
        const bool taken = error.find("quarn_runs_name_key") != std::string::npos;
        return failed(err, taken ? "the queue has a run named '" + name + "' already: give another --name"
                                 : "the run was not inserted: " + error);
    }
    out << "run " << name << ": " << p.count() << " cards of " << list << " queued in " << shownUrl(url) << "\n";
    return kExitSuccess;
}

int decideCard(const std::string& url, const std::string& runName, const std::string& cardOrKey, bool reissue,
               std::ostream& out, std::ostream& err) {
    std::unique_ptr<Database> db = openQueue(url, err);
    if (!db) return kExitFailure;
    CardQueue queue(*db);
    RunInfo run;
    std::string error;
    std::size_t card = 0;
    if (!queue.findRun(runName, run, error) || !queue.findCard(run, cardOrKey, card, error)) return failed(err, error);
    // Cards are numbered from 1, so 0 is free to mean that none was found.
    if (card == 0) return failed(err, "run " + runName + " has no card with the key or number '" + cardOrKey + "'");
    const CardEvent event = reissue ? CardEvent::Reissue : CardEvent::MarkDone;
    CardState state = CardState::Pending;
    Moved moved = Moved::No;
    const std::string by = operatorName();
    // A decision that the card's state does not allow makes nextState give nothing: move() is then
    // skipped and `moved` stays No. That is no error here; the check below reports it with the
    // state just read.
    if (queue.stateOf(run, card, state, error) != Failure::None ||
        (issue::nextState(state, event) && queue.move(run, card, event, std::nullopt, moved, error, "",
                                                      reissue ? "reissued" : "marked done", by) != Failure::None))
        return failed(err, error);
    if (moved == Moved::No)
        return failed(err, "card " + std::to_string(card) + " of run " + runName + " is " + issue::stateName(state) +
                               ", neither uncertain nor done: the stations take care of it");
    out << "card " << card << " of run " << runName << (reissue ? " will be printed again" : " is done")
        << " (decided by " << by << ")\n";
    return kExitSuccess;
}

int pauseRun(const std::string& url, const std::string& runName, bool paused, std::ostream& out, std::ostream& err) {
    std::unique_ptr<Database> db = openQueue(url, err);
    if (!db) return kExitFailure;
    std::string error;
    if (!CardQueue(*db).setPaused(runName, paused, error)) return failed(err, error);
    out << "run " << runName
        << (paused ? " is paused: the stations finish their cards and claim no more" : " is resumed") << "\n";
    return kExitSuccess;
}

}  // namespace quarnctl::queue
