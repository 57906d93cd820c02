// One card's cycle as calls of the library's exports, made from the
// template and the card's row, and the checks of every value before
// anything is sent: a row that passes goes through the library's own
// argument checks unrefused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "issue/card_template.h"
#include "issue/csv_list.h"
#include "exports/exports_table.h"

namespace quarnctl::issue {

// The longest text line the device prints, and the longest track data.
constexpr std::size_t kTextLineBytes = 80;
constexpr std::size_t kTrackBytes = 72;
// Bar data travels in one frame: both parts together.
constexpr std::size_t kBarDataBytes = 83;

struct CardCall {
    const ExportEntry* entry = nullptr;
    std::vector<Value> args;
    std::string step;        // what the call does, for messages ("text 2", "print")
    std::int32_t timeoutMs;  // 0: the tool's --timeout

    std::int32_t timeoutOr(std::int32_t fallback) const { return timeoutMs > 0 ? timeoutMs : fallback; }
};

struct CardCalls {
    std::vector<CardCall> calls;
    std::size_t printCall = 0;  // the index of the print command among the calls
    bool kept = true;           // false: the row was only checked, no calls were kept
};

// A fault found before the first card: its row (1 for the first card; 0
// for the template itself), the column, and what is wrong.
struct RowFault {
    std::size_t row = 0;
    std::string column;
    std::string message;
};

// Columns the template names that the list lacks, each with its template line.
std::vector<std::string> missingColumns(const CardTemplate& card, const CardList& list,
                                        const std::string& templateName);

// The calls of card `row` (1-based) of the list, whose fields are `values`;
// faults go to `faults`. Without `keep`, the row is only checked: the check
// of a long list makes no calls it would throw away.
CardCalls cardCalls(const CardTemplate& card, const CardList& list, const std::vector<std::string>& values,
                    std::size_t row, std::vector<RowFault>& faults, bool keep = true);

// The card's name in messages: "card 7" or "card 7 (M-0042)" with a key column.
std::string cardName(const CardTemplate& card, const CardList& list, std::size_t row);
// The same from the row's fields as already read.
std::string cardName(const CardList& list, std::size_t row, const std::vector<std::string>& fields);

}  // namespace quarnctl::issue
