/*
 * Takes a card list through the device one card at a time, with a journal that lets a later run go
 * on where this one ended. prepareIssue reads and checks the list and the template, openRun locks
 * and reads the journal and checks the operator's decisions, and runIssue applies those and issues
 * the cards; each needs what the one before it filled in. During a run, card states change through
 * CardStates, which CardRun uses around the device calls. A stop for the operator is no error:
 * runIssue then returns true, with the reason in the report's stopMessage.
 */
#include "issue/issue_run.h"

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "QuarnDll.h"
#include "exports/report.h"
#include "issue/changed_list.h"
#include "issue/list_check.h"
#include "issue/sha256.h"

namespace quarnctl::issue {

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

// Binary mode keeps line ends as they are in the file, so the template's digest is of its exact
// bytes on every platform.
bool readBytes(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream all;
    all << file.rdbuf();
    bytes = all.str();
    return true;
}

// The cards' states in this run. Every change goes through step, which
// asks the state table and journals the change before it takes effect.
class CardStates {
public:
    // One slot more than there are cards, so that a 1-based card number is the index; slot 0 is
    // unused. Cards the journal does not have start as Pending. A journalled number must not
    // exceed `cards`, as nothing checks it here.
    CardStates(const std::map<std::size_t, CardRecord>& journalled, std::size_t cards, Journal& journal)
        : states_(cards + 1, CardState::Pending), journal_(journal) {
        for (const auto& [card, record] : journalled) states_[card] = record.state;
    }

    CardState of(std::size_t card) const { return states_[card]; }

    // A change that carries nothing beside its event.
    bool move(std::size_t card, CardEvent event, std::string& error) {
        return step({card, event, "", "", "", "", ""}, error);
    }

    // The order is table, journal, memory: a change the table refuses is never written, and when
    // the journal cannot be written the state stays as it was.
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
        std::vector<std::string> fields;
        CardCalls calls;
        // The row is read again before anything is journalled, so a row edited during the run ends
        // it here with no Start line for the card.
        if (!p_.calls(card, fields, calls, error)) return false;
        const std::string key = p_.list.keyColumn ? fields[*p_.list.keyColumn] : "";
        // Start records the key and the row's digest. compareWithJournal later needs both to find
        // the card in an edited list and to see whether its row changed.
        if (!states_.step({card, CardEvent::Start, "", "", "", key, digestHex(p_.list.rows[card - 1].digest)}, error))
            return false;
        for (std::size_t i = 0; i < calls.calls.size(); ++i) {
            const bool print = i == calls.printCall;
            // Journalled before the print command goes out: if the process dies during the call,
            // the journal still shows that the card may have been printed.
            if (print && !states_.move(card, CardEvent::Send, error)) return false;
            const CardCall& call = calls.calls[i];
            const quarnctl::Outcome outcome = timedCall(call);
            // The same failure means different things by its place. Before the print command
            // nothing has come out and the card can be retried; at the print command nobody can
            // tell, so the card becomes uncertain.
            if (!succeeded(*call.entry, outcome))
                return print ? lostPrint(card, call, outcome, result, error)
                             : failed(card, call, outcome, result, error);
            const StopStatus* stop = p_.card.stopAfter(outcome);
            // A stopping status before the print call fails the card. At the print call the
            // command was answered, so the card is journalled as printed first and the run stops
            // after that.
            if (stop && !print) return stopped(card, call, outcome.status, *stop, result, error);
            if (print) {
                if (!states_.move(card, CardEvent::Answer, error)) return false;
                result.outcome = Outcome::Done;
                if (stop) return printedThenStopped(card, outcome.status, *stop, result);
            }
        }
        // The card's outcome is settled by now. A false from this check ends the run before the
        // next card, but this one stays Done and counts as issued.
        return checkStatus([&] { return "after " + cardName(p_.list, card, fields); }, result);
    }

