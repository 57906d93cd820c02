#include "issue_run.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "QuarnDll.h"
#include "cli/report.h"
#include "list_check.h"
#include "sha256.h"

namespace quarnctl::issue {

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

bool readBytes(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream all;
    all << file.rdbuf();
    bytes = all.str();
    return true;
}

std::string resultText(const ExportEntry& entry, const quarnctl::Outcome& outcome) {
    return describeResult(entry, outcome);
}

std::string statusText(std::int32_t status, const StopStatus& stop) {
    return "status " + describeStatus(status) + ", " + stop.meaning;
}

// What a run does for one card, journalled step by step.
class CardRun {
public:
    CardRun(const Prepared& prepared, Journal& journal, const RunSettings& settings, RunReport& report)
        : p_(prepared), journal_(journal), settings_(settings), report_(report) {}

    // Issues card `card` (1-based); false when the run must stop (the
    // report's stopMessage says why), or the journal failed (`error`).
    bool issue(std::size_t card, CardResult& result, std::string& error) {
        CardCalls calls;
        if (!p_.calls(card, calls, error)) return false;
        const std::string name = cardName(p_.card, p_.list, card);
        if (!journal_.card(card, CardState::Started, error)) return false;
        for (std::size_t i = 0; i < calls.calls.size(); ++i) {
            const CardCall& call = calls.calls[i];
            const bool print = i == calls.printCall;
            if (print && !journal_.card(card, CardState::Sent, error)) return false;
            const quarnctl::Outcome outcome = timedCall(call);
            if (!succeeded(*call.entry, outcome)) {
                result.step = call.step;
                result.reason = resultText(*call.entry, outcome);
                if (print) {
                    result.outcome = Outcome::Uncertain;
                    report_.stopMessage = name + ": the print command got no answer (" + result.reason + "). " +
                                          uncertainAdvice(p_, card);
                    return false;
                }
                result.outcome = Outcome::Failed;
                if (!journal_.card(card, CardState::Failed, error, call.step, result.reason)) return false;
                report_.stopMessage = name + ": " + call.step + " failed (" + result.reason +
                                      "); nothing of it was printed. Check the cable and the device's power, then "
                                      "run the same command again: it retries " + name + ".";
                return false;
            }
            const StopStatus* stop = outcome.statusWritten ? p_.card.stopFor(outcome.status) : nullptr;
            if (stop && !print) {
                result.outcome = Outcome::Failed;
                result.step = call.step;
                result.reason = statusText(outcome.status, *stop);
                if (!journal_.card(card, CardState::Failed, error, call.step, result.reason)) return false;
                report_.stopMessage = name + ": the device reports " + result.reason + " at " + call.step +
                                      "; nothing of it was printed. " + stop->action + ".";
                return false;
            }
            if (print) {
                if (!journal_.card(card, CardState::Done, error)) return false;
                result.outcome = Outcome::Done;
                if (stop) {
                    result.reason = statusText(outcome.status, *stop);
                    report_.stopMessage = name + " was printed; the device then reports " + result.reason +
                                          ". Look at the card: if it is spoiled, run again with --reissue " +
                                          std::to_string(card) + ". " + stop->action + ".";
                    return false;
                }
            }
        }
        return checkStatus("after " + name, result);
    }

    // Asks the device for its status; false (with the stop message) on a
    // link failure or a stopping status.
    bool checkStatus(const std::string& when, CardResult& result) {
        CardCall call{findExport("RequestStatus"), {}, "status check", 0};
        const quarnctl::Outcome outcome = timedCall(call);
        if (!succeeded(*call.entry, outcome)) {
            result.reason = resultText(*call.entry, outcome);
            report_.stopMessage = "the status check " + when + " failed (" + result.reason +
                                  "). Check the cable and the device's power, then run the same command again.";
            return false;
        }
        if (const StopStatus* stop = p_.card.stopFor(outcome.status)) {
            result.reason = statusText(outcome.status, *stop);
            report_.stopMessage = "the device reports " + result.reason + " " + when + ". " + stop->action + ".";
            return false;
        }
        return true;
    }

private:
    quarnctl::Outcome timedCall(const CardCall& call) {
        const Clock::time_point begin = Clock::now();
        quarnctl::Outcome outcome = call.entry->call(call.args, call.timeoutMs > 0 ? call.timeoutMs : settings_.timeoutMs);
        report_.callSeconds += since(begin);
        return outcome;
    }

    const Prepared& p_;
    Journal& journal_;
    const RunSettings& settings_;
    RunReport& report_;
};

// The card an operator's word names: a key of the list, else a row number.
bool resolveCard(const Prepared& p, OperatorDecision& d, std::string& error) {
    if (const auto row = p.list.rowWithKey(d.word)) {
        d.card = *row;
        return true;
    }
    if (d.card >= 1 && d.card <= p.count()) return true;
    error = d.card ? "there is no card " + d.word + " (the list has " + std::to_string(p.count()) + ")"
                   : "there is no card with the key '" + d.word + "' in " + p.listPath;
    return false;
}

std::string journalOf(const Prepared& p) {
    return "the journal is of another list or template (its SHA-256 differ from " + p.listPath + " and " +
           p.templatePath + "); give this list its own journal with --journal FILE";
}

}  // namespace

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::NotReached: return "not reached";
        case Outcome::AlreadyDone: return "done before";
        case Outcome::Done: return "done";
        case Outcome::Failed: return "failed";
        case Outcome::Uncertain: return "uncertain";
    }
    return "";
}

