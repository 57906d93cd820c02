// quarnctl console: the exports, the line and the card in a browser page
// served on 127.0.0.1.
#pragma once

#include <ostream>
#include <string>

#include "cli/command_line.h"
#include "console/console_api.h"

namespace quarnctl {

// The card queue's pages for the queue at `url`, served with `token`.
using QueuePages = MorePages (*)(const std::string& url, const std::string& token);

// "console [--listen PORT] [--queue URL]": serves until the page's Stop
// button or Ctrl-C. With `queuePages`, --queue adds the queue's page.
void addConsoleCommand(CLI::App& tool, CommandRun& chosen, QueuePages queuePages);

}  // namespace quarnctl