    // Asks the device for its status; false (with the stop message) on a
    // link failure or a stopping status. `when()` says when, for the
    // message: built only when there is one.
    template <typename When>
    bool checkStatus(const When& when, CardResult& result) {
        CardCall call{findExport("RequestStatus"), {}, "status check", 0};
        const quarnctl::Outcome outcome = timedCall(call);
        if (!succeeded(*call.entry, outcome)) {
            result.reason = describeResult(*call.entry, outcome);
            report_.stopMessage = "the status check " + when() + " failed (" + result.reason +
                                  "). Check the cable and the device's power, then run the same command again.";
            return false;
        }
        // Reached only when the call itself succeeded; whether its status stops the run is decided
        // by the template's list of stops.
        if (const StopStatus* stop = p_.card.stopFor(outcome.status)) {
            result.reason = statusText(outcome.status, *stop);
            report_.stopMessage = "the device reports " + result.reason + " " + when() + ". " + stop->action + ".";
            return false;
        }
        return true;
    }

private:
    bool lostPrint(std::size_t card, const CardCall& call, const quarnctl::Outcome& outcome, CardResult& result,
                   std::string& error) {
        // The result is filled in before the state moves, and the false return ends the run
        // whatever the move gives. Lose writes no journal line, so `error` stays empty unless the
        // table refuses the event.
        result.outcome = Outcome::Uncertain;
        result.step = call.step;
        result.reason = describeResult(*call.entry, outcome);
        report_.stopMessage = cardName(p_.card, p_.list, card) + ": the print command got no answer (" + result.reason +
                              "). " + uncertainAdvice(p_, card);
        states_.move(card, CardEvent::Lose, error);
        return false;
    }

    bool failed(std::size_t card, const CardCall& call, const quarnctl::Outcome& outcome, CardResult& result,
                std::string& error) {
        const std::string name = cardName(p_.card, p_.list, card);
        result.outcome = Outcome::Failed;
        result.step = call.step;
        result.reason = describeResult(*call.entry, outcome);
        // The failure is journalled before the operator is told that a new run retries the card.
        // If the write fails, `error` is set and no stopMessage is made.
        if (!states_.step({card, CardEvent::Fail, call.step, result.reason, "", "", ""}, error)) return false;
        report_.stopMessage = name + ": " + call.step + " failed (" + result.reason +
                              "); nothing of it was printed. Check the cable and the device's power, then run the "
                              "same command again: it retries " +
                              name + ".";
        return false;
    }

    bool stopped(std::size_t card, const CardCall& call, std::int32_t status, const StopStatus& stop,
                 CardResult& result, std::string& error) {
        // Here the call succeeded and the status it brought back stops the run, so the reason
        // comes from the template's stop entry and the advice is that entry's action.
        result.outcome = Outcome::Failed;
        result.step = call.step;
        result.reason = statusText(status, stop);
        if (!states_.step({card, CardEvent::Fail, call.step, result.reason, "", "", ""}, error)) return false;
        report_.stopMessage = cardName(p_.card, p_.list, card) + ": the device reports " + result.reason + " at " +
                              call.step + "; nothing of it was printed. " + stop.action + ".";
        return false;
    }

    bool printedThenStopped(std::size_t card, std::int32_t status, const StopStatus& stop, CardResult& result) {
        // The outcome stays Done, as issue() set it. Returning false with an empty `error` ends
        // the run without making it a journal failure, and a later run skips this card unless it
        // is given with --reissue.
        result.reason = statusText(status, stop);
        report_.stopMessage = cardName(p_.card, p_.list, card) + " was printed; the device then reports " +
                              result.reason + ". Look at the card: if it is spoiled, run again with --reissue " +
                              std::to_string(card) + ". " + stop.action + ".";
        return false;
    }

    quarnctl::Outcome timedCall(const CardCall& call) {
        const Clock::time_point begin = Clock::now();
        quarnctl::Outcome outcome = call.entry->call(call.args, call.timeoutOr(settings_.timeoutMs));
        // Time is added for failed calls too, so callSeconds includes time spent waiting for an
        // answer that did not come.
        report_.callSeconds += since(begin);
        return outcome;
    }

    // These are references: the prepared list, states, settings and report must all outlive the
    // CardRun. The report is also written by issueCards while the run goes on.
    const Prepared& p_;
    CardStates& states_;
    const RunSettings& settings_;
    RunReport& report_;
};

// The card an operator's word names: a key of the list, else a row number.
bool resolveCard(const Prepared& p, OperatorDecision& d, std::string& error) {
    // A key wins over a row number: if row 5 has the key "12", the word "12" means card 5, not
    // card 12.
    if (const auto row = p.list.rowWithKey(d.word)) {
        d.card = *row;
        return true;
    }
    if (d.card >= 1 && d.card <= p.count()) return true;
    // A word that gave no number leaves d.card at 0, and the message then speaks of a key instead
    // of a row.
    error = d.card ? "there is no card " + d.word + " (the list has " + std::to_string(p.count()) + ")"
                   : "there is no card with the key '" + d.word + "' in " + p.listPath;
    return false;
}

