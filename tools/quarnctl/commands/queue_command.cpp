/*
 * Builds the "queue" command group and runs this machine as a station of a queue. Each command of
 * the group writes its words into one shared QueueWords while the command line is parsed, and its
 * callback later passes them to a function in queue::, whose return value becomes the exit status.
 * issueFromQueue() is the other entry: it lends the station a stop flag, routes SIGINT and SIGTERM
 * to that flag while runStation() works, and then puts the default signal handling back.
 */
#include "commands/queue_command.h"

#include <atomic>
#include <csignal>
#include <memory>

#include "cli/help.h"
#include "commands/delimiter_option.h"
#include "command_line/parse_command_line.h"
#include "queue/operator.h"
#include "queue/station.h"
#include "core/exit_status.h"

namespace quarnctl {

namespace {

// Lives at namespace scope because a signal handler takes no context of its own, and because the
// station holds a pointer to it for as long as it runs.
std::atomic<bool> stationStop{false};

extern "C" void onStationInterrupt(int) { stationStop = true; }

// One instance serves the whole group, so "mark-done", "pause" and "journal" share the same run
// field. That works because require_subcommand(1) lets one command through per command line. The
// callbacks hold it by shared_ptr, which keeps the option targets alive after addQueueCommand()
// returns.
struct QueueWords {
    std::string url, list, card, delimiter, name, run, cardOrKey;
    queue::StatusRequest status;
};

constexpr const char* kQueueHelp =
    "The queue is a PostgreSQL database named by a libpq URL (postgresql://user@host/db?sslmode=require) or\n"
    "keywords; the password comes from PGPASSFILE or PGPASSWORD and is never shown. Each station runs\n"
    "quarnctl --port N issue --queue URL --run NAME. docs/fleet.md tells how a bureau sets it up.";

void addUrl(CLI::App& command, QueueWords& w) {
    command.add_option("--queue", w.url, "the queue's database (a libpq URL)")->required()->type_name("URL");
}

// Every command of the group is made here, so that none can lack the required --queue. The
// caller's callback must keep w alive, since CLI11 writes to w.url at parse time.
CLI::App* subcommand(CLI::App& queue, CommandRun& chosen, const std::string& name, const std::string& summary,
                     CommandRun run, QueueWords& w) {
    CLI::App* command = addCommand(queue, chosen, name, summary, std::move(run));
    addUrl(*command, w);
    return command;
}

void addDecisions(CLI::App& queue, CommandRun& chosen, const std::shared_ptr<QueueWords>& w) {
    // Each pass registers one of two opposite commands over the same operator function. The flag
    // is captured by value, so each callback keeps the value of its own pass.
    for (const bool reissue : {false, true}) {
        CLI::App* command = subcommand(
            queue, chosen, reissue ? "reissue" : "mark-done",
            reissue ? "print an uncertain (or spoiled) card again" : "take an uncertain card as printed",
            [w, reissue](const Options&, std::ostream& out, std::ostream& err) {
                return queue::decideCard(w->url, w->run, w->cardOrKey, reissue, out, err);
            },
            *w);
        command->add_option("RUN", w->run, "the run")->required()->type_name("");
        command->add_option("CARD", w->cardOrKey, "the card's key, or its number")->required()->type_name("");
    }
    for (const bool paused : {true, false}) {
        CLI::App* command = subcommand(
            queue, chosen, paused ? "pause" : "resume",
            paused ? "stop the stations claiming the run's cards" : "let them claim again",
            [w, paused](const Options&, std::ostream& out, std::ostream& err) {
                return queue::pauseRun(w->url, w->run, paused, out, err);
            },
            *w);
        command->add_option("RUN", w->run, "the run")->required()->type_name("");
    }
}

}  // namespace

void addQueueCommand(CLI::App& tool, CommandRun& chosen) {
    auto w = std::make_shared<QueueWords>();
    // The group's own command has no run: one of its commands is required.
    CLI::App* queue = quarn::tools::withToolStyle(
        tool.add_subcommand("queue", "a run of cards in a database that several stations issue from"));
    queue->group(kToolCommandsGroup);
    queue->footer(kQueueHelp);
    queue->require_subcommand(1);
    CLI::App* import = subcommand(
        *queue, chosen, "import", "check a list and template as issue does and queue them as a run",
        [w](const Options&, std::ostream& out, std::ostream& err) -> int {
            char delimiter = 0;
            // A delimiter word that is refused ends the command with the usage status before
            // importRun() is called.
            if (!delimiterOf(w->delimiter, delimiter, err)) return kExitUsage;
            return queue::importRun(w->url, w->list, w->card, delimiter, w->name, out, err);
        },
        *w);
    import->add_option("LIST.csv", w->list, "the list of cards, a row each")->required()->type_name("");
    import->add_option("--card", w->card, "the card template")->required()->type_name("TEMPLATE.toml");
    addDelimiterOption(*import, w->delimiter);
    import->add_option("--name", w->name, "the run's name (default: the list's file name without .csv)")
        ->type_name("NAME");
    CLI::App* status = subcommand(
        *queue, chosen, "status", "the runs' counts, the live stations and the uncertain cards",
        [w](const Options&, std::ostream& out, std::ostream& err) {
            return queue::showStatus(w->url, w->status, out, err);
        },
        *w);
    status->add_option("--run", w->status.run, "only this run")->type_name("NAME");
    status->add_flag("--uncertain", w->status.uncertainOnly, "only the uncertain cards");
    status->add_flag("--json", w->status.json, "as JSON");
    CLI::App* journal = subcommand(
        *queue, chosen, "journal", "the run's events as journal lines",
        [w](const Options&, std::ostream& out, std::ostream& err) {
            return queue::printJournal(w->url, w->run, out, err);
        },
        *w);
    journal->add_option("RUN", w->run, "the run")->required()->type_name("");
    addDecisions(*queue, chosen, w);
}

int issueFromQueue(const Options& options, queue::StationSettings settings, std::ostream& out, std::ostream& err) {
    if (settings.run.empty()) {
        err << "quarnctl: issue --queue needs --run NAME (quarnctl queue status lists the runs)\n";
        return kExitUsage;
    }
    settings.stopRequested = &stationStop;
    // Cleared before the handlers are installed: a stop left from an earlier station in this
    // process would end the new one, and clearing it afterwards could lose a signal that had just
    // arrived.
    stationStop = false;
    std::signal(SIGINT, onStationInterrupt);
    std::signal(SIGTERM, onStationInterrupt);
    const int status = queue::runStation(options, settings, out, err);
    // With the station finished nobody reads the flag any more, so a later Ctrl-C has to end the
    // process in the default way.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return status;
}

}  // namespace quarnctl
