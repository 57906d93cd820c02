/*
 * Turns quarn-sim's arguments into an Options, checking values before the run starts. The describe
 * functions bind options to fields of the caller's Options by reference, mostly through helpers
 * that take the value as text and check it themselves, so nothing is stored until the parser runs.
 * A value that breaks a rule goes to badValue, which does not return. parseCommandLine builds a
 * fresh parser for each call, and parseOptions wraps it for callers that want a message instead of
 * streams. Fields whose options are not given keep what the caller put there.
 */
#include "serve/options.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <type_traits>

#include "QuarnDll.h"
#include "command_line/parse_command_line.h"

namespace quarn::sim {

namespace {

using quarn::tools::refuseValue;

constexpr const char* kDescription =
    "Simulates the card printer/encoder on a new pseudo-terminal (its path is\n"
    "printed first), on a serial device (--tty) or, on Windows, on a COM port\n"
    "(--port, one end of a null-modem pair), and prints the decoded traffic.";

constexpr const char* kFooter =
    "Numbers may be decimal or 0x-prefixed hex. Other codes than the fixed\n"
    "commands' are track commands: a single digit 1 to 7 as parameter makes a\n"
    "write-track, anything else fills the track buffer of that code.";

// Accepts text only when strtoul uses all of it: "12x" stops at the x and is refused, "0x1F" gives
// 31. A leading sign is refused because strtoul would take "-1" and wrap it to a huge value. `out`
// may be written even when the result is false, so use it only after true.
bool number(const std::string& text, unsigned long max, unsigned long& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    // strtoul sets errno on overflow but does not clear it on success, so an old error would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    out = std::strtoul(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && out <= max;
}

// Being noreturn, it lets the callers carry on below it as if the value were good.
[[noreturn]] void badValue(const std::string& option, const std::string& value) {
    refuseValue("bad value for " + option + ": " + value);
}

unsigned long numberOf(const std::string& option, const std::string& text, unsigned long max) {
    unsigned long n = 0;
    if (!number(text, max, n)) badValue(option, text);
    return n;
}

// "N:M", two numbers within their limits.
std::pair<unsigned long, unsigned long> pairOf(const std::string& option, const std::string& text,
                                               unsigned long firstMax, unsigned long secondMax) {
    // The first colon splits: "64:20" gives 64 and 20. "64:" fails on its empty second half, and
    // "1:2:3" because "2:3" is not a number. The message shows the whole value, not the half that
    // failed.
    const std::size_t colon = text.find(':');
    unsigned long first = 0, second = 0;
    if (colon == std::string::npos || !number(text.substr(0, colon), firstMax, first) ||
        !number(text.substr(colon + 1), secondMax, second))
        badValue(option, text);
    return {first, second};
}

// An option whose value is a number from 0 to `max`, stored in `field`.
template <typename Field>
CLI::Option* count(CLI::App& app, const std::string& name, Field& field, unsigned long max, const std::string& help,
                   const std::string& typeName) {
    // The name is copied into the callback, but the field is captured by reference and must
    // outlive the parse. `max` has to fit Field, since the cast would cut a larger value without
    // notice; for a byte field that means 0xFF at most.
    return app
        .add_option_function<std::string>(
            name, [&field, name, max](const std::string& v) { field = static_cast<Field>(numberOf(name, v, max)); },
            help)
        ->type_name(typeName);
}

// An option that takes a path or name, never an empty one.
CLI::Option* path(CLI::App& app, const std::string& name, std::string& field, const std::string& help,
                  const std::string& typeName) {
    return app
        .add_option_function<std::string>(
            name,
            [&field, name](const std::string& v) {
                // An empty path means "not given" to the code that reads Options, so an empty
                // --tty would quietly open a pty if it were let through.
                if (v.empty()) badValue(name, v);
                field = v;
            },
            help)
        ->type_name(typeName);
}

// A repeatable option adding a code to `codes`.
void code(CLI::App& app, const std::string& name, std::set<std::uint8_t>& codes, const std::string& help) {
    // trigger_on_parse runs the callback at each occurrence with that occurrence's value, so
    // repeated options add up in the set. Giving a code twice changes nothing.
    app.add_option_function<std::string>(
           name,
           [&codes, name](const std::string& v) { codes.insert(static_cast<std::uint8_t>(numberOf(name, v, 0xFF))); },
           help)
        ->type_name("C")
        ->trigger_on_parse();
}

// The line's own misbehaviours: an echo, noise ahead of the answer, a pause
// inside the reply.
void describeLine(CLI::App& app, Behaviour& b) {
    app.add_flag("--echo", b.echo, "send every byte the host writes back to it, ahead of the answer");
    app.add_option_function<std::string>(
           "--lead",
           [&b](const std::string& v) {
               // Cleared first, so the value replaces earlier bytes rather than adding to them.
               b.lead.clear();
               // Two digits make a byte: "0210" gives 0x02 and 0x10. With an odd count the loop
               // leaves the last digit out, and the check below refuses the whole value.
               for (std::size_t i = 0; i + 1 < v.size(); i += 2)
                   b.lead.push_back(static_cast<std::uint8_t>(numberOf("--lead", "0x" + v.substr(i, 2), 0xFF)));
               if (v.empty() || v.size() % 2 != 0) badValue("--lead", v);
           },
           "send the bytes HEX (hex digits) " + std::to_string(kLeadGapMs) + " ms before each answer byte")
        ->type_name("HEX");
    app.add_option_function<std::string>(
           "--pause-after",
           [&b](const std::string& v) {
               // Either half may be 0 here, unlike the piece size of --split.
               const auto [bytes, ms] = pairOf("--pause-after", v, 1 << 20, 60000);
               b.pauseAfter = bytes;
               b.pauseMs = static_cast<std::uint32_t>(ms);
           },
           "pause each reply frame for MS ms behind its first N bytes")
        ->type_name("N:MS");
}

// Where the device is served: a pty, a serial device or a COM port, and
// whether it answers live or from a trace.
void describeWhere(CLI::App& app, Options& o) {
    CLI::Option* link = path(app, "--link", o.link, "keep a symlink PATH to the pty while running", "PATH");
    CLI::Option* tty = path(app, "--tty", o.tty, "serve DEVICE instead of a new pty", "DEVICE");
    // Not tied to --tty or --port: with a new pty the speed is accepted and has no effect.
    count(app, "--tty-speed", o.ttySpeed, 4000000, "line speed of DEVICE or COMn (default 9600)", "BAUD");
    app.add_option_function<std::string>(
           "--tty-parity",
           [&o](const std::string& v) {
               // Only one-letter values pass, so the first character is the whole value.
               if (v != "n" && v != "e" && v != "o") badValue("--tty-parity", v);
               o.ttyParity = v[0];
           },
           "parity of DEVICE or COMn: n, e or o (default n)")
        ->type_name("P");
    CLI::Option* port = path(app, "--port", o.port, "(Windows) serve the COM port COMn", "COMn");
    // One line is served at a time, so the pty's link, a serial device and a COM port rule one
    // another out. An exclusion counts both ways, so the three pairs need three calls.
    link->excludes(tty)->excludes(port);
    tty->excludes(port);
    path(app, "--replay", o.replay,
         "answer each command frame as the device in the line trace TRACE (a QUARN_TRACE file) did, in order, with "
         "its delays",
         "TRACE");
}

// How the device answers a frame: which answer byte, in what pieces, how soon.
void describeAnswers(CLI::App& app, Behaviour& b) {
    count(app, "--nak", b.nakNext, 1000000, "answer NAK to the next K command frames", "K");
    app.add_flag("--dle", b.dle, "answer DLE to every frame");
    app.add_flag("--noise", b.noise, "send a noise byte before each answer byte and reply frame");
    count(app, "--bad-bcc", b.badBccNext, 1000000, "send the next K reply frames with a wrong BCC", "K");
    app.add_option_function<std::string>(
           "--split",
           [&b](const std::string& v) {
               const auto [every, gap] = pairOf("--split", v, 1 << 20, 60000);
               // Pieces of 0 bytes could never get through a frame; a gap of 0 ms is allowed.
               if (every == 0) badValue("--split", v);
               b.splitEvery = every;
               b.splitGapMs = static_cast<std::uint32_t>(gap);
           },
           "send reply frames in pieces of N bytes, MS ms apart")
        ->type_name("N:MS");
    count(app, "--baud", b.baud, 4000000, "space the bytes sent as a line of B baud would", "B");
    count(app, "--think", b.thinkMs, 600000, "wait MS ms before answering a frame", "MS");
    count(app, "--reply-delay", b.replyDelayMs, 600000, "wait MS ms between ACK and the reply frame", "MS");
    app.add_flag("--silent", b.silent, "answer nothing");
    app.add_flag("--ack-only", b.ackOnly, "answer ACK and send no reply frame");
}

// What the reply frames carry, and what follows them.
void describeReplies(CLI::App& app, Behaviour& b) {
    app.add_flag("--empty", b.emptyPayload, "reply with an empty payload (02 03 03)");
    CLI::Option* overlong = count(app, "--overlong", b.overlongReply, 1 << 20, "reply with a payload of N bytes", "N");
    app.add_flag("--endless", b.overlongWithoutEnd, "with --overlong: leave off the reply's ETX and BCC")
        ->needs(overlong);
    count(app, "--garbage", b.garbage, 1 << 20, "answer each frame with N pseudo-random bytes", "N");
    // The whole 32-bit range is allowed; a value beyond it is refused, not wrapped.
    count(app, "--seed", b.garbageSeed, 0xFFFFFFFFul, "seed of --garbage and --flood (default 1)", "S");
    count(app, "--reply-status", b.replyStatus, 0xFF, "status byte of the replies from now on", "BYTE");
    count(app, "--flood", b.flood, 1 << 20, "send N pseudo-random bytes 300 ms behind each reply frame", "N");
    count(app, "--print-delay", b.printDelayMs, 600000, "wait MS ms between ACK and the reply frame of a print command",
          "MS");
    app.add_option_function<std::string>(
           "--status-after",
           [&b](const std::string& v) {
               // The limits fit the fields, so neither cast below loses anything: "3:0x10" stores
               // 3 and 16.
               const auto [prints, status] = pairOf("--status-after", v, 1000000, 0xFF);
               b.statusAfterPrints = static_cast<int>(prints);
               b.laterStatus = static_cast<std::uint8_t>(status);
           },
           "once N cards are printed, BYTE is the status byte")
        ->type_name("N:BYTE");
}

// The device's standing state, and what the run prints and keeps.
void describeStateAndOutput(CLI::App& app, Options& o) {
    path(app, "--print-log", o.printLog,
         "append each printed card's texts to FILE, one line a card, its text items joined by '|'", "FILE");
    count(app, "--status", o.statusByte, 0xFF, "status byte of every reply (default 0)", "BYTE");
    // These codes go to both the device and the printed trace, so that the two read a frame the
    // same way.
    code(app, "--track-code", o.trackCodes.trackBuffer, "read code C as a track buffer code (repeatable)");
    code(app, "--write-track-code", o.trackCodes.writeTrack, "read code C as a write-track code (repeatable)");
    app.add_flag("--hex", o.showBytes, "show each frame's bytes in the trace");
    app.add_flag("--quiet", o.quiet, "print no trace");
}

// The options in the order --help lists them.
void describe(CLI::App& app, Options& o) {
    quarn::tools::useToolStyle(app);
    app.description(kDescription);
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("quarn-sim ") + QUARN_VERSION_STRING,
                         "print the version of quarn-sim and stop");
    describeWhere(app, o);
    describeAnswers(app, o.behaviour);
    describeReplies(app, o.behaviour);
    describeLine(app, o.behaviour);
    describeStateAndOutput(app, o);
}

}  // namespace

std::optional<int> parseCommandLine(const std::vector<std::string>& args, Options& options, std::ostream& out,
                                    std::ostream& err) {
    // The parser's callbacks hold references into `options`, so it lives no longer than this call.
    CLI::App app("", "quarn-sim");
    describe(app, options);
    return quarn::tools::parseCommandLine(app, args, out, err);
}

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    std::ostringstream out, err;
    // On failure `options` may already hold some of the values: --lead, for one, stores its bytes
    // before it checks their count.
    const std::optional<int> ended = parseCommandLine(args, options, out, err);
    error = err.str();
    // --help and --version end the run with nothing on `err`. The text they printed then becomes
    // the message, so a false result does not come with an empty error.
    if (ended && error.empty()) error = "the options end the run: " + out.str();
    return !ended;
}

}  // namespace quarn::sim