std::string journalOf(const Prepared& p) {
    return "the journal is of another list or template (the SHA-256 digests it records differ from those of " +
           p.listPath + " and " + p.templatePath + "); give this list its own journal with --journal FILE";
}

// The list changed since the journal began (the template did not). With
// --accept-changed-list the cards done or uncertain are carried over to
// their rows in the edited list by key, and the journal is read again in
// its numbering; without it, the changes are told and nothing is written.
bool goOnWithEditedList(const Prepared& p, const std::string& path, Journal& journal, JournalContents& before,
                        const RunSettings& settings, std::string& note, std::string& error) {
    const ListChanges changes = compareWithJournal(p, before);
    const std::string what = p.listPath + " changed since " + path +
                             " began (its SHA-256 differs from the one "
                             "recorded; the template did not change): " +
                             describeChanges(changes);
    if (!settings.acceptChangedList) {
        error = what +
                ". To go on with the list as it is, run again with --accept-changed-list: the cards the "
                "journal has as done or uncertain stay so by their key, and only the rows whose key it does "
                "not know are issued";
        return false;
    }
    // One card without a key is enough to refuse: it cannot be found in the edited list, so it
    // might have been printed and would be issued again unnoticed.
    if (!p.list.keyColumn || changes.keyless > 0) {
        error = what + ". --accept-changed-list matches cards by key, and " +
                (p.list.keyColumn ? std::to_string(changes.keyless) + " of the journal's cards were started without one"
                                  : std::string("the template's [list] key names no column"));
        return false;
    }
    // The "changed" line comes first, with the new digests and card count, and the kept cards
    // follow it under their new row numbers. The journal must be read again only after all of them
    // are written.
    if (!journal.run("changed", p.listSha256, p.templateSha256, p.count(), error)) return false;
    for (const auto& [row, record] : changes.kept)
        if (!journal.kept(row, record, error)) return false;
    note = what + ". Going on with it: " + std::to_string(changes.kept.size()) +
           " cards kept as the journal has them, the rows whose key it does not know issued";
    // Replaces the old contents: from here `before` numbers the cards by the edited list's rows,
    // as the decisions and CardStates expect. The line count is passed on again because lines were
    // added.
    if (!readJournal(path, before, error)) return false;
    journal.continueAfter(before.lines);
    return true;
}

// Takes the journal's lock, then reads it and checks it is this list's.
bool openJournal(const Prepared& p, const std::string& path, const RunSettings& settings, Journal& journal,
                 JournalContents& before, std::string& note, std::string& error) {
    bool busy = false;
    if (!journal.open(path, p.listSha256, p.templateSha256, p.count(), busy, error)) {
        // Without `busy` the open failed for another reason, and `error` already tells it.
        if (!busy) return false;
        JournalContents holder;
        std::string ignored;
        // Read only to name the run that holds the lock. A failure does not matter, as the message
        // falls back to "just starting".
        readJournal(path, holder, ignored);
        error = path + " is in use by another run (" + (holder.lastRun.empty() ? "just starting" : holder.lastRun) +
                "): nothing was sent. Wait for that run to end, or stop it, then run again";
        return false;
    }
    if (!readJournal(path, before, error)) return false;
    // No lines are normal only in a journal this run has just created. Going on with an old empty
    // one could print cards a second time.
    if (before.lines == 0 && !journal.created()) {
        error = path +
                " is empty, though a run writes its first line before any card: its lines were lost. If no "
                "card of " +
                p.listPath +
                " has been printed, delete it and run again; otherwise put it back "
                "from a copy";
        return false;
    }
    // The same list's journal must count its cards; an edited list is matched by key below.
    const bool sameList = before.listSha256 == p.listSha256;
    // A changed template is refused in every case, a changed list is not: that is left to
    // goOnWithEditedList. With the same list, a different card count means the journal does not
    // fit it.
    if (before.lines > 0 && (before.templateSha256 != p.templateSha256 || (sameList && before.cards != p.count()))) {
        error =
            path + " line 1: " +
            (!sameList || before.templateSha256 == p.templateSha256
                 ? journalOf(p)
                 : "the template " + p.templatePath +
                       " changed since this journal began (its SHA-256 differs from "
                       "the one recorded): the cards done so far were made with the template as it was. Put it back "
                       "to go on; for other cards, give them a journal of their own with --journal FILE");
        return false;
    }
    journal.continueAfter(before.lines);
    // Runs after the first continueAfter, because it may append lines to the journal itself.
    if (before.lines > 0 && before.listSha256 != p.listSha256 &&
        !goOnWithEditedList(p, path, journal, before, settings, note, error))
        return false;
    return true;
}

