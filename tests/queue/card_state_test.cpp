// The card states' table, and the queue's statements against a real
// server: every (state, event) moves a card as the table says or not at
// all, a station moves only its own cards, and lost stations' cards come
// back. The server is the one pg_server.py starts (QUARN_TEST_QUEUE_URL).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "issue/card_state.h"
#include "queue/card_queue.h"
#include "queue/schema.h"

namespace {

using namespace quarnctl::queue;
using quarnctl::issue::kCardEvents;
using quarnctl::issue::kCardStates;

// Rows: pending, started, sent, done, failed, uncertain. Columns: start,
// send, answer, fail, lose, mark-done, reissue, withdraw, confirm.
constexpr const char* kExpected[kCardStates][kCardEvents] = {
    {"started", "-", "-", "-", "-", "-", "-", "-", "-"},
    {"-", "sent", "-", "failed", "pending", "-", "-", "pending", "-"},
    {"-", "-", "done", "-", "uncertain", "-", "-", "pending", "-"},
    {"-", "-", "-", "-", "-", "done", "failed", "-", "-"},
    {"started", "-", "-", "-", "-", "-", "-", "-", "-"},
    {"-", "-", "-", "-", "-", "done", "failed", "pending", "done"},
};

// Returned as std::string so that the tests compare text and not pointers. "-" means that the
// event does not move the card.
std::string expectedName(int state, int event) { return kExpected[state][event]; }

// Needs no server. The loop numbers are cast to the enums, so the enumerators must keep the order
// of the rows and columns of kExpected.
TEST(CardStates, TableMovesAsListed) {
    for (int s = 0; s < kCardStates; ++s)
        for (int e = 0; e < kCardEvents; ++e) {
            const auto next = quarnctl::issue::nextState(static_cast<CardState>(s), static_cast<CardEvent>(e));
            // nextState gives an empty result where no move exists, which is matched to the
            // table's "-".
            EXPECT_EQ(next ? quarnctl::issue::stateName(*next) : "-", expectedName(s, e))
                << quarnctl::issue::stateName(static_cast<CardState>(s)) << " + "
                << quarnctl::issue::eventName(static_cast<CardEvent>(e));
        }
}

// Every test works on a run of its own with two cards and two stations, through the real database.
// Nothing deletes the run afterwards, so tests must not count on an empty database.
class QueueStore : public ::testing::Test {
protected:
    void SetUp() override {
        const char* url = std::getenv("QUARN_TEST_QUEUE_URL");
        // A skip in SetUp also keeps the test body from running, so db_ and queue_ are never used
        // while null.
        if (!url) GTEST_SKIP() << "run through pg_server.py, which starts the server";
        std::string error;
        db_ = connectDatabase(url, error);
        ASSERT_TRUE(db_) << error;
        // The tables have to exist before the first statement of the queue.
        ASSERT_TRUE(migrateSchema(*db_, error)) << error;
        queue_ = std::make_unique<CardQueue>(*db_);
        // Gives states-1, states-2 and so on, so that the runs of earlier tests do not collide
        // with this one. The list's hash takes the same name and differs with it.
        run_.name = "states-" + std::to_string(++runs_);
        run_.listName = run_.templateName = "x";
        run_.listSha256 = run_.name;
        run_.templateSha256 = run_.templateText = "t";
        run_.columns = {"member"};
        ASSERT_TRUE(queue_->insertRun(run_, {{1, "K1", {"K1"}}, {2, "K2", {"K2"}}}, error)) << error;
        // Read back from the database, so that run_ holds the stored run, including the id which
        // the tests' own statements bind.
        ASSERT_TRUE(queue_->findRun(run_.name, run_, error)) << error;
        ASSERT_TRUE(queue_->openStation("a", 1, 1, stationA_, error)) << error;
        ASSERT_TRUE(queue_->openStation("b", 2, 2, stationB_, error)) << error;
    }

    // An ASSERT in a helper leaves only the helper: after a failed statement the test itself goes
    // on.
    void sql(const std::string& statement, const std::vector<Param>& params = {}) {
        std::string error;
        ASSERT_EQ(db_->run(statement, params, error), Failure::None) << error;
    }
    // Card 1 put in `state`, held by station A with a lease that holds.
    void hold(const std::string& state) {
        // Writes the state directly, past the table's rules, so a test can start from any state.
        // The lease is an hour ahead and cannot run out during the test.
        sql("UPDATE quarn_cards SET state = $1, station = $2::bigint, lease = now() + interval '1 hour' WHERE run = "
            "$3::bigint AND number = 1",
            {state, stationA_, run_.id});
    }
    // If the query fails, the result is "pending", but the EXPECT has already failed the test.
    std::string stateOf(std::size_t card) {
        CardState state = CardState::Pending;
        std::string error;
        EXPECT_EQ(queue_->stateOf(run_, card, state, error), Failure::None) << error;
        return quarnctl::issue::stateName(state);
    }
    // Moves card 1 by `event` as station `by` would (claim through the claim).
    Moved apply(CardEvent event, const std::optional<std::string>& by) {
        std::string error;
        Moved moved = Moved::No;
        // A claim chooses the card itself, so it counts as a move only if it took card 1. It needs
        // a station: `by` must not be empty for Start.
        if (event == CardEvent::Start) {
            std::optional<QueuedCard> card;
            EXPECT_EQ(queue_->claim(run_, *by, 30, card, error), Failure::None) << error;
            return card && card->number == 1 ? Moved::Yes : Moved::No;
        }
        // An empty `by` makes the move without naming a station.
        EXPECT_EQ(queue_->move(run_, 1, event, by, moved, error), Failure::None) << error;
        return moved;
    }

