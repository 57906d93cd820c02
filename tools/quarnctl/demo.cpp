/*
 * Runs a fixed script of library calls and reports each one. cardCycle() builds the whole list of
 * steps first, with small helpers wrapping numbers, bytes and texts as Value arguments; runDemo()
 * then looks up each export by name, calls it, and prints its line followed by the trace it
 * caused. The first failure ends the run. On the simulator, the card summary and the optional
 * preview come from its state after the last call made.
 */
#include "demo.h"

#include <cstdio>
#include <string>
#include <vector>

#include "QuarnDll.h"
#include "exports_table.h"
#include "report.h"
#include "run.h"
#include "session.h"

namespace quarnctl {

namespace {

// Track commands have caller-chosen codes; these are the demo's.
constexpr int kTrackBufferCode = 0x31;
constexpr int kWriteTrackCode = 0x41;
constexpr int kTrackSelection = 1;

// The image sent line by line: a band of 16 lines of 320 dots, a frame with
// a diagonal stripe.
constexpr int kImageLines = 16;
constexpr int kImageFirstLine = 400;
// 320 dots at 8 to a byte.
constexpr int kLineBytes = 40;

Value number(std::int32_t n) {
    Value v;
    v.number = n;
    return v;
}

Value bytes(std::vector<std::uint8_t> b) {
    Value v;
    v.bytes = std::move(b);
    return v;
}

// Takes the characters alone, with no terminating null: "4012" gives four bytes.
Value bytes(const std::string& s) { return bytes(std::vector<std::uint8_t>(s.begin(), s.end())); }

Value text(const std::string& s) {
    Value v;
    v.text = s;
    return v;
}

// exportName has to be in the export table, since runDemo() calls through the entry it finds
// there.
struct Step {
    std::string what;
    const char* exportName;
    std::vector<Value> args;
};

// One row of the line-by-line image, as the 80 hex characters of its 40
// bytes, made with the library's BCDToString.
std::vector<std::uint8_t> imageLine(int row) {
    unsigned char dots[kLineBytes] = {};
    bool edge = row == 0 || row == kImageLines - 1;
    for (int i = 0; i < kLineBytes; ++i) dots[i] = edge ? 0xFF : 0x00;
    // The high bit is a byte's leftmost dot, so these two lines draw the frame's left and right
    // edges.
    dots[0] |= 0x80;
    dots[kLineBytes - 1] |= 0x01;
    int stripe = row * 2;  // a stripe falling two dots a line
    // The stripe is 8 dots wide and starts at dot 40 + 2 * row. In row 3 it covers dots 46 to 53,
    // which sets 0x03 in byte 5 and 0xFC in byte 6. Row 15 ends at dot 77, well inside the 320.
    for (int d = stripe; d < stripe + 8; ++d) dots[(d + 40) / 8] |= static_cast<unsigned char>(0x80u >> ((d + 40) % 8));
    char hex[kLineBytes * 2];
    BCDToString(dots, kLineBytes, hex);
    // hex has no room for a terminating null, so the length comes from sizeof.
    return std::vector<std::uint8_t>(hex, hex + sizeof hex);
}

// A single-byte external character of 8 x 16 dots: a diamond.
std::vector<std::uint8_t> diamond() {
    // One byte a row: 0x18 is the two middle dots and 0xFF all eight, so the shape widens from 2
    // dots to 8 and narrows again.
    return {0x00, 0x18, 0x18, 0x3C, 0x3C, 0x7E, 0x7E, 0xFF, 0xFF, 0x7E, 0x7E, 0x3C, 0x3C, 0x18, 0x18, 0x00};
}

// Expanded image data: 4 rows of 8 bytes (64 dots a row), a checker.
std::vector<std::uint8_t> checker() {
    // Each byte is four dots on and four off, and odd rows swap the halves; 4 rows of 8 bytes make
    // 32 bytes.
    std::vector<std::uint8_t> data;
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 8; ++i) data.push_back(row % 2 ? 0x0F : 0xF0);
    return data;
}

// Gives 32 steps: the 12 listed, 16 image lines and 4 more. The order counts: track data is set
// before it is written, the print buffers are cleared before anything is placed, and printing
// follows the whole layout.
std::vector<Step> cardCycle() {
    std::vector<Step> steps = {
        {"reset the device", "ReSet", {}},
        {"read the status", "RequestStatus", {}},
        {"read the ROM status", "RequestROMStatus", {}},
        {"take the card in on its front side", "CardFrontSide", {}},
        {"set track data", "SettingTrackBuf", {number(kTrackBufferCode), bytes("QUARN;0042;CARD-7")}},
        {"write the track", "WriteTrack", {number(kWriteTrackCode), number(kTrackSelection)}},
        {"clear the print buffers", "ClrPrtExpBuf", {}},
        {"place a text, direction 0", "SettingPrintChar", {number(0), number(16), number(24), text("QUARN CARD")}},
        {"place a text, direction 1", "SettingPrintChar", {number(1), number(80), number(24), text("VALID 2030")}},
        {"place stored image 5", "SettingInterImage", {number(0), number(200), number(96), number(5)}},
        {"define external character 10", "SettingSingleByteExtnChar", {number(0), number(10), bytes(diamond())}},
        {"set bar data", "SettingBarData", {bytes("4012"), bytes("88880042")}},
    };
    // The first argument stays 400 for the whole image; the row, 0 to 15, goes in the second.
    for (int row = 0; row < kImageLines; ++row)
        steps.push_back({"send image line " + std::to_string(row),
                         "SettingExternalImage",
                         {number(kImageFirstLine), number(row), bytes(imageLine(row))}});
    // number('1') passes the character's code, 49, not the number 1.
    steps.push_back(
        {"send an expanded image", "SettingExternalImageExpand", {number(360), number(30), number('1'), bytes(checker())}});
    steps.push_back({"erase, print and discharge", "ErasePrintDischarge310", {number(1), number(0), number(1)}});
    steps.push_back({"read the transport counter", "RequestTransportCount", {}});
    steps.push_back({"read the print counter", "RequestPrintCount", {}});
    return steps;
}

// Never cuts: a longer text stays whole and pushes the later columns to the right.
std::string padTo(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

std::string stepLine(std::size_t index, std::size_t total, const Step& step, const ExportSpec& spec,
                     const Outcome& outcome) {
    char counter[32];
    // index counts from 1, so the third of 32 steps gives "[ 3/32] ".
    std::snprintf(counter, sizeof counter, "[%2zu/%zu] ", index, total);
    std::string line = counter + padTo(step.what, 36) + padTo(spec.name, 27) + describeResult(spec, outcome);
    if (outcome.statusWritten) line += "  status " + describeStatus(outcome.status);
    if (spec.shape == Shape::Query && succeeded(spec, outcome) && !outcome.data.empty())
        line += "  data " + hexBytes(outcome.data) + " \"" + printableText(outcome.data) + "\"";
    return line;
}

// If the option is given twice, the last one wins. A bare --preview as the last word has no file
// name and ends in the error branch.
bool takePreviewOption(const Options& options, std::string& preview, std::string& error) {
    const std::vector<std::string>& words = options.words;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--preview" && i + 1 < words.size()) {
            preview = words[++i];
        } else if (words[i].compare(0, 10, "--preview=") == 0) {
            // The prefix is 10 characters long. With nothing after it the name is empty, which
            // runDemo() takes as no preview.
            preview = words[i].substr(10);
        } else {
            error = "demo takes only --preview FILE.svg, not '" + words[i] + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

void printDemoHelp(std::ostream& out) {
    out << "usage: quarnctl [--port N] [--baud B] [--timeout MS] [--trace] demo [--preview card.svg]\n"
           "\n"
           "Runs a whole card cycle through the library: reset, status and ROM status, card\n"
           "in on the front side, track data set and written, a card layout (text in two\n"
           "directions, a stored image, an external character, bar data, an image sent line\n"
           "by line and an expanded image), erase-print-discharge and the counters read back.\n"
           "One line per step with the result by name, the status byte and the data; with\n"
           "--trace the line's bytes under each step. Against the built-in simulator unless\n"
           "--port is given. --preview writes the simulator's picture of the printed card as\n"
           "SVG (and PNG beside it where rsvg-convert or ImageMagick is installed).\n";
}

int runDemo(const Options& options, std::ostream& out, std::ostream& err) {
    std::string preview;
    std::string error;
    // Checked before the session exists, so a usage error here opens no port.
    if (!takePreviewOption(options, preview, error)) {
        err << "quarnctl: " << error << "\n";
        return kExitUsage;
    }
    Session session(options);
    if (!session.prepare(err, error) || !session.open(error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    if (!preview.empty() && !session.onSimulator()) {
        err << "quarnctl: --preview pictures what the built-in simulator received; with --port there is none\n";
        return kExitUsage;
    }

    // `failed` points into this vector, so it must stay unchanged until the summary is printed.
    std::vector<Step> steps = cardCycle();
    out << "demo: a card cycle of " << steps.size() << " calls on COM" << session.port()
        << (session.onSimulator() ? " (built-in simulator)" : "") << ", timeout " << options.timeoutMs << " ms\n";
    std::size_t done = 0;
    const Step* failed = nullptr;
    Outcome failure;
    for (const Step& step : steps) {
        const ExportSpec* spec = findExport(step.exportName);
        Outcome outcome = spec->call(step.args, options.timeoutMs);
        out << stepLine(done + 1, steps.size(), step, *spec, outcome) << "\n";
        // Taken after each call, so that the lines stand under the step that caused them.
        for (const std::string& line : session.takeTrace()) out << "        " << line << "\n";
        // `done` is not raised for the failing step: a failure at step 6 reports 5 of 32.
        if (!succeeded(*spec, outcome)) {
            failed = &step;
            failure = outcome;
            break;
        }
        ++done;
    }

    out << "\nsummary: " << done << " of " << steps.size() << " calls succeeded";
    if (failed) out << "; stopped at '" << failed->what << "' (" << describeResult(*findExport(failed->exportName), failure) << ")";
    out << "\n";
    if (session.onSimulator()) out << "card: " << session.simulator()->cardSummary() << "\n";
    // Also written after a failed step, picturing the card as far as it got. The earlier check has
    // ruled out a preview without the simulator.
    if (!preview.empty()) {
        std::string note;
        bool written = session.simulator()->writePreview(preview, note);
        (written ? out : err) << (written ? "preview: " : "quarnctl: preview: ") << note << "\n";
        // A preview that cannot be written fails the run even when every step succeeded.
        if (!written) return kExitFailure;
    }
    return failed ? kExitFailure : kExitSuccess;
}

}  // namespace quarnctl
