// The queue alone: threads that each claim a card, send and answer it, as
// a station does without its device, until the run is empty (or, with
// "claims", only claim). Prints the cards a second. The server is
// QUARN_TEST_QUEUE_URL.
//
//   quarn_bench_queue_claims THREADS CARDS [claims]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "queue/card_queue.h"
#include "queue/schema.h"

using namespace quarnctl::queue;

namespace {

// Queues a new run of numbered cards, then lets a group of threads drain it, each through a
// database connection and a station of its own. The threads share the run's description, which
// they only read, and two atomics: the count of finished cards and the failure flag. The run must
// be stored and read back before the threads start, because their claims are made against it. The
// measured time begins before the threads do and ends when the last has joined, so connecting and
// opening stations count too.
bool prepareRun(Database& db, std::size_t cards, RunInfo& run, std::string& error) {
    CardQueue queue(db);
    // The tick count gives successive runs different names, and with them different list hashes.
    run.name = "claims-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    run.listName = run.templateName = "bench";
    run.listSha256 = run.name;
    run.templateSha256 = run.templateText = "t";
    run.columns = {"member"};
    std::vector<QueuedCard> all;
    // Card 2 becomes {2, "K2", {"K2"}}: one value for the one column.
    for (std::size_t i = 1; i <= cards; ++i) all.push_back({i, "K" + std::to_string(i), {"K" + std::to_string(i)}});
    return migrateSchema(db, error) && queue.insertRun(run, all, error) && queue.findRun(run.name, run, error);
}

// One station's statements for each card it gets; false on a fault.
bool issueAll(const std::string& url, const RunInfo& run, bool claimsOnly, std::atomic<std::size_t>& claimed) {
    std::string error, station;
    std::unique_ptr<Database> db = connectDatabase(url, error);
    if (!db) return false;
    CardQueue queue(*db);
    if (!queue.openStation("bench", 0, 0, station, error)) return false;
    for (;;) {
        std::optional<QueuedCard> card;
        Moved moved;
        // A fault returns false here, while a run with nothing left to claim leaves `card` empty
        // and ends the station with true.
        if (queue.claim(run, station, 30, card, error) != Failure::None) return false;
        if (!card) return true;
        const bool issued = claimsOnly ||
                            (queue.move(run, card->number, CardEvent::Send, station, moved, error) == Failure::None &&
                             queue.move(run, card->number, CardEvent::Answer, station, moved, error) == Failure::None);
        if (!issued) return false;
        // Reached after both moves succeeded, or straight after the claim when only claiming, so a
        // card that failed midway is not counted.
        ++claimed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* url = std::getenv("QUARN_TEST_QUEUE_URL");
    if (!url || argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: QUARN_TEST_QUEUE_URL=URL %s THREADS CARDS [claims]\n", argv[0]);
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const bool claimsOnly = argc == 4 && std::string(argv[3]) == "claims";
    std::string error;
    std::unique_ptr<Database> db = connectDatabase(url, error);
    RunInfo run;
    if (!db || !prepareRun(*db, std::strtoul(argv[2], nullptr, 10), run, error)) {
        std::fprintf(stderr, "claims bench: %s\n", error.c_str());
        return 1;
    }
    std::atomic<std::size_t> claimed{0};
    std::atomic<bool> failed{false};
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> stations;
    for (int i = 0; i < threads; ++i)
        stations.emplace_back([&] {
            // The other stations carry on after a fault, so the figures are still printed and the
            // exit status tells of it.
            if (!issueAll(url, run, claimsOnly, claimed)) failed = true;
        });
    for (std::thread& t : stations) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("{\"threads\": %d, \"cards\": %zu, \"seconds\": %.3f, \"a_second\": %.0f}\n", threads, claimed.load(),
                seconds, claimed / seconds);
    return failed ? 1 : 0;
}
