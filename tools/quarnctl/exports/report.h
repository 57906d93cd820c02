// Printing what a call gave: the result by name, number and message, the
// status byte, and data as hex and as text where printable.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "exports/exports_table.h"

namespace quarnctl {

// "LINK_ERR_TIMEOUT (0x9081): no answer from the device within the timeout"
// for a result code; "" for a value that is no code.
std::string describeCode(std::int32_t result);

// "0x85 (-123)": the status byte and the signed value the library gave.
std::string describeStatus(std::int32_t status);

// "31 32 FF" for the bytes; "12." for their text, non-printable bytes as '.'.
std::string hexBytes(const std::vector<std::uint8_t>& bytes);
std::string printableText(const std::vector<std::uint8_t>& bytes);

// True when the outcome counts as success for the exit status.
bool succeeded(const ExportEntry& entry, const Outcome& outcome);

// One line for the result, e.g. "0 (success)", "3 data bytes" or a code.
std::string describeResult(const ExportEntry& entry, const Outcome& outcome);

// True when the outcome carries reply data or a payload worth showing.
bool showsData(const ExportEntry& entry, const Outcome& outcome);

// The whole report: result, status, data.
void printOutcome(std::ostream& out, const ExportEntry& entry, const Outcome& outcome);

}  // namespace quarnctl
