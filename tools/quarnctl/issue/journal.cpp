/*
 * Writes an issuing run's journal as JSON lines and reads it back into each card's last known
 * state. Reading takes one line at a time: the line's number is checked first, then a run line
 * sets the list and its card count, while a card line is turned into an event and replayed through
 * nextState, and the first line that does not fit ends the reading with an error. Writing goes
 * through one append, which numbers lines from a count held in the Journal. That count starts at
 * 0, so after open the caller must pass the lines already in the file to continueAfter before it
 * writes more. The words written for states and the events read from them must be changed
 * together.
 */
#include "issue/journal.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace quarnctl::issue {

namespace {

using Json = nlohmann::json;

std::string nowUtc() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return text;
}

// The state a card line writes for its event; a run's losses are not written.
const char* writtenState(CardEvent event) {
    // Two pairs of events share a word: Answer and MarkDone both write "done", Fail and Reissue
    // both write "failed". What tells them apart on reading is the "by" field for MarkDone and the
    // step "operator" for Reissue, so an entry for either must carry it.
    switch (event) {
        case CardEvent::Start: return "started";
        case CardEvent::Send: return "sent";
        case CardEvent::Answer:
        case CardEvent::MarkDone: return "done";
        default: return "failed";
    }
}

// The event a card line records: the operator's decisions are told apart
// from the run's own lines by who made them.
bool eventOf(const Json& entry, CardEvent& event) {
    const std::string state = entry.value("state", "");
    if (state == "started")
        event = CardEvent::Start;
    else if (state == "sent")
        event = CardEvent::Send;
    else if (state == "done")
        event = entry.contains("by") ? CardEvent::MarkDone : CardEvent::Answer;
    else if (state == "failed")
        event = entry.value("step", "") == "operator" ? CardEvent::Reissue : CardEvent::Fail;
    else
        return false;
    return true;
}

// A run that ended left no card under way: what was started is pending
// again, what was sent is uncertain.
void endRun(JournalContents& contents) {
    // A state that Lose does not apply to gives no next state and stays as it is.
    for (auto& [card, record] : contents.last)
        if (const auto next = nextState(record.state, CardEvent::Lose)) record.state = *next;
}

// Replays the journal's lines into `contents`, which carries the state from line to line, so lines
// must be given in file order. Both the path and the contents are held by reference and must
// outlive the reader.
class Reader {
public:
    Reader(const std::string& path, JournalContents& contents) : path_(path), c_(contents) {}

    // One whole line, numbered `number`.
    bool line(const std::string& text, std::size_t number, std::string& error) {
        where_ = path_ + " line " + std::to_string(number);
        // With exceptions turned off, text that is not JSON comes back as a discarded value, which
        // the next check turns into an ordinary error.
        Json entry = Json::parse(text, nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) return fail("not a journal line (not a JSON object)", error);
        if (!numberFits(entry, number, error)) return false;
        if (entry.contains("run")) return runLine(entry, error);
        return cardLine(entry, error);
    }

private:
    bool fail(const std::string& why, std::string& error) {
        error = where_ + ": " + why;
        return false;
    }

    // Lines without a number pass only until the first numbered one. For example, three unnumbered
    // lines may be followed by one with "n":4, since the count includes them; from then on a line
    // without "n" is refused.
    bool numberFits(const Json& entry, std::size_t number, std::string& error) {
        if (!entry.contains("n")) {
            if (!numbered_) return true;
            return fail("has no line number, where every line after the first numbered one has one", error);
        }
        numbered_ = true;
        // A negative number, a fraction or a string is refused here too, not only a wrong count.
        if (entry["n"].is_number_unsigned() && entry["n"].get<std::uint64_t>() == number) return true;
        return fail("is numbered " + entry["n"].dump() +
                        ": a line before it is missing, or lines are out of order. "
                        "The cards of a lost line could be printed twice, so the run does not go on from this journal: "
                        "put it back as it was from a copy (docs/issue.md tells what to do without one)",
                    error);
    }

