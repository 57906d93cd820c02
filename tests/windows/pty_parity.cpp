// clearPtyParity for programs that include <windows.h>, whose macros clash
// with the platform layer's names in pty_line.h.
#include "pty_line.h"

namespace quarn::test {

void clearParityOf(int portNumber) { clearPtyParity(portNumber); }

}  // namespace quarn::test
