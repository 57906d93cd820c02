#include "issue_run.h"

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "QuarnDll.h"
#include "cli/report.h"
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

// The cards' states in this run. Every change goes through step, which
// asks the state table and journals the change before it takes effect.
class CardStates {
public:
    CardStates(const std::map<std::size_t, CardRecord>& journalled, std::size_t cards, Journal& journal)
        : states_(cards + 1, CardState::Pending), journal_(journal) {
        for (const auto& [card, record] : journalled) states_[card] = record.state;
    }

    CardState of(std::size_t card) const { return states_[card]; }

    // A change that carries nothing beside its event.
    bool move(std::size_t card, CardEvent event, std::string& error) { return step({card, event, "", "", ""}, error); }

    bool step(const JournalEntry& entry, std::string& error) {
        const auto next = nextState(states_[entry.card], entry.event);
        if (!next) {
            error = "card " + std::to_string(entry.card) + " cannot take '" + eventName(entry.event) + "' when " +
                    stateName(states_[entry.card]);
            return false;
        }
        // A lost answer is known from the journal's "sent" line alone.
        if (entry.event != CardEvent::Lose && !journal_.card(entry, error)) return false;
        states_[entry.card] = *next;
        return true;
    }

private:
    std::vector<CardState> states_;  // [card], 1-based
    Journal& journal_;
};

// What a run does for one card, journalled step by step.
class CardRun {
public:
    CardRun(const Prepared& prepared, CardStates& states, const RunSettings& settings, RunReport& report)
        : p_(prepared), states_(states), settings_(settings), report_(report) {}

