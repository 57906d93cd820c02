// Where the build has no libpq (the Windows builds: Debian has no mingw
// libpq), the queue is reached through ODBC alone.
#include "queue/database.h"

namespace quarnctl::queue {

std::unique_ptr<Database> connectPostgres(const std::string& url, std::string& error, double) {
    error =
        "this quarnctl reaches the queue through ODBC only: give --queue odbc:DSN=NAME or "
        "odbc:Driver={PostgreSQL Unicode(x64)};Server=...;Database=...;Uid=... (docs/fleet.md), not " +
        shownUrl(url);
    return nullptr;
}

}  // namespace quarnctl::queue
