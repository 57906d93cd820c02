// Help texts beside what the parser lists: the tool's description and
// footer, an export's argument kinds and notes.
#pragma once

#include <string>

#include "exports/exports_table.h"

namespace quarnctl {

extern const char* const kToolDescription;
extern const char* const kToolFooter;
// The headings the commands are listed under.
extern const char* const kToolCommandsGroup;
extern const char* const kExportsGroup;

// "number", "bytes", "text" or "80 bytes".
const char* kindName(ArgKind kind);
// The export's name and ordinal, and how its call is made and reported.
std::string exportNotes(const ExportEntry& entry);

}  // namespace quarnctl
