#include "exports/report.h"

#include <cstdio>

#include "link/result_codes.h"

namespace quarnctl {

namespace {

std::string hex32(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

bool isPrintable(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

// Data that fits on one line goes beside its label; longer data as a dump of
// 16 bytes a line with offset, hex and text.
void printData(std::ostream& out, const char* label, const std::vector<std::uint8_t>& data) {
    if (data.empty()) {
        out << label << ": none\n";
        return;
    }
    if (data.size() <= 16) {
        out << label << ": " << hexBytes(data) << "  \"" << printableText(data) << "\" (" << data.size()
            << (data.size() == 1 ? " byte)\n" : " bytes)\n");
        return;
    }
    out << label << ": " << data.size() << " bytes\n";
    for (std::size_t at = 0; at < data.size(); at += 16) {
        std::vector<std::uint8_t> row(data.begin() + static_cast<std::ptrdiff_t>(at),
                                      data.begin() + static_cast<std::ptrdiff_t>(std::min(at + 16, data.size())));
        char offset[32];
        std::snprintf(offset, sizeof offset, "  %04zX  ", at);
        std::string hex = hexBytes(row);
        hex.resize(16 * 3 - 1, ' ');
        out << offset << hex << "  |" << printableText(row) << "|\n";
    }
}

}  // namespace

std::string describeCode(std::int32_t result) {
    const char* name = quarn::resultName(result);
    if (!name) return "";
    return std::string(name) + " (" + hex32(result) + "): " + quarn::resultMessage(result);
}

std::string describeStatus(std::int32_t status) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%02X (%d)", static_cast<unsigned>(status) & 0xFFu, status);
    return text;
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
        out += pair;
    }
    return out;
}

std::string printableText(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) out += isPrintable(b) ? static_cast<char>(b) : '.';
    return out;
}

bool succeeded(const ExportEntry& entry, const Outcome& outcome) {
    std::int32_t r = outcome.result;
    switch (entry.shape) {
        case Shape::Command: return r == 0;
        case Shape::Query: return r >= 0 && !quarn::isResultCode(r);
        case Shape::Exchange:
            // An acknowledged frame whose reply carried no payload ends the
            // exchange without error.
            return (r > 0 && !quarn::isResultCode(r)) || r == quarn::LINK_DONE;
        case Shape::Check:
        case Shape::Hex: return true;
        case Shape::Open:
        case Shape::Close:
        case Shape::File: return r == 0;
    }
    return false;
}

std::string describeResult(const ExportEntry& entry, const Outcome& outcome) {
    std::int32_t r = outcome.result;
    std::string code = describeCode(r);
    bool codeShape = entry.shape == Shape::Command || entry.shape == Shape::Query || entry.shape == Shape::Exchange;
    if (codeShape && !code.empty()) return code;
    switch (entry.shape) {
        case Shape::Command: return r == 0 ? "0 (success)" : std::to_string(r) + " (not a result code)";
        case Shape::Query:
            if (r < 0) return std::to_string(r) + " (not a result code)";
            return std::to_string(r) + (r == 1 ? " data byte" : " data bytes");
        case Shape::Exchange:
            if (r <= 0) return std::to_string(r) + " (not a result code)";
            return std::to_string(r) + (r == 1 ? " payload byte" : " payload bytes");
        case Shape::Check: {
            char text[32];
            std::snprintf(text, sizeof text, "0x%02X (%d)", static_cast<unsigned>(r) & 0xFFu, r & 0xFF);
            return text;
        }
        case Shape::Hex: return std::to_string(r) + " characters";
        case Shape::Open: return r == 0 ? "0 (port open)" : std::to_string(r) + " (the port could not be opened)";
        case Shape::Close:
            return r == 0 ? "0 (closed, or nothing to close)"
                          : std::to_string(r) + " (that port is not the open one; port " + std::to_string(r) +
                                " stays open)";
        case Shape::File:
            return r == 0 ? "0 (file sent and closed)" : std::to_string(r) + " (the file could not be read or closed)";
    }
    return std::to_string(r);
}

bool showsData(const ExportEntry& entry, const Outcome& outcome) {
    return (entry.shape == Shape::Query || entry.shape == Shape::Exchange) && succeeded(entry, outcome) &&
           outcome.result != quarn::LINK_DONE;
}

void printOutcome(std::ostream& out, const ExportEntry& entry, const Outcome& outcome) {
    out << entry.name << ": " << describeResult(entry, outcome) << "\n";
    if (outcome.statusWritten) out << "status: " << describeStatus(outcome.status) << "\n";
    if (showsData(entry, outcome)) printData(out, entry.shape == Shape::Query ? "data" : "payload", outcome.data);
    if (entry.shape == Shape::Hex) out << "text: " << std::string(outcome.data.begin(), outcome.data.end()) << "\n";
}

}  // namespace quarnctl