    // The events that the table test applies without a station. Lose is one of them, as it happens
    // to a station and is not reported by it.
    static bool byOperator(CardEvent event) {
        return event == CardEvent::MarkDone || event == CardEvent::Reissue || event == CardEvent::Lose;
    }

    // Declared before queue_, which works on this connection, so that the queue is destroyed
    // first.
    std::unique_ptr<Database> db_;
    std::unique_ptr<CardQueue> queue_;
    RunInfo run_;
    std::string stationA_, stationB_;
    // Static because the framework builds a new fixture object for each test, and a plain member
    // would start again at 0.
    static int runs_;
};

int QueueStore::runs_ = 0;

TEST_F(QueueStore, EveryStateAndEventMovesAsTheTableSays) {
    // Card 2 is done throughout, so a refused claim finds no other card.
    sql("UPDATE quarn_cards SET state = 'done' WHERE run = $1::bigint AND number = 2", {run_.id});
    // Goes through all 54 pairs of 6 states and 9 events.
    for (int s = 0; s < kCardStates; ++s)
        for (int e = 0; e < kCardEvents; ++e) {
            const std::string state = quarnctl::issue::stateName(static_cast<CardState>(s));
            const auto event = static_cast<CardEvent>(e);
            // Puts card 1 back under station A for each pair, so no pair depends on the outcome of
            // the one before.
            hold(state);
            const Moved moved = apply(event, byOperator(event) ? std::nullopt : std::optional(stationA_));
            // A refused event must leave the state alone: pending + send stays pending, while done
            // + reissue becomes failed.
            const std::string expected = expectedName(s, e) == "-" ? state : expectedName(s, e);
            EXPECT_EQ(stateOf(1), expected) << state << " + " << quarnctl::issue::eventName(event);
            // The state alone cannot tell a move from a refusal where both end the same: done +
            // mark-done stays done but must report a move.
            EXPECT_EQ(moved == Moved::Yes, expectedName(s, e) != "-")
                << state << " + " << quarnctl::issue::eventName(event);
        }
}

TEST_F(QueueStore, AStationMovesOnlyItsOwnCards) {
    // The table allows each of these pairs, so the refusal can only come from the wrong station.
    for (const auto& [state, event] : {std::pair{"started", CardEvent::Send},
                                       {"sent", CardEvent::Answer},
                                       {"started", CardEvent::Fail},
                                       {"sent", CardEvent::Withdraw},
                                       {"uncertain", CardEvent::Confirm}}) {
        // Station A holds the card, and station B tries to move it.
        hold(state);
        EXPECT_EQ(apply(event, stationB_), Moved::No) << state;
        EXPECT_EQ(stateOf(1), state);
    }
}

TEST_F(QueueStore, ClaimTakesTheLowestWaitingCardUnlessPaused) {
    std::string error;
    std::optional<QueuedCard> card;
    // With card 1 done and card 2 failed, the claim has to take card 2: a failed card waits to be
    // started just as a pending one does.
    sql("UPDATE quarn_cards SET state = 'failed' WHERE run = $1::bigint AND number = 2", {run_.id});
    hold("done");
    ASSERT_EQ(queue_->claim(run_, stationA_, 30, card, error), Failure::None) << error;
    ASSERT_TRUE(card);
    EXPECT_EQ(card->number, 2u);
    EXPECT_EQ(card->fields, std::vector<std::string>{"K2"});
    EXPECT_EQ(stateOf(2), "started");
    // Makes both cards claimable again, so that only the pause can keep the claim from finding
    // one.
    sql("UPDATE quarn_cards SET state = 'pending' WHERE run = $1::bigint", {run_.id});
    ASSERT_TRUE(queue_->setPaused(run_.name, true, error)) << error;
    ASSERT_EQ(queue_->claim(run_, stationA_, 30, card, error), Failure::None) << error;
    // A paused run is no error: the claim succeeds and empties `card`, which still held card 2
    // from the first claim.
    EXPECT_FALSE(card);
}

TEST_F(QueueStore, LostStationsCardsComeBack) {
    // Station A has no session lock: its started card goes back. Station B
    // holds its lock here: its sent card stays while the lease holds, and
    // becomes uncertain once the lease has run out.
    std::string error;
    ASSERT_TRUE(queue_->lockStation(stationB_, error)) << error;
    sql("UPDATE quarn_cards SET station = $1::bigint, lease = now() + interval '1 hour', state = 'started' WHERE run = "
        "$2::bigint AND number = 1",
        {stationA_, run_.id});
    sql("UPDATE quarn_cards SET station = $1::bigint, lease = now() + interval '1 hour', state = 'sent' WHERE run = "
        "$2::bigint AND number = 2",
        {stationB_, run_.id});
    std::size_t reaped = 0;
    ASSERT_EQ(queue_->reapLost("0", reaped, error), Failure::None) << error;
    // Only card 1 counts: its lease holds for an hour, but its station's lock is missing.
    EXPECT_EQ(reaped, 1u);
    EXPECT_EQ(stateOf(1), "pending");
    EXPECT_EQ(stateOf(2), "sent");
    // Moves the lease into the past instead of waiting for it to run out.
    sql("UPDATE quarn_cards SET lease = now() - interval '1 second' WHERE run = $1::bigint AND number = 2", {run_.id});
    ASSERT_EQ(queue_->reapLost("0", reaped, error), Failure::None) << error;
    // Station B still holds its lock, so a lease that has run out is enough by itself.
    EXPECT_EQ(reaped, 1u);
    // A sent card may have been carried out already, so it does not go back to pending as the
    // started one did.
    EXPECT_EQ(stateOf(2), "uncertain");
    // A session's advisory lock lasts until it is released or the connection ends, whatever
    // becomes of the statement that took it.
    sql("SELECT pg_advisory_unlock_all()");
}

}  // namespace
