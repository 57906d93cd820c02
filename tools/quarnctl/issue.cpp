#include "issue.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "issue/card_preview.h"
#include "issue/issue_run.h"
#include "queue.h"
#include "run.h"
#include "session.h"
#include "cli/values.h"
#include "parse_command_line.h"

namespace quarnctl {

namespace {

using namespace quarnctl::issue;

// Set by the signal handler and read through RunSettings by the run, hence atomic.
std::atomic<bool> stopRequested{false};

// A signal handler may do very little; it sets the flag and leaves the stopping to the run.
extern "C" void onInterrupt(int) { stopRequested = true; }

struct IssueWords {
    std::string list, card, journal, preview, report;  // no journal: LIST.csv.journal
    bool dryRun = false;
    std::vector<OperatorDecision> decisions;
    std::string queue, run;  // a station of the queue's run instead of a list
    double leaseSeconds = 30;
};

// A repeatable option that records the operator's decision on a card, in
// the order the decisions are given.
void addDecision(CLI::App& issue, IssueWords& w, const std::string& name, Decision decision, const std::string& help) {
    // trigger_on_parse runs the function at each occurrence instead of once per option at the end.
    // So "--reissue 3 --mark-done 5 --reissue 7" is stored as 3, 5, 7 and not grouped by option.
    // `w` is held by reference and must outlive the parsing.
    issue.add_option_function<std::string>(
             name,
             [&w, name, decision](const std::string& word) {
                 ParseError parseError;
                 const auto card = parseUnsigned(word, parseError);
                 // *card is read below without another test, so refuseValue must not return.
                 if (!card)
                     quarn::tools::refuseValue(name + " takes a card number (the row of the list, 1 for the first card)");
                 w.decisions.push_back({decision, *card});
             },
             help)
        ->type_name("CARD")
        ->trigger_on_parse();
}

std::string duration(double seconds) {
    char text[32];
    // Rounds to the nearest second: 125.6 becomes 126 and "2:06". Minutes do not turn into hours,
    // so 3725 seconds give "62:05".
    const long s = static_cast<long>(seconds + 0.5);
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// A bar with the count, rate and time left on a terminal; a plain line a
// card otherwise.
class Progress : public RunObserver {
public:
    // Keeps references to the prepared cards and the stream, which must outlive the run.
    Progress(const Prepared& p, std::ostream& out, bool terminal) : p_(p), out_(out), terminal_(terminal) {}

    void cardEnded(std::size_t index, const CardResult& result, std::size_t issued, std::size_t toIssue) override {
        // Adds up the cards' own seconds, so the rate and the time left leave out time spent
        // between cards. 12 cards in 90 seconds give 12 / 90 * 60 = 8 cards a minute.
        elapsed_ += result.seconds;
        const double rate = elapsed_ > 0 ? issued / elapsed_ * 60 : 0;
        // The index counts from 0, card numbers from 1.
        const std::string name = cardName(p_.card, p_.list, index + 1);
        if (!terminal_) {
            char line[160];
            std::snprintf(line, sizeof line, "%zu/%zu %s %s %.2f s", issued, toIssue, name.c_str(),
                          outcomeName(result.outcome), result.seconds);
            out_ << line << (result.step.empty() ? "" : " at " + result.step) << "\n";
            return;
        }
        constexpr int kWidth = 30;
        // Multiplying first keeps the integer division useful: 30 * 7 / 20 is 10, while 7 / 20
        // first would be 0. With nothing to issue the bar is full. `issued` must not exceed
        // `toIssue`, or the count of blanks below would be negative.
        const int filled = toIssue ? static_cast<int>(kWidth * issued / toIssue) : kWidth;
        // The average so far times the cards left: 90 seconds for 12 of 20 cards leave 7.5 * 8 =
        // 60 seconds.
        const double left = issued ? elapsed_ / issued * (toIssue - issued) : 0;
        char line[200];
        // The carriage return draws over the previous bar, and the closing blanks cover the end of
        // a slightly longer one.
        std::snprintf(line, sizeof line, "\r[%s%s] %zu/%zu  %.1f cards/min  ETA %s  ",
                      std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(), issued, toIssue,
                      rate, duration(left).c_str());
        out_ << line << std::flush;
        // A card that did not end as done keeps its bar on the screen, and the next bar starts on
        // a new line. The last card ends the line too.
        if (result.outcome != issue::Outcome::Done || issued == toIssue) out_ << "\n";
    }

private:
    const Prepared& p_;
    std::ostream& out_;
    bool terminal_;
    double elapsed_ = 0;
};

// Writes one row per entry of report.cards. Entry i is matched with row i of the list, so both
// must keep the same order.
bool writeReport(const std::string& path, const Prepared& p, const RunReport& report, std::string& error) {
    std::ofstream file(path);
    file << "card,key,outcome,step,reason,seconds\n";
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        // CSV doubles a quote inside a quoted field: a"b becomes "a""b". Commas and line breaks in
        // a reason stay inside the quotes.
        for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + "\"";
    };
    // Without a key in the template, or without such a column in the list, the key field is
    // written as an empty quoted text.
    const auto key = p.card.key.empty() ? std::nullopt : p.list.column(p.card.key);
    for (std::size_t i = 0; i < report.cards.size(); ++i) {
        const CardResult& r = report.cards[i];
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
        file << i + 1 << "," << quoted(key ? p.list.rows[i][*key] : "") << "," << outcomeName(r.outcome) << ","
             << quoted(r.step) << "," << quoted(r.reason) << "," << seconds << "\n";
    }
    // A stream stays failed once it has failed, so a file that could not be opened is found here
    // too.
    if (!file) error = "cannot write the report " + path;
    return static_cast<bool>(file);
}

void printSummary(std::ostream& out, const RunReport& report) {
    // Indexed by the outcome's number, so every Outcome value must be below 5; a new outcome needs
    // a larger array and a place in the text.
    std::size_t counts[5] = {};
    for (const CardResult& r : report.cards) ++counts[static_cast<int>(r.outcome)];
    char line[256];
    // The averages divide by the cards issued in this run and are 0 when there were none, as when
    // a resumed list is already done. The engine's own share is what calls and fsync leave of the
    // wall time, relative to the calls: 10 s wall, 8 s calls and 0.4 s fsync give 1.6 / 8 = 20 %.
    const double perCard = report.issued ? report.wallSeconds / report.issued : 0;
    std::snprintf(line, sizeof line,
                  "summary: %zu done (%zu in this run, %zu before), %zu failed, %zu uncertain, %zu not reached; "
                  "%.3f s a card (calls %.3f s, journal fsync %.4f s, the engine's own %.2f %%)",
                  counts[static_cast<int>(issue::Outcome::Done)] + counts[static_cast<int>(issue::Outcome::AlreadyDone)],
                  counts[static_cast<int>(issue::Outcome::Done)], counts[static_cast<int>(issue::Outcome::AlreadyDone)],
                  counts[static_cast<int>(issue::Outcome::Failed)], counts[static_cast<int>(issue::Outcome::Uncertain)],
                  counts[static_cast<int>(issue::Outcome::NotReached)], perCard,
                  report.issued ? report.callSeconds / report.issued : 0,
                  report.issued ? report.fsyncSeconds / report.issued : 0,
                  report.callSeconds > 0
                      ? 100 * (report.wallSeconds - report.callSeconds - report.fsyncSeconds) / report.callSeconds
                      : 0);
    out << line << "\n";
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
            err << "quarnctl: issue --queue takes the run's list and template from the queue: give no LIST.csv or --card\n";
            return kExitUsage;
        }
        return issueFromQueue(options, words.queue, words.run, words.leaseSeconds, out, err);
    }
    if (words.list.empty() || words.card.empty()) {
        err << "quarnctl: issue needs LIST.csv and --card TEMPLATE.toml (or --queue URL --run NAME)\n";
        return kExitUsage;
    }
    std::string error;
    Prepared prepared;
    std::vector<std::string> errors;
    if (!prepareIssue(words.list, words.card, prepared, errors)) {
        for (const std::string& e : errors) err << "quarnctl: " << e << "\n";
        err << "quarnctl: " << errors.size() << (errors.size() == 1 ? " fault" : " faults")
            << " found; nothing was sent to the device\n";
        return kExitFailure;
    }
    out << "issue: " << prepared.cards.size() << " cards of " << words.list << " checked against " << words.card
        << "\n";
    if (!words.preview.empty() && !writeCardPreviews(prepared, words.preview, options.timeoutMs, out, error)) {
        err << "quarnctl: preview: " << error << "\n";
        return kExitFailure;
    }
    if (words.dryRun) {
        out << "dry run: nothing was sent to the device\n";
        return kExitSuccess;
    }
    Session session(options);
    if (!session.prepare(err, error) || !session.open(error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    stopRequested = false;
    std::signal(SIGINT, onInterrupt);
    RunSettings settings;
    settings.timeoutMs = options.timeoutMs;
    settings.stopRequested = &stopRequested;
    Progress progress(prepared, out, isatty(STDOUT_FILENO) == 1);
    RunReport report;
    const std::string journal = words.journal.empty() ? words.list + ".journal" : words.journal;
    const bool ran = issue::runIssue(prepared, journal, words.decisions, settings, progress, report, error);
    std::signal(SIGINT, SIG_DFL);
    if (!ran) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    printSummary(out, report);
    if (!report.stopMessage.empty()) err << "quarnctl: stopped: " << report.stopMessage << "\n";
    if (!words.report.empty() && !writeReport(words.report, prepared, report, error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    return report.finished ? kExitSuccess : kExitFailure;
}

}  // namespace

void addIssueCommand(CLI::App& tool, CommandRun& chosen) {
    auto words = std::make_shared<IssueWords>();
    CLI::App* issue =
        addCommand(tool, chosen, "issue", "issue a card for each row of a CSV list, resumable from its journal",
                   [words](const Options& options, std::ostream& out, std::ostream& err) {
                       return runIssue(options, *words, out, err);
                   });
    issue->footer(kIssueHelp);
    issue->add_option("LIST.csv", words->list, "the list of cards, a row each")->type_name("");
    issue->add_option("--card", words->card, "the card template")->type_name("TEMPLATE.toml");
    issue->add_option("--journal", words->journal, "the journal (default LIST.csv.journal)")->type_name("FILE");
    issue->add_flag("--dry-run", words->dryRun, "stop after the checks");
    issue->add_option("--preview", words->preview, "write each card's picture and a contact sheet to DIR")
        ->type_name("DIR");
    issue->add_option("--report", words->report, "write one CSV row per card with its outcome")->type_name("FILE");
    addDecision(*issue, *words, "--reissue", Decision::Reissue, "print the uncertain CARD again");
    addDecision(*issue, *words, "--mark-done", Decision::MarkDone, "the uncertain CARD was printed");
    issue->add_option("--queue", words->queue, "be a station of a card queue (docs/fleet.md)")->type_name("URL");
    issue->add_option("--run", words->run, "the queue's run to issue")->type_name("NAME");
    issue->add_option("--lease", words->leaseSeconds, "seconds a station's card is its own without a heartbeat")
        ->type_name("SECONDS")
        ->check(CLI::Range(3.0, 3600.0));
}

}  // namespace quarnctl
