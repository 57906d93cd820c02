// The queue's tables, created and migrated by the tool. The version the
// database holds is in quarn_schema; each step takes it one version on,
// all steps in one transaction under a lock, so stations starting together
// migrate once.
#pragma once

#include <string>

#include "queue/database.h"

namespace quarnctl::queue {

constexpr int kSchemaVersion = 1;

// The states of the cards a station holds, and of those waiting for one,
// as SQL lists: the queries on them are written so, as the indexes are.
constexpr const char* kHeldStatesSql = "('started', 'sent')";
constexpr const char* kWaitingStatesSql = "('pending', 'failed')";

// The queue's advisory lock key ("QUAR"): alone it makes migrations take
// turns; with a station's id it is that station's session lock.
constexpr const char* kQueueLockKey = "1364541778";

// The ids (column station) of the live stations: those whose session
// holds its lock.
std::string liveStationIdsSql();

// Brings the schema to kSchemaVersion; refuses a database of a newer one.
bool migrateSchema(Database& db, std::string& error);

}  // namespace quarnctl::queue
