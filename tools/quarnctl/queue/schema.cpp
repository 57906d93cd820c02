#include "queue/schema.h"

namespace quarnctl::queue {

namespace {

// Step i takes the schema from version i to i + 1.
const std::string kSteps[kSchemaVersion] = {
    // A run: one list with one template. Its cards carry the row's fields
    // (a JSON array in the header's order), the station that holds them and
    // the lease that station renews. Stations get a fresh id at each start;
    // events are appended, never changed.
    R"(CREATE TABLE quarn_runs (
         id bigserial PRIMARY KEY,
         name text NOT NULL UNIQUE,
         list_name text NOT NULL,
         list_sha256 text NOT NULL,
         template_name text NOT NULL,
         template_sha256 text NOT NULL,
         template text NOT NULL,
         columns jsonb NOT NULL,
         key_column text NOT NULL,
         cards integer NOT NULL,
         paused boolean NOT NULL DEFAULT false,
         created timestamptz NOT NULL DEFAULT now());
       CREATE TABLE quarn_stations (
         id bigserial PRIMARY KEY,
         host text NOT NULL,
         port integer NOT NULL,
         pid integer NOT NULL,
         started timestamptz NOT NULL DEFAULT now(),
         heartbeat timestamptz NOT NULL DEFAULT now());
       CREATE TABLE quarn_cards (
         run bigint NOT NULL REFERENCES quarn_runs,
         number integer NOT NULL,
         key text NOT NULL,
         fields jsonb NOT NULL,
         state text NOT NULL DEFAULT 'pending',
         station bigint REFERENCES quarn_stations,
         lease timestamptz,
         attempts integer NOT NULL DEFAULT 0,
         step text,
         code text,
         changed timestamptz NOT NULL DEFAULT now(),
         PRIMARY KEY (run, number));
       CREATE INDEX quarn_cards_waiting ON quarn_cards (run, number) WHERE state IN )" +
        std::string(kWaitingStatesSql) + R"(;
       CREATE INDEX quarn_cards_held ON quarn_cards (station) WHERE state IN )" +
        kHeldStatesSql + R"(;
       CREATE TABLE quarn_events (
         id bigserial PRIMARY KEY,
         run bigint NOT NULL REFERENCES quarn_runs,
         card integer,
         state text NOT NULL,
         station bigint,
         step text,
         code text,
         by text,
         time timestamptz NOT NULL DEFAULT clock_timestamp());
       CREATE INDEX quarn_events_run ON quarn_events (run, id);)",
};

}  // namespace

std::string liveStationIdsSql() {
    return std::string(
               "SELECT objid::bigint AS station FROM pg_locks WHERE locktype = 'advisory' AND granted AND objsubid = 2"
               " AND classid = ") +
           kQueueLockKey;
}

bool migrateSchema(Database& db, std::string& error) {
    Rows rows;
    bool ok = db.run("BEGIN", {}, error) == Failure::None &&
              db.run(std::string("SELECT pg_advisory_xact_lock(") + kQueueLockKey + ")", {}, error) == Failure::None &&
              db.run("CREATE TABLE IF NOT EXISTS quarn_schema (version integer NOT NULL)", {}, error) ==
                  Failure::None &&
              db.run("SELECT coalesce(max(version), 0) FROM quarn_schema", {}, rows, error) == Failure::None;
    const int version = ok ? std::stoi(rows.text(0, 0)) : 0;
    if (ok && version > kSchemaVersion) {
        error = "the queue's database has schema version " + std::to_string(version) + ", newer than this quarnctl's " +
                std::to_string(kSchemaVersion) + ": use a newer quarnctl";
        ok = false;
    }
    for (int v = version; ok && v < kSchemaVersion; ++v) ok = db.run(kSteps[v], {}, error) == Failure::None;
    if (ok && version < kSchemaVersion)
        ok = db.run("DELETE FROM quarn_schema", {}, error) == Failure::None &&
             db.run("INSERT INTO quarn_schema VALUES ($1)", {std::to_string(kSchemaVersion)}, error) == Failure::None;
    if (ok) return db.run("COMMIT", {}, error) == Failure::None;
    std::string ignored;
    db.run("ROLLBACK", {}, ignored);
    return false;
}

}  // namespace quarnctl::queue