bool Prepared::calls(std::size_t n, CardCalls& calls, std::string& error) const {
    std::vector<std::string> fields;
    if (!list.readRow(n, fields, error)) return false;
    std::vector<RowFault> faults;
    calls = cardCalls(card, list, fields, n, faults);
    return true;
}

bool prepareIssue(const std::string& listPath, const std::string& templatePath, char delimiter, Prepared& p,
                  std::vector<std::string>& errors) {
    p.listPath = listPath;
    p.templatePath = templatePath;
    std::string templateBytes;
    if (!sha256OfFile(listPath, p.listSha256)) errors.push_back("cannot read the list " + listPath);
    if (!readBytes(templatePath, templateBytes)) errors.push_back("cannot read the template " + templatePath);
    if (!errors.empty()) return false;
    p.templateSha256 = sha256Hex(templateBytes);
    if (!readCardTemplate(templatePath, p.card, errors)) return false;
    return checkList(listPath, delimiter, p.card, templatePath, p.list, errors);
}

std::vector<std::size_t> uncertainCards(const JournalContents& journal) {
    std::vector<std::size_t> cards;
    for (const auto& [card, record] : journal.last)
        if (record.state == CardState::Sent) cards.push_back(card);
    return cards;
}

std::string uncertainAdvice(const Prepared& p, std::size_t card) {
    const std::string n = std::to_string(card);
    return cardName(p.card, p.list, card) +
           " is uncertain: the device may or may not have printed it. Look at the output tray: if the card is "
           "there and good, run again with --mark-done " + n + "; if it is not (or spoiled), with --reissue " + n + ".";
}

bool runIssue(const Prepared& p, const std::string& journalPath, const std::vector<OperatorDecision>& decisions,
              const RunSettings& settings, RunObserver& observer, RunReport& report, std::string& error) {
    JournalContents before;
    if (!readJournal(journalPath, before, error)) return false;
    if (before.exists && !before.listSha256.empty() &&
        (before.listSha256 != p.listSha256 || before.templateSha256 != p.templateSha256)) {
        error = journalPath + " line 1: " + journalOf(p);
        return false;
    }
    std::vector<OperatorDecision> decided = decisions;
    for (OperatorDecision& d : decided) {
        if (!resolveCard(p, d, error)) return false;
        const CardState state = before.last.count(d.card) ? before.last.at(d.card).state : CardState::Pending;
        if (state != CardState::Sent && state != CardState::Done) {
            error = "card " + std::to_string(d.card) + " is " + stateName(state) +
                    ", neither uncertain nor done: a plain run of the same command takes care of it";
            return false;
        }
    }
    Journal journal;
    if (!journal.open(journalPath, error)) return false;
    const bool first = before.listSha256.empty();
    if (!journal.run(first ? "started" : "resumed", p.listSha256, p.templateSha256, p.count(), error)) return false;
    for (const OperatorDecision& d : decided) {
        const bool reissue = d.decision == Decision::Reissue;
        if (!journal.card(d.card, reissue ? CardState::Failed : CardState::Done, error, reissue ? "operator" : "",
                          reissue ? "to be printed again (--reissue)" : "", reissue ? "" : "operator (--mark-done)"))
            return false;
        before.last[d.card].state = reissue ? CardState::Failed : CardState::Done;
    }

    report = RunReport{};
    report.cards.resize(p.count());
    std::size_t toIssue = 0;
    for (std::size_t card = 1; card <= p.count(); ++card) {
        const auto found = before.last.find(card);
        const CardState state = found == before.last.end() ? CardState::Pending : found->second.state;
        if (state == CardState::Done)
            report.cards[card - 1].outcome = Outcome::AlreadyDone;
        else
            ++toIssue;
        if (state == CardState::Sent) report.cards[card - 1].outcome = Outcome::Uncertain;
    }
    const std::vector<std::size_t> uncertain = uncertainCards(before);
    const Clock::time_point start = Clock::now();
    CardRun run(p, journal, settings, report);
    auto finish = [&] {
        report.wallSeconds = since(start);
        report.fsyncSeconds = journal.fsyncSeconds();
        report.journalBytes = journal.bytesWritten();
        report.finished = true;
        for (const CardResult& r : report.cards)
            report.finished = report.finished && (r.outcome == Outcome::Done || r.outcome == Outcome::AlreadyDone);
        return true;
    };
    if (!uncertain.empty()) {
        // Nothing is sent while a card's fate is open: the operator decides first.
        for (std::size_t card : uncertain) report.stopMessage += (report.stopMessage.empty() ? "" : "\n") + uncertainAdvice(p, card);
        return finish();
    }
    if (toIssue == 0) return finish();
    CardResult opening;
    if (!run.checkStatus("before the first card", opening)) return finish();

    for (std::size_t card = 1; card <= p.count(); ++card) {
        CardResult& result = report.cards[card - 1];
        if (result.outcome == Outcome::AlreadyDone) continue;
        if (settings.stopRequested && settings.stopRequested->load()) {
            report.stopMessage = "stopped on request before " + cardName(p.card, p.list, card) +
                                 "; run the same command again to go on";
            break;
        }
        const Clock::time_point begin = Clock::now();
        const bool goOn = run.issue(card, result, error);
        result.seconds = since(begin);
        if (!error.empty()) return false;
        if (result.outcome == Outcome::Done) ++report.issued;
        observer.cardEnded(card - 1, result, report.issued, toIssue);
        if (!goOn) break;
    }
    return finish();
}

}  // namespace quarnctl::issue
