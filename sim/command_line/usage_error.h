// The exit status of a usage error, the same in every tool: nothing was
// opened or sent.
#pragma once

namespace quarn::tools {

constexpr int kExitUsageError = 2;

}  // namespace quarn::tools
