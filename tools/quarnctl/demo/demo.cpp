#include "demo/demo.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "QuarnDll.h"
#include "exports/exports_table.h"
#include "exports/report.h"
#include "core/exit_status.h"
#include "core/session.h"
#include "command_line/parse_command_line.h"

namespace quarnctl {

namespace {

// Track commands have caller-chosen codes; these are the demo's, chosen
// apart from the codes of the fixed commands.
constexpr int kTrackBufferCode = 0x31;
constexpr int kWriteTrackCode = 0x57;
constexpr int kTrackSelection = 1;

// The image sent line by line: a band of 24 lines of 320 dots, a frame
// around a wave.
constexpr int kImageLines = 24;
constexpr int kImageFirstLine = 400;
constexpr int kLineBytes = 40;
constexpr int kLineDots = kLineBytes * 8;

// Fills one member and leaves the others at Value's defaults, as bytes and text do too.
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

// Takes the characters alone, without a terminating zero: bytes("4012") gives four bytes.
Value bytes(const std::string& s) { return bytes(std::vector<std::uint8_t>(s.begin(), s.end())); }

Value text(const std::string& s) {
    Value v;
    v.text = s;
    return v;
}

struct Call {
    const char* exportName;
    std::vector<Value> args;
};

// A step of the cycle: one call, or a run of calls of one export (the image
// lines), reported on one line.
struct Step {
    std::string what;
    // Needs at least one call, because runDemo reports the step through the entry of the last call
    // made. All calls must name the same export, as the step's line shows a single name.
    std::vector<Call> calls;
};

Step single(std::string what, const char* exportName, std::vector<Value> args = {}) {
    return Step{std::move(what), {Call{exportName, std::move(args)}}};
}

// One row of the line-by-line image, as the 80 hex characters of its 40
// bytes, made with the library's BCDToString.
std::vector<std::uint8_t> imageLine(int row) {
    unsigned char dots[kLineBytes] = {};
    // The leftmost dot is the highest bit: dot 0 sets 0x80 of byte 0, dot 319 sets 0x01 of byte
    // 39.
    auto set = [&](int dot) { dots[dot / 8] |= static_cast<unsigned char>(0x80u >> (dot % 8)); };
    const bool edge = row == 0 || row == kImageLines - 1;
    for (int dot = 0; dot < kLineDots; ++dot) {
        // The wave swings 8 rows around the middle row 11.5 and repeats every 80 dots, so four
        // periods fit in 320. At dot 20 it reaches 19.5, where rows 19 and 20 are both less than 1
        // away and get a dot.
        const double wave = (kImageLines - 1) / 2.0 + 8.0 * std::sin(dot * 2.0 * 3.14159265358979 / 80.0);
        if (edge || dot == 0 || dot == kLineDots - 1 || std::fabs(row - wave) < 1.0) set(dot);
    }
    // Exactly two characters a byte, 80 in all; the length of the result comes from the array's
    // size and not from a terminator.
    char hex[kLineBytes * 2];
    BCDToString(dots, kLineBytes, hex);
    return std::vector<std::uint8_t>(hex, hex + sizeof hex);
}

// A single-byte external character of 8 x 16 dots: a diamond.
std::vector<std::uint8_t> diamond() {
    return {0x00, 0x18, 0x18, 0x3C, 0x3C, 0x7E, 0x7E, 0xFF, 0xFF, 0x7E, 0x7E, 0x3C, 0x3C, 0x18, 0x18, 0x00};
}

// Expanded image data: 16 rows of 8 bytes (64 dots a row), a checker of
// 8 x 8 dot squares.
constexpr int kExpandedRows = 16;
constexpr int kExpandedRowBytes = 8;

std::vector<std::uint8_t> checker() {
    // Each byte is one square's width, and row / 8 flips the pattern halfway down: byte 0 is 0xFF
    // in rows 0 to 7 and 0x00 in rows 8 to 15. The result is 128 bytes.
    std::vector<std::uint8_t> data;
    for (int row = 0; row < kExpandedRows; ++row)
        for (int i = 0; i < kExpandedRowBytes; ++i) data.push_back(((row / 8) + i) % 2 ? 0x00 : 0xFF);
    return data;
}

std::vector<Step> cardCycle() {
    Step lines{"send an image line by line", {}};
    for (int row = 0; row < kImageLines; ++row)
        lines.calls.push_back({"SettingExternalImage", {number(kImageFirstLine), number(row), bytes(imageLine(row))}});
    return {
        single("reset the device", "ReSet"),
        single("read the status", "RequestStatus"),
        single("read the ROM status", "RequestROMStatus"),
        single("take the card in on its front side", "CardFrontSide"),
        single("set track data", "SettingTrackBuf", {number(kTrackBufferCode), bytes("QUARN;0042;CARD-7")}),
        single("write the track", "WriteTrack", {number(kWriteTrackCode), number(kTrackSelection)}),
        single("clear the print buffers", "ClrPrtExpBuf"),
        single("place a text, direction 0", "SettingPrintChar",
               {number(0), number(16), number(24), text("QUARN CARD")}),
        single("place a text, direction 1", "SettingPrintChar",
               {number(1), number(80), number(24), text("VALID 2030")}),
        single("place stored image 5", "SettingInterImage", {number(0), number(200), number(96), number(5)}),
        single("define external character 10", "SettingSingleByteExtnChar", {number(0), number(10), bytes(diamond())}),
        single("set bar data", "SettingBarData", {bytes("4012"), bytes("88880042")}),
        lines,
        single("send an expanded image", "SettingExternalImageExpand",
               {number(360), number(kLineBytes - kExpandedRowBytes), number('1'), bytes(checker())}),
        single("erase, print and discharge", "ErasePrintDischarge310", {number(1), number(0), number(1)}),
        single("read the transport counter", "RequestTransportCount"),
        single("read the print counter", "RequestPrintCount"),
    };
}

std::string padTo(std::string text, std::size_t width) {
    // Pads only; a longer text is kept whole and pushes the following columns to the right.
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

std::string stepLine(std::size_t index, std::size_t total, const Step& step, std::size_t calls,
                     const ExportEntry& entry, const Outcome& outcome) {
    char counter[32];
    std::snprintf(counter, sizeof counter, "[%2zu/%zu] ", index, total);
    std::string name = entry.name;
    if (step.calls.size() > 1) name += " x" + std::to_string(calls);
    std::string line = counter + padTo(step.what, 36) + padTo(name, 27) + describeResult(entry, outcome);
    if (outcome.statusWritten) line += "  status " + describeStatus(outcome.status);
    if (entry.shape == Shape::Query && succeeded(entry, outcome) && !outcome.data.empty())
        line += "  data " + hexBytes(outcome.data) + " \"" + printableText(outcome.data) + "\"";
    return line;
}

constexpr const char* kDemoHelp =
    "Runs a whole card cycle through the library: reset, status and ROM status, card\n"
    "in on the front side, track data set and written, a card layout (text in two\n"
    "directions, a stored image, an external character, bar data, an image sent line\n"
    "by line and an expanded image), erase-print-discharge and the counters read back.\n"
    "One line per step with the result by name, the status byte and the data; with\n"
    "--trace the line's bytes under each step. Against the built-in simulator unless\n"
    "--port is given. --preview writes the simulator's picture of the printed card as\n"
    "SVG (and PNG beside it where rsvg-convert or ImageMagick is installed).";

std::size_t callCount(const std::vector<Step>& steps) {
    std::size_t calls = 0;
    for (const Step& step : steps) calls += step.calls.size();
    return calls;
}

// What one step did: its last call's export and outcome, the calls it made
// and those that succeeded, and the line's trace of them.
struct StepRun {
    const ExportEntry* entry = nullptr;
    Outcome outcome;
    std::size_t calls = 0;
    std::size_t succeeded = 0;
    std::vector<std::string> trace;
};

// Makes the step's calls up to the first that fails.
StepRun runStep(Session& session, const Step& step, std::int32_t timeoutMs) {
    StepRun run;
    for (const Call& call : step.calls) {
        run.entry = findExport(call.exportName);
        run.outcome = run.entry->call(call.args, timeoutMs);
        ++run.calls;
        for (std::string& line : session.takeTrace(lastByteOf(*run.entry, run.outcome)))
            run.trace.push_back(std::move(line));
        if (!succeeded(*run.entry, run.outcome)) break;
        ++run.succeeded;
    }
    return run;
}

// How far the cycle came: the steps and calls that succeeded, and why it
// stopped ("" when it went through).
struct CycleTally {
    std::size_t steps = 0;
    std::size_t calls = 0;
    std::string failure;
};

// Runs the steps up to the first that fails, a line for each with the
// line's trace under it.
CycleTally runCycle(Session& session, const std::vector<Step>& steps, std::int32_t timeoutMs, std::ostream& out) {
    CycleTally tally;
    for (const Step& step : steps) {
        const StepRun run = runStep(session, step, timeoutMs);
        tally.calls += run.succeeded;
        out << stepLine(tally.steps + 1, steps.size(), step, run.calls, *run.entry, run.outcome) << "\n";
        for (const std::string& line : run.trace) out << "        " << line << "\n";
        if (!succeeded(*run.entry, run.outcome)) {
            tally.failure = "'" + step.what + "' failed: " + run.entry->name + " gave " +
                            describeResult(*run.entry, run.outcome);
            break;
        }
        ++tally.steps;
    }
    return tally;
}

// The simulator's picture of the card into `path`; false when it cannot be
// written.
bool writeDemoPreview(Session& session, const std::string& path, std::ostream& out, std::ostream& err) {
    std::string note;
    const bool written = session.simulator()->writePreview(path, note);
    (written ? out : err) << (written ? "preview: " : "quarnctl: preview: ") << note << "\n";
    return written;
}

int runDemo(const Options& options, const std::string& preview, std::ostream& out, std::ostream& err) {
    std::string error;
    if (!preview.empty() && options.port) {
        err << "quarnctl: --preview pictures what the built-in simulator received; with --port there is none\n";
        return kExitUsage;
    }
    Session session(options);
    if (!session.prepare(err, error) || !session.open(error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }

    const std::vector<Step> steps = cardCycle();
    const std::size_t totalCalls = callCount(steps);
    out << "demo: a card cycle of " << steps.size() << " steps (" << totalCalls << " calls) on COM" << session.port()
        << (session.onSimulator() ? " (built-in simulator)" : "") << ", timeout " << options.timeoutMs << " ms\n";
    const CycleTally tally = runCycle(session, steps, options.timeoutMs, out);
    out << "\nsummary: " << tally.steps << " of " << steps.size() << " steps, " << tally.calls << " of " << totalCalls
        << " calls succeeded" << (tally.failure.empty() ? "" : "; " + tally.failure) << "\n";
    if (session.onSimulator()) out << "card: " << session.simulator()->cardSummary() << "\n";
    if (!preview.empty() && !writeDemoPreview(session, preview, out, err)) return kExitFailure;
    return tally.failure.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace

void addDemoCommand(CLI::App& tool, CommandRun& chosen) {
    auto preview = std::make_shared<std::string>();
    CLI::App* demo = addCommand(tool, chosen, "demo", "the card cycle against the simulator or --port",
                                [preview](const Options& options, std::ostream& out, std::ostream& err) {
                                    return runDemo(options, *preview, out, err);
                                });
    demo->footer(kDemoHelp);
    demo->add_option("--preview", *preview, "write the picture of the printed card to FILE.svg")->type_name("FILE.svg");
}

}  // namespace quarnctl
