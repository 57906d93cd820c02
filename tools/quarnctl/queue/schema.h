// The queue's tables, created and migrated by the tool. The version the
// database holds is in quarn_schema; each step takes it one version on,
// all steps in one transaction under a lock, so stations starting together
// migrate once.
#pragma once

#include <string>

#include "queue/database.h"

namespace quarnctl::queue {

constexpr int kSchemaVersion = 1;

// Brings the schema to kSchemaVersion; refuses a database of a newer one.
bool migrateSchema(Database& db, std::string& error);

}  // namespace quarnctl::queue
