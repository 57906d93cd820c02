// queue status and queue journal: what the queue holds, as an operator
// reads it or as JSON.
#include <memory>

#include <nlohmann/json.hpp>

#include "queue/card_queue.h"
#include "queue/operator.h"
#include "queue/schema.h"
#include "core/exit_status.h"

namespace quarnctl::queue {

namespace {

using Json = nlohmann::json;

// Runs one query for the report; false with the message said.
bool query(Database& db, const std::string& sql, const std::vector<Param>& params, Rows& rows, std::ostream& err) {
    std::string error;
    if (db.run(sql, params, rows, error) == Failure::None) return true;
    err << "quarnctl: " << error << "\n";
    return false;
}

// The live stations and the cards each holds.
std::string liveStationsSql() {
    // The aggregate is null for a station that holds no card, and collect() turns that into an
    // empty text. Times are converted to UTC first, since the Z in the format is only a literal.
    return "SELECT s.id, s.host, s.port, to_char(s.heartbeat AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
           " (SELECT string_agg(c.number::text, ' ') FROM quarn_cards c WHERE c.station = s.id AND c.state IN " +
           std::string(kHeldStatesSql) +
           ")"
           " FROM quarn_stations s WHERE s.id IN (" +
           liveStationIdsSql() + ") ORDER BY s.id";
}

// An empty $1 selects every run. The states come as one JSON object, such as {"done": 40,
// "pending": 2}, with no entry for a state that no card is in, and '{}' for a run without cards so
// that the text still parses. `paused` is cast to an integer to read as 1 or 0; libpq would give a
// boolean as t or f.
constexpr const char* kRunCounts =
    "SELECT r.id, r.name, r.cards, r.paused::integer, "
    " (SELECT coalesce(json_object_agg(state, n), '{}') FROM (SELECT state, count(*) n FROM quarn_cards"
    "  WHERE run = r.id GROUP BY state) k)::text,"
    " (SELECT count(*) FROM quarn_events e WHERE e.run = r.id AND e.state = 'done' AND e.time > now() - interval '1 "
    "minute')"
    " FROM quarn_runs r WHERE $1 = '' OR r.name = $1 ORDER BY r.id";

// The left join keeps a card whose station is null or has no row any more; its host and port are
// then null. A card without a recorded step is reported at 'print'.
constexpr const char* kUncertain =
    "SELECT c.number, c.key, c.station, s.host, s.port,"
    " to_char(c.changed AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), coalesce(c.step, 'print')"
    " FROM quarn_cards c LEFT JOIN quarn_stations s ON s.id = c.station"
    " WHERE c.run = $1::bigint AND c.state = 'uncertain' ORDER BY c.number";

// Reads the columns by position, so a change to the order in one of the SELECTs above must be made
// here as well. `status` is filled only once the first two queries have succeeded, but a later
// failure can leave it partly filled; use it only on true.
bool collect(Database& db, const StatusRequest& request, Json& status, std::ostream& err) {
    Rows runs, stations;
    if (!query(db, kRunCounts, {request.run}, runs, err) || !query(db, liveStationsSql(), {}, stations, err))
        return false;
    // A name that matches nothing is an error, whereas a queue without runs is a valid, empty
    // report when no name was given.
    if (!request.run.empty() && runs.empty()) {
        err << "quarnctl: the queue has no run named '" << request.run << "'\n";
        return false;
    }
    status = {{"runs", Json::array()}, {"stations", Json::array()}};
    for (const auto& s : stations.rows)
        status["stations"].push_back({{"station", std::stol(*s[0])},
                                      {"host", *s[1]},
                                      {"port", std::stoi(*s[2])},
                                      {"heartbeat", *s[3]},
                                      {"holds", s[4].value_or("")}});
    for (std::size_t r = 0; r < runs.rows.size(); ++r) {
        Rows uncertain;
        // One query for each run, with the run's id passed as text and cast to bigint by the
        // statement.
        if (!query(db, kUncertain, {runs.text(r, 0)}, uncertain, err)) return false;
        // The states are parsed so that they nest as an object; the plain text would end up as a
        // quoted string.
        Json run{{"run", runs.text(r, 1)},
                 {"cards", std::stoul(runs.text(r, 2))},
                 {"paused", runs.text(r, 3) == "1"},
                 {"states", Json::parse(runs.text(r, 4))},
                 {"cards_a_minute", std::stoul(runs.text(r, 5))},
                 {"uncertain", Json::array()}};
        // A missing station or port becomes a JSON null rather than 0, which would look like a
        // real number. printRun() shows it as "?".
        for (const auto& u : uncertain.rows)
            run["uncertain"].push_back({{"card", std::stoul(*u[0])},
                                        {"key", *u[1]},
                                        {"station", u[2] ? Json(std::stol(*u[2])) : Json()},
                                        {"host", u[3].value_or("")},
                                        {"port", u[4] ? Json(std::stoi(*u[4])) : Json()},
                                        {"time", *u[5]},
                                        {"step", *u[6]}});
        status["runs"].push_back(run);
    }
    return true;
}

// showStatus() erases "states" when only uncertain cards are wanted, so that entry may be read
// only inside the branch below.
void printRun(const Json& run, bool uncertainOnly, std::ostream& out) {
    if (!uncertainOnly) {
        out << "run " << run["run"].get<std::string>() << ": " << run["cards"] << " cards";
        // Fixes the order of the states in the line and passes over those that no card is in. A
        // state missing from this list would not be printed.
        for (const char* state : {"done", "pending", "started", "sent", "failed", "uncertain"})
            if (run["states"].contains(state)) out << ", " << run["states"][state] << " " << state;
        out << "; " << run["cards_a_minute"] << " cards a minute" << (run["paused"].get<bool>() ? "; paused" : "")
            << "\n";
    }
    // Texts go through get<std::string>() because a JSON string streamed directly would carry its
    // quotes. Each line ends with the command that settles the card, ready to copy.
    for (const Json& u : run["uncertain"])
        out << "  uncertain: card " << u["card"] << " (" << u["key"].get<std::string>() << ") on station "
            << (u["station"].is_null() ? std::string("?") : u["station"].dump()) << ", " << u["host"].get<std::string>()
            << " COM" << (u["port"].is_null() ? std::string("?") : u["port"].dump()) << ", at "
            << u["step"].get<std::string>() << " since " << u["time"].get<std::string>()
            << ": quarnctl queue mark-done " << run["run"].get<std::string>() << " " << u["key"].get<std::string>()
            << ", or reissue\n";
}

// The status read on a connection of its own.
bool loadStatus(const std::string& url, const StatusRequest& request, Json& status, std::ostream& err) {
    // The connection closes on return, before anything is printed.
    std::unique_ptr<Database> db = openQueue(url, err);
    return db && collect(*db, request, status, err);
}

}  // namespace

bool statusJson(const std::string& url, const std::string& run, std::string& json, std::ostream& err) {
    StatusRequest request;
    request.run = run;
    Json status;
    if (!loadStatus(url, request, status, err)) return false;
    // Compact, on one line, where showStatus() indents by two.
    json = status.dump();
    return true;
}

int showStatus(const std::string& url, const StatusRequest& request, std::ostream& out, std::ostream& err) {
    Json status;
    if (!loadStatus(url, request, status, err)) return kExitFailure;
    if (request.uncertainOnly)
        for (Json& run : status["runs"]) run.erase("states");
    if (request.json) {
        // With uncertainOnly the output is the bare array of runs; otherwise it is an object with
        // "runs" and "stations". A reader of the JSON has to expect the one that fits the request.
        out << (request.uncertainOnly ? Json(status["runs"]).dump(2) : status.dump(2)) << "\n";
        return kExitSuccess;
    }
    // A run without uncertain cards prints nothing at all when only those are asked for.
    for (const Json& run : status["runs"]) printRun(run, request.uncertainOnly, out);
    if (!request.uncertainOnly)
        for (const Json& s : status["stations"])
            out << "station " << s["station"] << " live on " << s["host"].get<std::string>() << " COM" << s["port"]
                << ", heartbeat " << s["heartbeat"].get<std::string>()
                << (s["holds"].get<std::string>().empty() ? "" : ", holding card " + s["holds"].get<std::string>())
                << "\n";
    return kExitSuccess;
}

int printJournal(const std::string& url, const std::string& runName, std::ostream& out, std::ostream& err) {
    std::unique_ptr<Database> db = openQueue(url, err);
    if (!db) return kExitFailure;
    std::string error;
    RunInfo run;
    // Looks the run up first: its id selects the events, and its hashes and card count go into the
    // line for the run itself.
    if (!CardQueue(*db).findRun(runName, run, error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    Rows events;
    if (!query(*db,
               "SELECT card, state, station, step, code, by,"
               " to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"') FROM quarn_events"
               " WHERE run = $1::bigint ORDER BY id",
               {run.id}, events, err))
        return kExitFailure;
    for (const auto& e : events.rows) {
        Json line;
        // An event without a card number belongs to the run as a whole, and its state is written
        // under "run".
        if (!e[0]) {
            line = {{"run", *e[1]},
                    {"time", *e[6]},
                    {"list_sha256", run.listSha256},
                    {"template_sha256", run.templateSha256},
                    {"cards", run.cards}};
        } else {
            line = {{"card", std::stoul(*e[0])}, {"state", *e[1]}};
            // Null columns leave their key out instead of writing null, so a reader must test for
            // the key. A line may be as short as card, state and time.
            if (e[2]) line["station"] = std::stol(*e[2]);
            if (e[3]) line["step"] = *e[3];
            if (e[4]) line["code"] = *e[4];
            if (e[5]) line["by"] = *e[5];
            line["time"] = *e[6];
        }
        // dump() without an indent escapes line breaks inside texts, which keeps each event on one
        // line. The keys come out in alphabetical order, not in the order set above.
        out << line.dump() << "\n";
    }
    return kExitSuccess;
}

}  // namespace quarnctl::queue