CardEvent eventOf(Decision decision) {
    return decision == Decision::Reissue ? CardEvent::Reissue : CardEvent::MarkDone;
}

// Every decision names a card of the list (by key or row; the row is set)
// that the table lets it move; checked before anything is written.
bool checkDecisions(const Prepared& p, const JournalContents& before, std::vector<OperatorDecision>& decisions,
                    std::string& error) {
    for (OperatorDecision& d : decisions) {
        if (!resolveCard(p, d, error)) return false;
        // A card the journal does not have counts as Pending, the same start that CardStates gives
        // it.
        const CardState state = before.last.count(d.card) ? before.last.at(d.card).state : CardState::Pending;
        // Only asks the table. The states themselves change later in applyDecisions, so one bad
        // decision stops the run before any of them is written.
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
        const JournalEntry entry =
            reissue
                ? JournalEntry{d.card, CardEvent::Reissue, "operator", "to be printed again (--reissue)", "", "", ""}
                : JournalEntry{d.card, CardEvent::MarkDone, "", "", "operator (--mark-done)", "", ""};
        // Going through step journals the decision, so it still holds if this run ends before the
        // card's turn.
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
        outcome = state == CardState::Done        ? Outcome::AlreadyDone
                  : state == CardState::Uncertain ? Outcome::Uncertain
                                                  : Outcome::NotReached;
        // Uncertain cards count as still to issue, and failed ones do too, shown as NotReached.
        // With 10 cards, 6 done and 1 uncertain, this gives 4, and runIssue takes 6 as done.
        if (state != CardState::Done) ++toIssue;
    }
    return toIssue;
}

