#include "queue/station_journal.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

namespace quarnctl::queue {

namespace {

using Json = nlohmann::json;

// Each card's last step in the journal's lines of `run`. A last line
// without its newline was cut short by a stop while writing it: its step
// never happened, and `cutAt` gets where it starts.
bool lastSteps(const std::string& path, const std::string& run, std::vector<Unsettled>& cards,
               std::optional<std::uint64_t>& cutAt, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    std::map<std::size_t, Unsettled> last;
    std::string line;
    std::uint64_t whole = 0;
    for (std::size_t number = 1; std::getline(file, line); ++number) {
        if (file.eof()) {
            cutAt = whole;
            break;
        }
        whole += line.size() + 1;
        const Json entry = Json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object() || !entry.contains("card")) {
            error = path + " line " + std::to_string(number) + ": not a station journal line";
            return false;
        }
        if (entry.value("run", "") != run) continue;
        const std::size_t card = entry["card"].get<std::size_t>();
        last[card] = {std::to_string(entry.value("station", 0L)), card, entry.value("step", "")};
    }
    for (const auto& [card, unsettled] : last)
        if (unsettled.step != "settled") cards.push_back(unsettled);
    return true;
}

}  // namespace

bool StationJournal::open(const std::string& path, const std::string& run, std::vector<Unsettled>& unsettled,
                          std::string& error) {
    run_ = run;
    // A station journal may be empty: it has no first line of its own.
    bool created = false;
    file_ = issue::openJournalFile(path, "", created, error);
    if (!file_) return false;
    if (!file_->lock(error)) {
        if (error.empty()) error = "another station is using the journal " + path + ": give this one its own --journal";
        return false;
    }
    // The cut line goes, so that the next step starts a line of its own.
    std::optional<std::uint64_t> cutAt;
    if (!lastSteps(path, run, unsettled, cutAt, error)) return false;
    return !cutAt || file_->cutTo(*cutAt, error);
}

bool StationJournal::step(const std::string& station, std::size_t card, const char* what, std::string& error) {
    const Json line{{"run", run_}, {"station", std::stol(station)}, {"card", card}, {"step", what}};
    return file_->append(line.dump() + "\n", error);
}

bool settle(CardQueue& queue, const RunInfo& run, StationJournal& journal, const std::vector<Unsettled>& cards,
            std::ostream& out, std::string& error) {
    for (const Unsettled& u : cards) {
        Moved moved = Moved::No;
        Failure failure = Failure::None;
        if (u.step == "answered") {
            failure = queue.move(run, u.card, CardEvent::Answer, u.station, moved, error);
            if (failure == Failure::None && moved == Moved::No)
                failure = queue.move(run, u.card, CardEvent::Confirm, u.station, moved, error);
        } else if (u.step == "claimed") {
            failure = queue.move(run, u.card, CardEvent::Withdraw, u.station, moved, error);
        }
        if (failure != Failure::None) return false;
        out << "card " << u.card << ", left " << u.step << " by station " << u.station << ": "
            << (u.step == "printing"  ? "its print may have gone out; the operator decides it"
                : moved == Moved::Yes ? (u.step == "answered" ? "done" : "back in the queue")
                                      : "the queue had settled it already")
            << std::endl;
        if (!journal.step(u.station, u.card, "settled", error)) return false;
    }
    return true;
}

}  // namespace quarnctl::queue
