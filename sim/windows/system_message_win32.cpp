/*
 * Asks Windows for the text of an error code, trims it and puts the number in front.
 */
#include "windows/system_message.h"

#include <windows.h>

namespace quarn::sim {

std::string systemMessage(unsigned long error) {
    char text[256] = "";
    // No arguments are passed, so IGNORE_INSERTS leaves placeholders such as %1 as they stand.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    // The system's messages end in a line break.
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
    return "error " + std::to_string(error) + (n ? ": " + std::string(text) : std::string());
}

}  // namespace quarn::sim
