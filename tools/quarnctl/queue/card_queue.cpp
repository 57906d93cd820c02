#include "queue/card_queue.h"

#include <nlohmann/json.hpp>

#include "queue/schema.h"

namespace quarnctl::queue {

namespace {

using Json = nlohmann::json;

std::string seconds(double s) { return std::to_string(s); }

// The states `event` moves a card out of, in the table's order.
std::vector<CardState> statesFor(CardEvent event) {
    std::vector<CardState> states;
    for (int s = 0; s < issue::kCardStates; ++s)
        if (issue::nextState(static_cast<CardState>(s), event)) states.push_back(static_cast<CardState>(s));
    return states;
}

std::vector<std::string> stringArray(const std::string& json) {
    std::vector<std::string> out;
    for (const Json& item : Json::parse(json)) out.push_back(item.get<std::string>());
    return out;
}

}  // namespace

std::string nextStateSql(CardEvent event, const std::string& column) {
    std::string sql = "CASE " + column;
    for (CardState from : statesFor(event))
        sql += std::string(" WHEN '") + issue::stateName(from) + "' THEN '" +
               issue::stateName(*issue::nextState(from, event)) + "'";
    return sql + " END";
}

std::string fromStatesSql(CardEvent event) {
    std::string sql;
    for (CardState from : statesFor(event))
        sql += std::string(sql.empty() ? "" : ", ") + "'" + issue::stateName(from) + "'";
    return "(" + sql + ")";
}

bool CardQueue::findRun(const std::string& name, RunInfo& run, std::string& error) {
    Rows rows;
    if (db_.run("SELECT id, name, list_name, list_sha256, template_name, template_sha256, template, columns::text, "
                "key_column, cards, paused::integer FROM quarn_runs WHERE name = $1",
                {name}, rows, error) != Failure::None)
        return false;
    if (rows.empty()) {
        error = "the queue has no run named '" + name + "' (quarnctl queue status lists the runs)";
        return false;
    }
    run = RunInfo{rows.text(0, 0),        rows.text(0, 1),
                  rows.text(0, 2),        rows.text(0, 3),
                  rows.text(0, 4),        rows.text(0, 5),
                  rows.text(0, 6),        stringArray(rows.text(0, 7)),
                  rows.text(0, 8),        std::stoul(rows.text(0, 9)),
                  rows.text(0, 10) == "1"};
    return true;
}

bool CardQueue::runOf(const std::string& listSha256, const std::string& templateSha256,
                      std::optional<std::string>& name, std::string& error) {
    Rows rows;
    if (db_.run("SELECT name FROM quarn_runs WHERE list_sha256 = $1 AND template_sha256 = $2 ORDER BY id LIMIT 1",
                {listSha256, templateSha256}, rows, error) != Failure::None)
        return false;
    name = rows.empty() ? std::nullopt : std::optional<std::string>(rows.text(0, 0));
    return true;
}

bool CardQueue::insertRun(const RunInfo& run, std::size_t cards, const CardBatches& next, std::string& error) {
    Rows rows;
    bool ok = db_.run("BEGIN", {}, error) == Failure::None &&
              db_.run(
                  "INSERT INTO quarn_runs (name, list_name, list_sha256, template_name, template_sha256, template, "
                  "columns, key_column, cards) VALUES ($1, $2, $3, $4, $5, $6, $7::jsonb, $8, $9::integer) "
                  "RETURNING id",
                  {run.name, run.listName, run.listSha256, run.templateName, run.templateSha256, run.templateText,
                   Json(run.columns).dump(), run.keyColumn, std::to_string(cards)},
                  rows, error) == Failure::None;
    std::vector<QueuedCard> batch;
    while (ok && (ok = next(batch, error)) && !batch.empty()) {
        Json all = Json::array();
        for (const QueuedCard& card : batch) all.push_back({card.number, card.key, card.fields});
        ok = db_.run(
                 "INSERT INTO quarn_cards (run, number, key, fields) SELECT $1::bigint, (c->>0)::integer, "
                 "c->>1, c->2 FROM jsonb_array_elements($2::jsonb) c",
                 {rows.text(0, 0), all.dump()}, error) == Failure::None;
    }
    ok = ok &&
         db_.run("INSERT INTO quarn_events (run, state, by) VALUES ($1::bigint, 'imported', $2)",
                 {rows.text(0, 0), run.listName}, error) == Failure::None &&
         db_.run("COMMIT", {}, error) == Failure::None;
    if (ok) return true;
    std::string ignored;
    db_.run("ROLLBACK", {}, ignored);
    return false;
}

bool CardQueue::insertRun(const RunInfo& run, const std::vector<QueuedCard>& cards, std::string& error) {
    bool given = false;
    return insertRun(
        run, cards.size(),
        [&](std::vector<QueuedCard>& batch, std::string&) {
            batch = given ? std::vector<QueuedCard>{} : cards;
            given = true;
            return true;
        },
        error);
}

bool CardQueue::setPaused(const std::string& runName, bool paused, std::string& error) {
    Rows rows;
    if (db_.run("UPDATE quarn_runs SET paused = $2::boolean WHERE name = $1 RETURNING id",
                {runName, paused ? "t" : "f"}, rows, error) != Failure::None)
        return false;
    if (rows.empty()) error = "the queue has no run named '" + runName + "'";
    return !rows.empty();
}

bool CardQueue::openStation(const std::string& host, int port, int pid, std::string& station, std::string& error) {
    Rows rows;
    if (db_.run("INSERT INTO quarn_stations (host, port, pid) VALUES ($1, $2::integer, $3::integer) RETURNING id",
                {host, std::to_string(port), std::to_string(pid)}, rows, error) != Failure::None)
        return false;
    station = rows.text(0, 0);
    return true;
}

bool CardQueue::lockStation(const std::string& station, std::string& error) {
    Rows rows;
    // Booleans as numbers: ODBC drivers spell true in their own ways.
    if (db_.run(std::string("SELECT pg_try_advisory_lock(") + kQueueLockKey + ", $1::integer)::integer", {station},
                rows, error) != Failure::None)
        return false;
    if (rows.text(0, 0) != "1") error = "station " + station + "'s lock is held by another session";
    return rows.text(0, 0) == "1";
}

Failure CardQueue::claim(const RunInfo& run, const std::string& station, double leaseSeconds,
                         std::optional<QueuedCard>& card, std::string& error) {
    const std::string sql =
        "WITH c AS (SELECT number FROM quarn_cards WHERE run = $1::bigint AND state IN " +
        fromStatesSql(CardEvent::Start) +
        " AND NOT (SELECT paused FROM quarn_runs WHERE id = $1::bigint) ORDER BY number LIMIT 1 FOR UPDATE SKIP "
        "LOCKED),"
        " u AS (UPDATE quarn_cards k SET state = " +
        nextStateSql(CardEvent::Start, "k.state") +
        ", station = $2::bigint, lease = now() + make_interval(secs => $3::float8), attempts = attempts + 1,"
        " step = NULL, code = NULL, changed = now() FROM c WHERE k.run = $1::bigint AND k.number = c.number"
        " AND k.state IN " +
        fromStatesSql(CardEvent::Start) +
        " RETURNING k.number, k.key, k.fields, k.state),"
        " e AS (INSERT INTO quarn_events (run, card, state, station) SELECT $1::bigint, number, state, $2::bigint FROM "
        "u)"
        " SELECT number, key, fields::text FROM u";
    Rows rows;
    card.reset();
    const Failure failure = db_.run(sql, {run.id, station, seconds(leaseSeconds)}, rows, error);
    if (failure == Failure::None && !rows.empty())
        card = QueuedCard{std::stoul(rows.text(0, 0)), rows.text(0, 1), stringArray(rows.text(0, 2))};
    return failure;
}

Failure CardQueue::move(const RunInfo& run, std::size_t card, CardEvent event,
                        const std::optional<std::string>& station, Moved& moved, std::string& error,
                        const std::string& step, const std::string& code, const std::string& by) {
    const std::string next = nextStateSql(event, "state");
    const std::string sql = "WITH u AS (UPDATE quarn_cards SET state = " + next + ", station = CASE WHEN " + next +
                            " = 'pending' THEN NULL ELSE station END, lease = CASE WHEN " + next + " IN " +
                            kHeldStatesSql +
                            " THEN lease END, step = $4, code = $5, changed = now()"
                            " WHERE run = $1::bigint AND number = $2::integer AND state IN " +
                            fromStatesSql(event) +
                            " AND ($3::bigint IS NULL OR station = $3::bigint) RETURNING number, state, station),"
                            " e AS (INSERT INTO quarn_events (run, card, state, station, step, code, by)"
                            " SELECT $1::bigint, number, state, coalesce($3::bigint, station), $4, $5, $6 FROM u)"
                            " SELECT state FROM u";
    auto optional = [](const std::string& s) { return s.empty() ? Param() : Param(s); };
    Rows rows;
    const Failure failure = db_.run(
        sql, {run.id, std::to_string(card), station, optional(step), optional(code), optional(by)}, rows, error);
    moved = failure == Failure::None && !rows.empty() ? Moved::Yes : Moved::No;
    return failure;
}

Failure CardQueue::renew(const std::string& station, double leaseSeconds, std::string& error) {
    return db_.run(
        "WITH s AS (UPDATE quarn_stations SET heartbeat = now() WHERE id = $1::bigint) "
        "UPDATE quarn_cards SET lease = now() + make_interval(secs => $2::float8) "
        "WHERE station = $1::bigint AND state IN " +
            std::string(kHeldStatesSql),
        {station, seconds(leaseSeconds)}, error);
}

Failure CardQueue::reapLost(const std::string& station, std::size_t& reaped, std::string& error) {
    const std::string sql =
        // The live stations' locks are read once: pg_locks takes every lock
        // partition, a cost each held card would otherwise pay again.
        "WITH live AS MATERIALIZED (" + liveStationIdsSql() +
        "),"
        " d AS (SELECT run, number, station FROM quarn_cards c WHERE state IN " +
        fromStatesSql(CardEvent::Lose) +
        " AND station <> $1::bigint AND (lease < now() OR station NOT IN (SELECT station FROM live))"
        " FOR UPDATE SKIP LOCKED),"
        " u AS (UPDATE quarn_cards c SET state = " +
        nextStateSql(CardEvent::Lose, "c.state") +
        ", station = CASE WHEN c.state = 'sent' THEN c.station END, lease = NULL,"
        " step = CASE WHEN c.state = 'sent' THEN 'print' END, changed = now() FROM d"
        " WHERE c.run = d.run AND c.number = d.number AND c.station = d.station AND c.state IN " +
        fromStatesSql(CardEvent::Lose) +
        " RETURNING c.run, c.number, c.state, d.station),"
        " e AS (INSERT INTO quarn_events (run, card, state, station, step, by) SELECT run, number, state, station,"
        " CASE WHEN state = 'uncertain' THEN 'print' END, 'station ' || $1 || ': its holder was lost' FROM u)"
        " SELECT count(*) FROM u";
    Rows rows;
    const Failure failure = db_.run(sql, {station}, rows, error);
    reaped = failure == Failure::None ? std::stoul(rows.text(0, 0)) : 0;
    return failure;
}

Failure CardQueue::unfinished(const RunInfo& run, std::size_t& waiting, std::size_t& held, std::string& error) {
    Rows rows;
    const Failure failure = db_.run(std::string("SELECT count(*) FILTER (WHERE state IN ") + kWaitingStatesSql +
                                        "), count(*) FILTER (WHERE state IN " + kHeldStatesSql +
                                        ") FROM quarn_cards WHERE run = $1::bigint",
                                    {run.id}, rows, error);
    if (failure == Failure::None) waiting = std::stoul(rows.text(0, 0)), held = std::stoul(rows.text(0, 1));
    return failure;
}

Failure CardQueue::withdrawStarted(const RunInfo& run, const std::string& station, std::size_t known,
                                   std::string& error) {
    return db_.run("WITH u AS (UPDATE quarn_cards SET state = " + nextStateSql(CardEvent::Withdraw, "state") +
                       ", station = NULL, lease = NULL, changed = now() WHERE run = $1::bigint AND station = $2::bigint"
                       " AND state = 'started' AND number <> $3::integer RETURNING number, state)"
                       " INSERT INTO quarn_events (run, card, state, station) SELECT $1::bigint, number, state,"
                       " $2::bigint FROM u",
                   {run.id, station, std::to_string(known)}, error);
}

Failure CardQueue::stateOf(const RunInfo& run, std::size_t card, CardState& state, std::string& error) {
    Rows rows;
    const Failure failure = db_.run("SELECT state FROM quarn_cards WHERE run = $1::bigint AND number = $2::integer",
                                    {run.id, std::to_string(card)}, rows, error);
    if (failure == Failure::None && !rows.empty()) state = issue::stateNamed(rows.text(0, 0).c_str()).value_or(state);
    return failure;
}

bool CardQueue::findCard(const RunInfo& run, const std::string& cardOrKey, std::size_t& card, std::string& error) {
    Rows rows;
    if (db_.run("SELECT number FROM quarn_cards WHERE run = $1::bigint AND (key = $2 OR number::text = $2) "
                "ORDER BY key = $2 DESC, number LIMIT 1",
                {run.id, cardOrKey}, rows, error) != Failure::None)
        return false;
    card = rows.empty() ? 0 : std::stoul(rows.text(0, 0));
    return true;
}

}  // namespace quarnctl::queue