    bool runLine(const Json& entry, std::string& error) {
        const std::string list = entry.value("list_sha256", "");
        const std::string card = entry.value("template_sha256", "");
        const bool changed = entry.value("run", "") == "changed";
        // Digests are taken over from the first run line, or from a "changed" line with the same
        // template. Any other run line must repeat both digests, so a "changed" line that names
        // another template is refused below.
        if (c_.listSha256.empty() || (changed && card == c_.templateSha256)) {
            // A changed list starts the numbering anew: its cards come in "kept" lines.
            if (changed) c_.last.clear();
            c_.listSha256 = list;
            c_.templateSha256 = card;
            c_.cards = entry.value("cards", std::uint64_t{0});
        } else if (list != c_.listSha256 || card != c_.templateSha256) {
            return fail("a run of another list or template than the journal's first line", error);
        }
        // A new run line shows that the run before it is over, even if it crashed without writing
        // so. Its unfinished cards are settled here, before the new run's events are applied to
        // them.
        endRun(c_);
        c_.lastRun = "pid " + std::to_string(entry.value("pid", 0L)) + " on " + entry.value("host", "?") + ", " +
                     entry.value("run", "") + " " + entry.value("time", "");
        return true;
    }

    // A card carried over to an edited list: done or uncertain, as it was.
    bool keptLine(const Json& entry, std::size_t card, std::string& error) {
        // The lookup creates a Pending record for a card not seen yet. A kept line is accepted
        // only in that state, so a second one for the same row is refused.
        CardRecord& record = c_.last[card];
        const std::string was = entry.value("was", "");
        if (record.state != CardState::Pending || (was != "done" && was != "uncertain"))
            return fail("card " + std::to_string(card) + " is kept as '" + was + "' when " + stateName(record.state) +
                            ", which no run writes",
                        error);
        record.state = was == "done" ? CardState::Done : CardState::Uncertain;
        record.key = entry.value("key", "");
        record.row = entry.value("row", "");
        return true;
    }

    bool cardLine(const Json& entry, std::string& error) {
        // The card count is 0 until a run line is read, so a kept line before it fails this range
        // test. It then falls through to the general check, which refuses it because "kept" is no
        // event.
        if (entry.value("state", "") == "kept" && entry.contains("card") && entry["card"].is_number_unsigned() &&
            entry["card"].get<std::size_t>() >= 1 && entry["card"].get<std::size_t>() <= c_.cards)
            return keptLine(entry, entry["card"].get<std::size_t>(), error);
        CardEvent event;
        if (c_.listSha256.empty() || !entry.contains("card") || !entry["card"].is_number_unsigned() ||
            !eventOf(entry, event))
            return fail("not a journal line (a card line needs a run line before it, a card and a state)", error);
        // Read whole before the check, so that no number wraps round into the list.
        const std::uint64_t card = entry["card"].get<std::uint64_t>();
        // This must come before the map lookup, which would otherwise add a record for a card
        // outside the list. With 50 cards, 0 and 51 are both refused.
        if (card < 1 || card > c_.cards)
            return fail("card " + std::to_string(card) + " is not in the list, which has " + std::to_string(c_.cards) +
                            " cards; the journal was changed by hand, or is of another list",
                        error);
        CardRecord& record = c_.last[static_cast<std::size_t>(card)];
        const auto next = nextState(record.state, event);
        if (!next)
            return fail("card " + std::to_string(card) + " goes from " + stateName(record.state) + " by '" +
                            eventName(event) + "', which no run writes",
                        error);
        record.state = *next;
        // Step and code are replaced by every card line, so a retry's "started" line clears the
        // earlier failure. Key and row come only with "started" and are left alone by the lines
        // after it.
        record.step = entry.value("step", "");
        record.code = entry.value("code", "");
        if (event == CardEvent::Start) {
            record.key = entry.value("key", "");
            record.row = entry.value("row", "");
        }
        return true;
    }

    const std::string& path_;
    JournalContents& c_;
    std::string where_;
    bool numbered_ = false;
};

}  // namespace

