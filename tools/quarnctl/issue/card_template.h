// The card template: one card's cycle in the library's terms, read from a
// TOML file through toml++. Values that vary by card are strings with
// {column} fields, filled from the card's row of the list ("{{" and "}}"
// stand for braces); numbers may be such strings too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnctl {
struct Outcome;
}

namespace quarnctl::issue {

// A value as the template gives it: its text with {column} fields, and the
// template line it is on, for messages.
struct Field {
    std::string pattern;
    std::size_t line = 0;
};

struct TextItem {
    Field direction, x, y, text;
};

struct StoredImage {
    Field direction, x, y, number;
};

struct ExternalChar {
    bool twoByte = false;  // 16 x 16 dots; else 8 x 16
    Field kind, code;
    std::vector<std::uint8_t> pattern;  // the dots, from the template's hex
};

// Image lines from a file: one line of 80 hexadecimal characters for each
// row of 320 dots, sent with SettingExternalImage(first, row, line).
struct ExternalImage {
    std::string file;
    std::int32_t first = 0;
    std::vector<std::vector<std::uint8_t>> lines;
};

struct BarData {
    bool present = false;
    Field first, second;
};

struct Track {
    std::int32_t bufferCode = 0;  // SettingTrackBuf's code
    std::int32_t writeCode = 0;   // WriteTrack's code
    Field selection, data;
};

struct PrintStep {
    std::string command;              // ErasePrintDischarge310, ErasePrintDischarge300 or PrintDischarge
    std::vector<std::int32_t> flags;  // three for ErasePrintDischarge310, else one
    std::int32_t timeoutMs = 0;       // 0: the tool's --timeout
};

// A device status that stops the run for the operator.
struct StopStatus {
    std::int32_t status = 0;  // as the library hands it over: -128 to 127 (0x80 and up are given as bytes)
    std::string meaning;
    std::string action;
};

// A stopping status in messages: "status 0x31 (49), out of cards".
std::string statusText(std::int32_t status, const StopStatus& stop);

enum class CardSide { Front, Rear, None };

struct CardTemplate {
    std::string key;             // the list column that names a card in messages ("" for none)
    bool unique = true;          // two rows with the same key are a fault
    char delimiter = 0;          // between the list's fields; 0: not given (a comma unless the command line says)
    bool transliterate = false;  // letters the printer lacks become their nearest ASCII
    std::vector<std::string> optional;  // columns that may be empty
    CardSide side = CardSide::Front;
    bool clear = true;  // ClrBuf before the layout
    std::vector<Track> tracks;
    std::vector<ExternalChar> externalChars;
    std::vector<TextItem> texts;
    std::vector<StoredImage> storedImages;
    std::vector<ExternalImage> externalImages;
    BarData bar;
    PrintStep print;
    std::vector<StopStatus> stops;
    std::size_t keyLine = 0;

    // The stop entry for a status, or nullptr.
    const StopStatus* stopFor(std::int32_t status) const;
    // The stop entry for the status a call wrote; nullptr when it wrote none.
    const StopStatus* stopAfter(const quarnctl::Outcome& outcome) const;
    bool isOptional(const std::string& column) const;
};

// The delimiter a word names: ",", ";" or a tab ("tab" or "\t"); 0 for
// any other word.
char delimiterNamed(const std::string& word);

// Reads `path` (external image files are read relative to its folder); on
// failure `errors` holds each fault with its line ("card.toml line 4: ...").
bool readCardTemplate(const std::string& path, CardTemplate& card, std::vector<std::string>& errors);
// The same from the template's `text`, read already from `path`.
bool readCardTemplateText(const std::string& text, const std::string& path, CardTemplate& card,
                          std::vector<std::string>& errors);

// The column names a field's pattern uses, in order; `error` is set for an
// unclosed brace.
std::vector<std::string> fieldColumns(const std::string& pattern, std::string& error);

}  // namespace quarnctl::issue
