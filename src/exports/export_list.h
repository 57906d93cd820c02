// The library's exports as (ordinal, name), in the module definition's order:
// the build reads QuarnDll.def into QUARN_EXPORT_LIST(X), which calls
// X(ordinal, Name) once for each export. quarnctl and the tests take the
// exports from here rather than keeping a list of their own.
#pragma once

#include <cstddef>

#include "quarn_export_list.h"

namespace quarn {

struct ListedExport {
    int ordinal;
    const char* name;
};

inline constexpr ListedExport kExportList[] = {
#define QUARN_LISTED_EXPORT(ordinal, name) {ordinal, #name},
    QUARN_EXPORT_LIST(QUARN_LISTED_EXPORT)
#undef QUARN_LISTED_EXPORT
};

inline constexpr std::size_t kExportCount = sizeof kExportList / sizeof kExportList[0];

}  // namespace quarn