// Issues every card not yet done, in order, until one stops the run.
bool issueCards(const Prepared& p, CardRun& run, const RunSettings& settings, RunProgress progress,
                RunObserver& observer, RunReport& report, std::string& error) {
    for (std::size_t card = 1; card <= p.count(); ++card) {
        CardResult& result = report.cards[card - 1];
        if (result.outcome == Outcome::AlreadyDone) continue;
        // Asked only between cards, so a card that was started is carried to its end and a stop
        // request does not leave it uncertain.
        if (settings.stopRequested && settings.stopRequested->load()) {
            report.stopMessage = "stopped on request before " + cardName(p.card, p.list, card) +
                                 "; run the same command again to go on";
            break;
        }
        const Clock::time_point begin = Clock::now();
        const bool goOn = run.issue(card, result, error);
        result.seconds = since(begin);
        // An error leaves at once, without telling the observer. A false `goOn` with no error is a
        // stop with a message: the card is still counted and reported below before the loop ends.
        if (!error.empty()) return false;
        if (result.outcome == Outcome::Done) {
            ++report.issued;
            ++progress.done;
        }
        // `progress` is this function's own copy, so the observer sees the new counts and the
        // caller's stay as they were.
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
    // Reached only by a value outside the enumeration.
    return "";
}

bool Prepared::calls(std::size_t n, CardCalls& calls, std::string& error) const {
    std::vector<std::string> fields;
    return this->calls(n, fields, calls, error);
}

bool Prepared::calls(std::size_t n, std::vector<std::string>& fields, CardCalls& calls, std::string& error) const {
    if (!list.readRow(n, fields, error)) return false;
    std::vector<RowFault> faults;
    calls = cardCalls(card, list, fields, n, faults);
    return true;
}

bool prepareIssue(const std::string& listPath, const std::string& templatePath, char delimiter, Prepared& p,
                  std::vector<std::string>& errors) {
    p.listPath = listPath;
    p.templatePath = templatePath;
    // Both files are tried before returning, so that a run with two unreadable paths tells both at
    // once.
    if (!sha256OfFile(listPath, p.listSha256)) errors.push_back("cannot read the list " + listPath);
    if (!readBytes(templatePath, p.templateText)) errors.push_back("cannot read the template " + templatePath);
    if (!errors.empty()) return false;
    // The digest is taken from the same text that is parsed next, not from a second reading, so an
    // edit in between cannot make the two differ.
    p.templateSha256 = sha256Hex(p.templateText);
    if (!readCardTemplateText(p.templateText, templatePath, p.card, errors)) return false;
    // The template has to be read first, since the list is checked against it.
    return checkList(listPath, delimiter, p.card, templatePath, p.list, errors);
}

std::string decisionOptions(std::size_t card) {
    const std::string n = std::to_string(card);
    return "--mark-done " + n + " (it was printed) or --reissue " + n + " (print it again)";
}

std::string uncertainAdvice(const Prepared& p, std::size_t card) {
    const std::string n = std::to_string(card);
    return cardName(p.card, p.list, card) +
           " is uncertain: the device may or may not have printed it. Look at the output tray: if the card is "
           "there and good, run again with --mark-done " +
           n + "; if it is not (or spoiled), with --reissue " + n + ".";
}

bool openRun(const Prepared& p, const std::string& journalPath, const std::vector<OperatorDecision>& decisions,
             const RunSettings& settings, OpenedRun& opened, std::string& error) {
    // A copy, because checkDecisions fills in the row each word names.
    opened.decisions = decisions;
    // The journal comes first: decisions are checked against its states, which must already be in
    // the edited list's numbering. If it cannot be opened, the decisions are not looked at.
    return openJournal(p, journalPath, settings, opened.journal, opened.before, opened.note, error) &&
           checkDecisions(p, opened.before, opened.decisions, error);
}

bool runIssue(const Prepared& p, OpenedRun& opened, const RunSettings& settings, RunObserver& observer,
              RunReport& report, std::string& error) {
    Journal& journal = opened.journal;
    const JournalContents& before = opened.before;
    const std::vector<OperatorDecision>& decided = opened.decisions;
    // A journal this run made holds its run line already.
    if (!journal.created() && !journal.run("resumed", p.listSha256, p.templateSha256, p.count(), error)) return false;
    CardStates states(before.last, p.count(), journal);
    // Done before the search for uncertain cards below, so that a card the operator has just
    // decided on no longer holds up the run.
    if (!applyDecisions(decided, states, error)) return false;

    report = RunReport{};
    report.changeNote = opened.note;
    report.cards.resize(p.count());
    RunProgress progress;
    progress.total = p.count();
    progress.toIssue = classify(states, report);
    progress.done = progress.total - progress.toIssue;
    // The journal's figure is a running total, so the difference leaves out the writes made before
    // this point, such as the run line and the decisions.
    const double fsyncBefore = journal.fsyncSeconds();
    const Clock::time_point start = Clock::now();
    CardRun run(p, states, settings, report);
    auto finish = [&] {
        report.wallSeconds = since(start);
        report.fsyncSeconds = journal.fsyncSeconds() - fsyncBefore;
        report.journalBytes = journal.bytesWritten();
        // Starts as true and falls with the first card that is not done, so an empty list counts
        // as finished.
        report.finished = true;
        for (const CardResult& r : report.cards)
            report.finished = report.finished && (r.outcome == Outcome::Done || r.outcome == Outcome::AlreadyDone);
        return true;
    };
    // Nothing is sent while a card's fate is open: the operator decides first.
    for (std::size_t card = 1; card <= p.count(); ++card)
        if (states.of(card) == CardState::Uncertain)
            report.stopMessage += (report.stopMessage.empty() ? "" : "\n") + uncertainAdvice(p, card);
    if (!report.stopMessage.empty()) return finish();
    // With nothing left to issue the device is not contacted, so such a run succeeds with the
    // device switched off.
    if (progress.toIssue == 0) return finish();
    // Belongs to no card and is dropped; what the opening check finds reaches the operator through
    // the report's stopMessage.
    CardResult opening;
    if (!run.checkStatus([] { return std::string("before the first card"); }, opening)) return finish();
    if (!issueCards(p, run, settings, progress, observer, report, error)) return false;
    return finish();
}

}  // namespace quarnctl::issue