bool readJournal(const std::string& path, JournalContents& contents, std::string& error) {
    contents = JournalContents{};
    std::ifstream file(path, std::ios::binary);
    if (!file) return true;
    // Read a line at a time: a long run's journal is never held whole.
    Reader reader(path, contents);
    std::string line;
    // `at` is the byte offset where the current line begins, the 1 being its newline: after lines
    // of 100 and 80 bytes it is 182. The file is opened as binary so that these offsets match the
    // bytes on disk.
    for (std::uint64_t at = 0; std::getline(file, line); at += line.size() + 1) {
        // Reaching the end of the file while still getting a line means the line has no newline.
        // It counts as cut short even if its JSON is whole, because each line is written with its
        // newline last.
        if (file.eof()) {
            error = path + " line " + std::to_string(contents.lines + 1) +
                    ": cut short (the last line of a run that stopped while writing it). The command it "
                    "announced was never sent, so the line can go: truncate -s " +
                    std::to_string(at) + " " + path + ", then run again";
            return false;
        }
        if (!reader.line(line, contents.lines + 1, error)) return false;
        ++contents.lines;
    }
    // No run line follows the last run, so its unfinished cards are settled here.
    endRun(contents);
    return true;
}

bool Journal::open(const std::string& path, const std::string& listSha256, const std::string& templateSha256,
                   std::size_t cards, bool& busy, std::string& error) {
    // The first line is built before the file is opened, while the count is still 0, so it is
    // numbered 1. It does not pass through append, so neither the line count nor the byte count
    // includes it.
    file_ = openJournalFile(path, runLine("started", listSha256, templateSha256, cards), created_, error);
    if (!file_) return false;
    busy = !file_->lock(error);
    return !busy;
}

std::string Journal::runLine(const char* event, const std::string& listSha256, const std::string& templateSha256,
                             std::size_t cards) const {
    Json line{{"run", event},   {"time", nowUtc()},   {"list_sha256", listSha256}, {"template_sha256", templateSha256},
              {"cards", cards}, {"pid", processId()}, {"host", hostName()}};
    line["n"] = line_ + 1;
    return line.dump() + "\n";
}

bool Journal::run(const char* event, const std::string& listSha256, const std::string& templateSha256,
                  std::size_t cards, std::string& error) {
    return append(runLine(event, listSha256, templateSha256, cards), error);
}

bool Journal::card(const JournalEntry& entry, std::string& error) {
    Json line{{"card", entry.card}, {"state", writtenState(entry.event)}};
    // Empty fields are left out, and reading gives them back as empty. For MarkDone this matters:
    // with an empty `by` the line would be read as the device's answer.
    if (!entry.step.empty()) line["step"] = entry.step;
    if (!entry.code.empty()) line["code"] = entry.code;
    if (!entry.by.empty()) line["by"] = entry.by;
    if (!entry.key.empty()) line["key"] = entry.key;
    if (!entry.row.empty()) line["row"] = entry.row;
    line["time"] = nowUtc();
    line["n"] = line_ + 1;
    return append(line.dump() + "\n", error);
}

bool Journal::kept(std::size_t card, const CardRecord& record, std::string& error) {
    // Any state but Done is written as "uncertain", so the caller must pass only cards that are
    // done or uncertain.
    Json line{{"card", card},      {"state", "kept"},   {"was", record.state == CardState::Done ? "done" : "uncertain"},
              {"key", record.key}, {"row", record.row}, {"time", nowUtc()}};
    line["n"] = line_ + 1;
    return append(line.dump() + "\n", error);
}

// Needs a journal that open has opened. The line count moves on only after a successful write, so
// a failed one does not use up its number; the time spent is counted either way.
bool Journal::append(const std::string& bytes, std::string& error) {
    const auto begin = std::chrono::steady_clock::now();
    const bool written = file_->append(bytes, error);
    fsyncSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!written) return false;
    ++line_;
    bytes_ += bytes.size();
    return true;
}

}  // namespace quarnctl::issue
