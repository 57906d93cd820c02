// The tool's exit statuses: success, a failed call or step, and a usage
// error (the status the shared command line gives one).
#pragma once

#include "command_line/usage_error.h"

namespace quarnctl {

enum ExitStatus { kExitSuccess = 0, kExitFailure = 1, kExitUsage = quarn::tools::kExitUsageError };

}  // namespace quarnctl
