#include "commands/issue_command.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "commands/delimiter_option.h"
#include "issue/card_preview.h"
#include "issue/issue_run.h"
#include "os/console.h"
#include "commands/queue_command.h"
#include "core/exit_status.h"
#include "core/session.h"
#include "exports/values.h"
#include "command_line/parse_command_line.h"

namespace quarnctl {

namespace {

using namespace quarnctl::issue;

struct IssueWords {
    std::string list, card, journal, preview, report;  // no journal: LIST.csv.journal
    std::string delimiter;                             // "": the template's, else a comma
    bool dryRun = false;
    bool verbose = false;
    bool acceptChangedList = false;
    std::vector<OperatorDecision> decisions;
    std::string queue, run;  // a station of the queue's run instead of a list
    double leaseSeconds = 30;
};

// A repeatable option that records the operator's decision on a card, in
// the order the decisions are given.
void addDecision(CLI::App& issue, IssueWords& w, const std::string& name, Decision decision, const std::string& help) {
    issue
        .add_option_function<std::string>(
            name,
            [&w, name, decision](const std::string& word) {
                ParseError parseError;
                const auto card = parseUnsigned(word, parseError);
                w.decisions.push_back({decision, card ? *card : 0, word});
            },
            help)
        ->type_name("CARD|KEY")
        ->trigger_on_parse();
}

std::string duration(double seconds) {
    char text[32];
    const long s = std::lround(seconds);
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A bar with the count, rate and time left on a terminal; elsewhere a line
// a card, each on its way at once, so a log shows the run as it goes.
class Progress : public RunObserver {
public:
    Progress(const Prepared& p, std::ostream& out, bool terminal) : p_(p), out_(out), terminal_(terminal) {}

    void cardEnded(std::size_t index, const CardResult& result, const RunProgress& progress) override {
        elapsed_ += result.seconds;
        if (!terminal_) {
            char line[160];
            std::snprintf(line, sizeof line, "%zu/%zu %s %s %.2f s", progress.done, progress.total,
                          cardName(p_.card, p_.list, index + 1).c_str(), outcomeName(result.outcome), result.seconds);
            out_ << line << (result.step.empty() ? "" : " at " + result.step) << std::endl;
            return;
        }
        constexpr int kWidth = 30;
        const int filled = progress.total ? static_cast<int>(kWidth * progress.done / progress.total) : kWidth;
        const double rate = elapsed_ > 0 ? progress.issued / elapsed_ * 60 : 0;
        const std::size_t left = progress.toIssue > progress.issued ? progress.toIssue - progress.issued : 0;
        const double eta = progress.issued ? elapsed_ / progress.issued * left : 0;
        char line[200];
        std::snprintf(line, sizeof line, "\r[%s%s] %zu/%zu  %.1f cards/min  ETA %s  ", std::string(filled, '#').c_str(),
                      std::string(kWidth - filled, ' ').c_str(), progress.done, progress.total, rate,
                      duration(eta).c_str());
        out_ << line << std::flush;
        open_ = true;
        if (result.outcome != issue::Outcome::Done || progress.done == progress.total) end();
    }

    // Ends the bar's line, so that what follows starts on a line of its own.
    void end() {
        if (open_) out_ << "\n" << std::flush;
        open_ = false;
    }

private:
    const Prepared& p_;
    std::ostream& out_;
    bool terminal_;
    bool open_ = false;
    double elapsed_ = 0;
};

bool writeReport(const std::string& path, const Prepared& p, const RunReport& report, std::string& error) {
    std::ofstream file(path);
    file << "card,key,outcome,step,reason,seconds\n";
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    };
    const auto key = p.list.keyColumn;
    for (std::size_t i = 0; i < report.cards.size(); ++i) {
        const CardResult& r = report.cards[i];
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
        file << i + 1 << "," << quoted(key ? p.list.value(i + 1, *key) : "") << "," << outcomeName(r.outcome) << ","
             << quoted(r.step) << "," << quoted(r.reason) << "," << seconds << "\n";
    }
    if (!file) error = "cannot write the report " + path;
    return static_cast<bool>(file);
}

// What the operator needs: how many cards ended how, each uncertain card
// with its two ways on, the time and the pace; with --verbose also where
// the time went.
void printSummary(std::ostream& out, const Prepared& p, const RunReport& report, bool verbose) {
    std::size_t counts[5] = {};
    for (const CardResult& r : report.cards) ++counts[static_cast<int>(r.outcome)];
    auto count = [&](issue::Outcome o) { return counts[static_cast<int>(o)]; };
    const double minutes = report.wallSeconds / 60;
    char line[256];
    std::snprintf(line, sizeof line,
                  "summary: %zu done (%zu in this run, %zu before), %zu failed, %zu uncertain, %zu not reached; "
                  "%s, %.1f cards a minute",
                  count(issue::Outcome::Done) + count(issue::Outcome::AlreadyDone), count(issue::Outcome::Done),
                  count(issue::Outcome::AlreadyDone), count(issue::Outcome::Failed), count(issue::Outcome::Uncertain),
                  count(issue::Outcome::NotReached), duration(report.wallSeconds).c_str(),
                  minutes > 0 ? report.issued / minutes : 0.0);
    out << line << "\n";
    for (std::size_t i = 0; i < report.cards.size(); ++i)
        if (report.cards[i].outcome == issue::Outcome::Uncertain)
            out << "uncertain: " << cardName(p.card, p.list, i + 1) << ": run again with " << decisionOptions(i + 1)
                << "\n";
    if (verbose && report.issued > 0) {
        // Calls and journal writes are parts of the run's time, measured
        // within it; the rest is the tool's own.
        const double own = std::max(0.0, report.wallSeconds - report.callSeconds - report.fsyncSeconds);
        std::snprintf(line, sizeof line,
                      "engine: %.3f s a card: calls %.3f s, journal to disk %.4f s, the tool's own %.4f s "
                      "(%.2f %% of the run); journal %zu bytes",
                      report.wallSeconds / report.issued, report.callSeconds / report.issued,
                      report.fsyncSeconds / report.issued, own / report.issued,
                      report.wallSeconds > 0 ? 100 * own / report.wallSeconds : 0.0, report.journalBytes);
        out << line << "\n";
    }
    out << std::flush;
}

// The run itself: the journal locked and checked before the port opens,
// then every card not yet done.
int issueCards(const Options& options, const IssueWords& words, const Prepared& prepared, std::ostream& out,
               std::ostream& err) {
    std::string error;
    std::atomic<bool> stopRequested{false};
    RunSettings settings;
    settings.timeoutMs = options.timeoutMs;
    settings.stopRequested = &stopRequested;
    settings.acceptChangedList = words.acceptChangedList;
    OpenedRun opened;
    const std::string journal = words.journal.empty() ? words.list + ".journal" : words.journal;
    Session session(options);
    if (!issue::openRun(prepared, journal, words.decisions, settings, opened, error) || !session.prepare(err, error) ||
        !session.open(error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    Progress progress(prepared, out, outputIsConsole());
    RunReport report;
    bool ran;
    {
        InterruptCatcher catcher(stopRequested);
        ran = issue::runIssue(prepared, opened, settings, progress, report, error);
    }
    progress.end();
    if (!ran) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    if (!report.changeNote.empty()) out << "note: " << report.changeNote << "\n";
    printSummary(out, prepared, report, words.verbose);
    if (!report.stopMessage.empty()) err << "quarnctl: stopped: " << report.stopMessage << "\n";
    if (!words.report.empty() && !writeReport(words.report, prepared, report, error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    return report.finished ? kExitSuccess : kExitFailure;
}

constexpr const char* kIssueHelp =
    "Issues one card for each row of LIST.csv (a header row names the columns), each\n"
    "card's cycle as TEMPLATE.toml describes it with the row's values in its {column}\n"
    "fields. Every row is checked first; all faults are told together and nothing is\n"
    "printed. --dry-run stops after the checks; --preview DIR also writes each card's\n"
    "picture and a contact sheet. The journal (LIST.csv.journal unless --journal) records\n"
    "each card's steps, so the same command again resumes: done cards are skipped,\n"
    "failed ones retried. A card whose print command got no answer is uncertain: the run\n"
    "stops before it until the operator gives --mark-done CARD (it was printed) or\n"
    "--reissue CARD (print it again). Ctrl-C stops after the current card. --report FILE\n"
    "writes one CSV row per card with its outcome. docs/issue.md tells the formats.";

int runIssue(const Options& options, const IssueWords& words, std::ostream& out, std::ostream& err) {
    if (!words.queue.empty() || !words.run.empty()) {
        if (!words.list.empty() || !words.card.empty()) {
            err << "quarnctl: issue --queue takes the run's list and template from the queue: give no LIST.csv or "
                   "--card\n";
            return kExitUsage;
        }
        return issueFromQueue(options, {words.queue, words.run, words.leaseSeconds, words.journal, nullptr}, out, err);
    }
    if (words.list.empty() || words.card.empty()) {
        err << "quarnctl: issue needs LIST.csv and --card TEMPLATE.toml (or --queue URL --run NAME)\n";
        return kExitUsage;
    }
    std::string error;
    Prepared prepared;
    std::vector<std::string> errors;
    char delimiter = 0;
    if (!delimiterOf(words.delimiter, delimiter, err)) return kExitUsage;
    if (!prepareIssue(words.list, words.card, delimiter, prepared, errors)) {
        for (const std::string& e : errors) err << "quarnctl: " << e << "\n";
        err << "quarnctl: " << errors.size() << (errors.size() == 1 ? " fault" : " faults")
            << " found; nothing was sent to the device\n";
        return kExitFailure;
    }
    out << "issue: " << counted(prepared.count(), "card", "cards") << " of " << words.list << " checked against "
        << words.card << "\n";
    if (!words.preview.empty() && !writeCardPreviews(prepared, words.preview, options.timeoutMs, out, error)) {
        err << "quarnctl: preview: " << error << "\n";
        return kExitFailure;
    }
    if (words.dryRun) {
        out << "dry run: nothing was sent to the device\n";
        return kExitSuccess;
    }
    return issueCards(options, words, prepared, out, err);
}

}  // namespace

void addIssueCommand(CLI::App& tool, CommandRun& chosen) {
    auto words = std::make_shared<IssueWords>();
    CLI::App* issue = addCommand(tool, chosen, "issue",
                                 "issue a card for each row of a CSV list, resumable from its journal",
                                 [words](const Options& options, std::ostream& out, std::ostream& err) {
                                     return runIssue(options, *words, out, err);
                                 });
    issue->footer(kIssueHelp);
    issue->add_option("LIST.csv", words->list, "the list of cards, a row each")->type_name("");
    issue->add_option("--card", words->card, "the card template")->type_name("TEMPLATE.toml");
    addDelimiterOption(*issue, words->delimiter);
    issue
        ->add_option("--journal", words->journal,
                     "the journal (default LIST.csv.journal; with --queue the station's own, default "
                     "quarnctl-station-COMn.journal)")
        ->type_name("FILE");
    issue->add_flag("--dry-run", words->dryRun, "stop after the checks");
    issue->add_flag("--accept-changed-list", words->acceptChangedList,
                    "go on from the journal of an edited list: its done and uncertain cards kept by key");
    issue->add_flag("--verbose", words->verbose, "also tell where the run's time went");
    issue->add_option("--preview", words->preview, "write each card's picture and a contact sheet to DIR")
        ->type_name("DIR");
    issue->add_option("--report", words->report, "write one CSV row per card with its outcome")->type_name("FILE");
    addDecision(*issue, *words, "--reissue", Decision::Reissue, "print the uncertain card again (its row or key)");
    addDecision(*issue, *words, "--mark-done", Decision::MarkDone, "the uncertain card was printed (its row or key)");
    issue->add_option("--queue", words->queue, "be a station of a card queue (docs/fleet.md)")->type_name("URL");
    issue->add_option("--run", words->run, "the queue's run to issue")->type_name("NAME");
    issue->add_option("--lease", words->leaseSeconds, "seconds a station's card is its own without a heartbeat")
        ->type_name("SECONDS")
        ->check(CLI::Range(3.0, 3600.0));
}

}  // namespace quarnctl
