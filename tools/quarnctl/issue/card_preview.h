// Pictures of the cards before they are issued: each card's layout sent to
// a fresh built-in simulator (nothing is printed), its preview written as
// DIR/card-0001.svg (and .png where a converter is installed), and one
// contact sheet of all cards, DIR/contact-sheet.svg.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "issue/issue_run.h"

namespace quarnctl::issue {

bool writeCardPreviews(const Prepared& prepared, const std::string& dir, std::int32_t timeoutMs, std::ostream& out,
                       std::string& error);

}  // namespace quarnctl::issue