    // Issues card `card` (1-based); false when the run must stop (the
    // report's stopMessage says why), or the journal failed (`error`).
    bool issue(std::size_t card, CardResult& result, std::string& error) {
        const CardCalls& calls = p_.cards[card - 1];
        if (!states_.move(card, CardEvent::Start, error)) return false;
        for (std::size_t i = 0; i < calls.calls.size(); ++i) {
            const bool print = i == calls.printCall;
            if (print && !states_.move(card, CardEvent::Send, error)) return false;
            const CardCall& call = calls.calls[i];
            const quarnctl::Outcome outcome = timedCall(call);
            if (!succeeded(*call.entry, outcome))
                return print ? lostPrint(card, call, outcome, result, error) : failed(card, call, outcome, result, error);
            const StopStatus* stop = outcome.statusWritten ? p_.card.stopFor(outcome.status) : nullptr;
            if (stop && !print) return stopped(card, call, outcome.status, *stop, result, error);
            if (print) {
                if (!states_.move(card, CardEvent::Answer, error)) return false;
                result.outcome = Outcome::Done;
                if (stop) return printedThenStopped(card, outcome.status, *stop, result);
            }
        }
        return checkStatus("after " + cardName(p_.card, p_.list, card), result);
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
    bool lostPrint(std::size_t card, const CardCall& call, const quarnctl::Outcome& outcome, CardResult& result,
                   std::string& error) {
        result.outcome = Outcome::Uncertain;
        result.step = call.step;
        result.reason = resultText(*call.entry, outcome);
        report_.stopMessage = cardName(p_.card, p_.list, card) + ": the print command got no answer (" +
                              result.reason + "). " + uncertainAdvice(p_, card);
        states_.move(card, CardEvent::Lose, error);
        return false;
    }

    bool failed(std::size_t card, const CardCall& call, const quarnctl::Outcome& outcome, CardResult& result,
                std::string& error) {
        const std::string name = cardName(p_.card, p_.list, card);
        result.outcome = Outcome::Failed;
        result.step = call.step;
        result.reason = resultText(*call.entry, outcome);
        if (!states_.step({card, CardEvent::Fail, call.step, result.reason, ""}, error)) return false;
        report_.stopMessage = name + ": " + call.step + " failed (" + result.reason +
                              "); nothing of it was printed. Check the cable and the device's power, then run the "
                              "same command again: it retries " + name + ".";
        return false;
    }

    bool stopped(std::size_t card, const CardCall& call, std::int32_t status, const StopStatus& stop,
                 CardResult& result, std::string& error) {
        result.outcome = Outcome::Failed;
        result.step = call.step;
        result.reason = statusText(status, stop);
        if (!states_.step({card, CardEvent::Fail, call.step, result.reason, ""}, error)) return false;
        report_.stopMessage = cardName(p_.card, p_.list, card) + ": the device reports " + result.reason + " at " +
                              call.step + "; nothing of it was printed. " + stop.action + ".";
        return false;
    }

    bool printedThenStopped(std::size_t card, std::int32_t status, const StopStatus& stop, CardResult& result) {
        result.reason = statusText(status, stop);
        report_.stopMessage = cardName(p_.card, p_.list, card) + " was printed; the device then reports " +
                              result.reason + ". Look at the card: if it is spoiled, run again with --reissue " +
                              std::to_string(card) + ". " + stop.action + ".";
        return false;
    }

    quarnctl::Outcome timedCall(const CardCall& call) {
        const Clock::time_point begin = Clock::now();
        quarnctl::Outcome outcome = call.entry->call(call.args, call.timeoutMs > 0 ? call.timeoutMs : settings_.timeoutMs);
        report_.callSeconds += since(begin);
        return outcome;
    }

    const Prepared& p_;
    CardStates& states_;
    const RunSettings& settings_;
    RunReport& report_;
};

std::string journalOf(const Prepared& p) {
    return "the journal is of another list or template (the SHA-256 digests it records differ from those of " +
           p.listPath + " and " + p.templatePath + "); give this list its own journal with --journal FILE";
}

// Takes the journal's lock, then reads it and checks it is this list's.
bool openJournal(const Prepared& p, const std::string& path, Journal& journal, JournalContents& before,
                 std::string& error) {
    bool busy = false;
    if (!journal.open(path, busy, error)) {
        if (!busy) return false;
        JournalContents holder;
        std::string ignored;
        readJournal(path, holder, ignored);
        error = path + " is in use by another run (" + (holder.lastRun.empty() ? "just starting" : holder.lastRun) +
                "): nothing was sent. Wait for that run to end, or stop it, then run again";
        return false;
    }
    if (!readJournal(path, before, error)) return false;
    if (before.lines == 0 && !journal.created()) {
        error = path + " is empty, though a run writes its first line before any card: its lines were lost. If no "
                       "card of " + p.listPath + " has been printed, delete it and run again; otherwise put it back "
                       "from a copy";
        return false;
    }
    if (before.lines > 0 && (before.listSha256 != p.listSha256 || before.templateSha256 != p.templateSha256)) {
        error = path + " line 1: " + journalOf(p);
        return false;
    }
    journal.continueAfter(before.lines);
    return true;
}

CardEvent eventOf(Decision decision) {
    return decision == Decision::Reissue ? CardEvent::Reissue : CardEvent::MarkDone;
}

// Every decision names a card of the list that the table lets it move;
// checked before anything is written.
bool checkDecisions(const Prepared& p, const JournalContents& before, const std::vector<OperatorDecision>& decisions,
                    std::string& error) {
    for (const OperatorDecision& d : decisions) {
        if (d.card < 1 || d.card > p.cards.size()) {
            error = "there is no card " + std::to_string(d.card) + " (the list has " + std::to_string(p.cards.size()) + ")";
            return false;
        }
        const CardState state = before.last.count(d.card) ? before.last.at(d.card).state : CardState::Pending;
        if (!nextState(state, eventOf(d.decision))) {
            error = "card " + std::to_string(d.card) + " is " + stateName(state) +
                    ", neither uncertain nor done: a plain run of the same command takes care of it";
            return false;
        }
    }
    return true;
}

bool applyDecisions(const std::vector<OperatorDecision>& decisions, CardStates& states, std::string& error) {
    for (const OperatorDecision& d : decisions) {
        const bool reissue = d.decision == Decision::Reissue;
        const JournalEntry entry = reissue ? JournalEntry{d.card, CardEvent::Reissue, "operator", "to be printed again (--reissue)", ""}
                                           : JournalEntry{d.card, CardEvent::MarkDone, "", "", "operator (--mark-done)"};
        if (!states.step(entry, error)) return false;
    }
    return true;
}

// Each card's outcome as the run begins; the count of cards to issue.
std::size_t classify(const CardStates& states, RunReport& report) {
    std::size_t toIssue = 0;
    for (std::size_t card = 1; card <= report.cards.size(); ++card) {
        const CardState state = states.of(card);
        Outcome& outcome = report.cards[card - 1].outcome;
        outcome = state == CardState::Done ? Outcome::AlreadyDone
                  : state == CardState::Uncertain ? Outcome::Uncertain : Outcome::NotReached;
        if (state != CardState::Done) ++toIssue;
    }
    return toIssue;
}

// Issues every card not yet done, in order, until one stops the run.
bool issueCards(const Prepared& p, CardRun& run, const RunSettings& settings, RunProgress progress,
                RunObserver& observer, RunReport& report, std::string& error) {
    for (std::size_t card = 1; card <= p.cards.size(); ++card) {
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
        if (result.outcome == Outcome::Done) {
            ++report.issued;
            ++progress.done;
        }
        progress.issued = report.issued;
        observer.cardEnded(card - 1, result, progress);
        if (!goOn) break;
    }
    return true;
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

bool prepareIssue(const std::string& listPath, const std::string& templatePath, Prepared& p,
                  std::vector<std::string>& errors) {
    p.listPath = listPath;
    p.templatePath = templatePath;
    std::string listBytes, templateBytes;
    if (!readBytes(listPath, listBytes)) errors.push_back("cannot read the list " + listPath);
    if (!readBytes(templatePath, templateBytes)) errors.push_back("cannot read the template " + templatePath);
    if (!errors.empty()) return false;
    p.listSha256 = sha256Hex(listBytes);
    p.templateSha256 = sha256Hex(templateBytes);
    std::string error;
    if (!parseCardList(listBytes, listPath, p.list, error)) errors.push_back(error);
    const bool templateRead = readCardTemplate(templatePath, p.card, errors);
    if (!errors.empty() || !templateRead) return false;
    for (const std::string& missing : missingColumns(p.card, p.list, templatePath)) errors.push_back(missing);
    if (!errors.empty()) return false;
    if (p.list.rows.empty()) {
        errors.push_back(listPath + ": no cards under the header row");
        return false;
    }
    std::vector<RowFault> faults;
    p.cards.clear();
    for (std::size_t row = 1; row <= p.list.rows.size(); ++row) p.cards.push_back(cardCalls(p.card, p.list, row, faults));
    for (const RowFault& fault : faults)
        errors.push_back(listPath + " row " + std::to_string(fault.row) + " (line " +
                         std::to_string(p.list.rowLines[fault.row - 1]) + "), column " + fault.column + ": " +
                         fault.message);
    return errors.empty();
}

std::string decisionOptions(std::size_t card) {
    const std::string n = std::to_string(card);
    return "--mark-done " + n + " (it was printed) or --reissue " + n + " (print it again)";
}

std::string uncertainAdvice(const Prepared& p, std::size_t card) {
    const std::string n = std::to_string(card);
    return cardName(p.card, p.list, card) +
           " is uncertain: the device may or may not have printed it. Look at the output tray: if the card is "
           "there and good, run again with --mark-done " + n + "; if it is not (or spoiled), with --reissue " + n + ".";
}

bool runIssue(const Prepared& p, const std::string& journalPath, const std::vector<OperatorDecision>& decisions,
              const RunSettings& settings, RunObserver& observer, RunReport& report, std::string& error) {
    Journal journal;
    JournalContents before;
    if (!openJournal(p, journalPath, journal, before, error) || !checkDecisions(p, before, decisions, error))
        return false;
    if (!journal.run(before.lines == 0 ? "started" : "resumed", p.listSha256, p.templateSha256, p.cards.size(), error))
        return false;
    CardStates states(before.last, p.cards.size(), journal);
    if (!applyDecisions(decisions, states, error)) return false;

    report = RunReport{};
    report.cards.resize(p.cards.size());
    RunProgress progress;
    progress.total = p.cards.size();
    progress.toIssue = classify(states, report);
    progress.done = progress.total - progress.toIssue;
    const double fsyncBefore = journal.fsyncSeconds();
    const Clock::time_point start = Clock::now();
    CardRun run(p, states, settings, report);
    auto finish = [&] {
        report.wallSeconds = since(start);
        report.fsyncSeconds = journal.fsyncSeconds() - fsyncBefore;
        report.journalBytes = journal.bytesWritten();
        report.finished = true;
        for (const CardResult& r : report.cards)
            report.finished = report.finished && (r.outcome == Outcome::Done || r.outcome == Outcome::AlreadyDone);
        return true;
    };
    // Nothing is sent while a card's fate is open: the operator decides first.
    for (std::size_t card = 1; card <= p.cards.size(); ++card)
        if (states.of(card) == CardState::Uncertain)
            report.stopMessage += (report.stopMessage.empty() ? "" : "\n") + uncertainAdvice(p, card);
    if (!report.stopMessage.empty()) return finish();
    if (progress.toIssue == 0) return finish();
    CardResult opening;
    if (!run.checkStatus("before the first card", opening)) return finish();
    if (!issueCards(p, run, settings, progress, observer, report, error)) return false;
    return finish();
}

}  // namespace quarnctl::issue
