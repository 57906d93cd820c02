// The card queue's page in the console: the runs, the stations and the
// uncertain cards, and the operator's two decisions on an uncertain card.
//
//   GET  /queue                 the page
//   GET  /api/queue             what `queue status --json` tells
//   POST /api/queue/decide      {"run": "run1", "card": "C001", "decision": "reissue"} (or "mark-done")
//
// The database's URL stays in the console: no answer carries it.
#pragma once

#include <string>

#include "console/console_api.h"

namespace quarnctl {

MorePages queuePages(const std::string& url, const std::string& token);

}  // namespace quarnctl
