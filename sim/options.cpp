/*
 * Turns the argument list into an Options value by way of two tables: one maps an option to a
 * setter that checks and stores its value, the other maps a flag to the bool it sets. One loop
 * walks the arguments through both tables, and rules that involve several options are checked
 * after it. Values are stored as they are read, so after a failure the options ahead of the bad
 * one have already changed the caller's Options. A single-value option given twice keeps the later
 * value.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <type_traits>

namespace quarn::sim {

// The defaults and the 300 ms of --flood are written out here by hand; a change to the Options or
// Behaviour defaults or to kFloodDelayMs has to be repeated in this text.
const char* const kUsage =
    "usage: quarn-sim [--link PATH | --tty DEVICE [--tty-speed BAUD] [--tty-parity n|e|o]] [options]\n"
    "       quarn-sim.exe --port COMn [options]     (Windows)\n"
    "\n"
    "Simulates the card printer/encoder on a new pseudo-terminal (its path is\n"
    "printed first), on a serial device or, on Windows, on a COM port (one end\n"
    "of a null-modem pair), and prints the decoded traffic.\n"
    "\n"
    "  --link PATH        keep a symlink PATH to the pty while running\n"
    "  --tty DEVICE       serve DEVICE instead of a new pty\n"
    "  --tty-speed BAUD   line speed of DEVICE or COMn (default 9600)\n"
    "  --tty-parity P     parity of DEVICE or COMn: n, e or o (default n)\n"
    "  --port COMn        (Windows) serve the COM port COMn\n"
    "  --replay TRACE     answer each command frame as the device in the line trace\n"
    "                     TRACE (a QUARN_TRACE file) did, in order, with its delays\n"
    "  --nak K            answer NAK to the next K command frames\n"
    "  --dle              answer DLE to every frame\n"
    "  --noise            send a noise byte before each answer byte and reply frame\n"
    "  --bad-bcc K        send the next K reply frames with a wrong BCC\n"
    "  --split N:MS       send reply frames in pieces of N bytes, MS ms apart\n"
    "  --baud B           space the bytes sent as a line of B baud would\n"
    "  --think MS         wait MS ms before answering a frame\n"
    "  --reply-delay MS   wait MS ms between ACK and the reply frame\n"
    "  --silent           answer nothing\n"
    "  --ack-only         answer ACK and send no reply frame\n"
    "  --empty            reply with an empty payload (02 03 03)\n"
    "  --overlong N       reply with a payload of N bytes\n"
    "  --endless          with --overlong: leave off the reply's ETX and BCC\n"
    "  --garbage N        answer each frame with N pseudo-random bytes\n"
    "  --seed S           seed of --garbage and --flood (default 1)\n"
    "  --reply-status BYTE  status byte of the replies from now on\n"
    "  --flood N          send N pseudo-random bytes 300 ms behind each reply frame\n"
    "  --print-delay MS   wait MS ms between ACK and the reply frame of a print command\n"
    "  --status-after N:BYTE  once N cards are printed, BYTE is the status byte\n"
    "  --print-log FILE   append each printed card's texts to FILE, one line a card,\n"
    "                     its text items joined by '|'\n"
    "  --status BYTE      status byte of every reply (default 0)\n"
    "  --track-code C     read code C as a track buffer code (repeatable)\n"
    "  --write-track-code C  read code C as a write-track code (repeatable)\n"
    "  --hex              show each frame's bytes in the trace\n"
    "  --quiet            print no trace\n"
    "  --help             show this text\n"
    "  --version          show the version of quarn-sim\n"
    "\n"
    "Numbers may be decimal or 0x-prefixed hex. Other codes than the fixed\n"
    "commands' are track commands: a single digit 1 to 7 as parameter makes a\n"
    "write-track, anything else fills the track buffer of that code.\n";

namespace {

// Reads the whole text as one number from 0 to max. Base 0 lets the prefix choose the base: 31 and
// 0x1F both give 31, while a leading 0 means octal, so 010 gives 8. A leading sign is refused
// because strtoul would accept it and negate the result as unsigned.
bool number(const std::string& text, unsigned long max, unsigned long& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    // strtoul sets errno on overflow but does not clear it on success. Where unsigned long has 32
    // bits, an overflow returns 0xFFFFFFFF, which is within the limit of --seed, so only errno
    // tells the two apart.
    errno = 0;
    char* end = nullptr;
    out = std::strtoul(text.c_str(), &end, 0);
    // The end check refuses trailing text such as 12x, and also text without digits, where end
    // stays at the start.
    return errno == 0 && *end == '\0' && out <= max;
}

}  // namespace

bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    Behaviour& b = o.behaviour;
    using Setter = std::function<bool(const std::string&)>;
    // Makes a setter for a numeric field of any integer type. The setter keeps a reference to the
    // field itself, so the field must outlive the table.
    auto count = [](auto& field, unsigned long max) {
        return [&field, max](const std::string& v) {
            unsigned long n = 0;
            if (!number(v, max, n)) return false;
            // The cast narrows without a check, so max must fit the field's type: with 0xFF a
            // uint8_t field refuses 256 instead of storing 0.
            field = static_cast<std::remove_reference_t<decltype(field)>>(n);
            return true;
        };
    };
    // Makes a setter that adds to a set, so repeating the option collects codes, and giving the
    // same code twice changes nothing.
    auto addCode = [](std::set<std::uint8_t>& codes) {
        return [&codes](const std::string& v) {
            unsigned long n = 0;
            if (!number(v, 0xFF, n)) return false;
            codes.insert(static_cast<std::uint8_t>(n));
            return true;
        };
    };
    // The setters refer to o and to the local b, which is part of o, so the table is only good
    // within this call. The text options refuse an empty value, because an empty string in Options
    // stands for an option that was not given.
    const std::map<std::string, Setter> withValue = {
        {"--link", [&](const std::string& v) { o.link = v; return !v.empty(); }},
        {"--tty", [&](const std::string& v) { o.tty = v; return !v.empty(); }},
        {"--port", [&](const std::string& v) { o.port = v; return !v.empty(); }},
        {"--replay", [&](const std::string& v) { o.replay = v; return !v.empty(); }},
        {"--tty-speed", count(o.ttySpeed, 4000000)},
        {"--tty-parity",
         [&](const std::string& v) {
             if (v != "n" && v != "e" && v != "o") return false;
             o.ttyParity = v[0];
             return true;
         }},
        {"--nak", count(b.nakNext, 1000000)},
        {"--bad-bcc", count(b.badBccNext, 1000000)},
        {"--split",
         [&](const std::string& v) {
             // 16:5 means pieces of 16 bytes with 5 ms between them. Both halves are checked
             // before either is stored; a size of 0 is refused, a gap of 0 is allowed. A second
             // colon fails, as number() takes no trailing text.
             const auto colon = v.find(':');
             unsigned long n = 0, gap = 0;
             if (colon == std::string::npos || !number(v.substr(0, colon), 1 << 20, n) || n == 0 ||
                 !number(v.substr(colon + 1), 60000, gap))
                 return false;
             b.splitEvery = n;
             b.splitGapMs = static_cast<std::uint32_t>(gap);
             return true;
         }},
        {"--baud", count(b.baud, 4000000)},
        {"--think", count(b.thinkMs, 600000)},
        {"--reply-delay", count(b.replyDelayMs, 600000)},
        {"--overlong", count(b.overlongReply, 1 << 20)},
        {"--garbage", count(b.garbage, 1 << 20)},
        {"--seed", count(b.garbageSeed, 0xFFFFFFFFul)},
        {"--reply-status", count(b.replyStatus, 0xFF)},
        {"--flood", count(b.flood, 1 << 20)},
        {"--print-delay", count(b.printDelayMs, 600000)},
        {"--status-after",
         [&](const std::string& v) {
             // 3:0x21 makes 0x21 the status byte once 3 cards are printed. A count of 0 is
             // accepted and differs from the field's default of -1.
             const std::size_t colon = v.find(':');
             unsigned long prints = 0;
             unsigned long status = 0;
             if (colon == std::string::npos || !number(v.substr(0, colon), 1000000, prints) ||
                 !number(v.substr(colon + 1), 0xFF, status))
                 return false;
             b.statusAfterPrints = static_cast<int>(prints);
             b.laterStatus = static_cast<std::uint8_t>(status);
             return true;
         }},
        {"--print-log", [&](const std::string& v) { o.printLog = v; return !v.empty(); }},
        {"--status", count(o.statusByte, 0xFF)},
        {"--track-code", addCode(o.trackCodes.trackBuffer)},
        {"--write-track-code", addCode(o.trackCodes.writeTrack)},
    };
    // Flags can only be switched on. --help and --version do not end the parsing, so a mistake
    // elsewhere on the command line still makes it fail.
    const std::map<std::string, bool*> flags = {
        {"--dle", &b.dle},          {"--noise", &b.noise},   {"--silent", &b.silent},
        {"--ack-only", &b.ackOnly}, {"--empty", &b.emptyPayload}, {"--endless", &b.overlongWithoutEnd},
        {"--hex", &o.showBytes},    {"--quiet", &o.quiet},   {"--help", &o.help},
        {"--version", &o.version},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const auto flag = flags.find(arg); flag != flags.end()) {
            *flag->second = true;
            continue;
        }
        const auto option = withValue.find(arg);
        if (option == withValue.end()) {
            error = "unknown option " + arg;
            return false;
        }
        // This must come before the setter call below, which steps to the next argument without
        // looking at the size.
        if (i + 1 == args.size()) {
            error = arg + " needs a value";
            return false;
        }
        // The next argument is taken as the value whatever it looks like: --link --quiet makes
        // --quiet the path. The step has happened by the time the message is built, so args[i] is
        // then the value while arg still names the option.
        if (!option->second(args[++i])) {
            error = "bad value for " + arg + ": " + args[i];
            return false;
        }
    }
    // Each comparison adds 0 or 1, so --link with --port gives 2 and fails. A sum of 0 is fine: a
    // new pty is served then.
    if ((!o.link.empty()) + (!o.tty.empty()) + (!o.port.empty()) > 1) {
        error = "--link, --tty and --port exclude each other";
        return false;
    }
    // Checked after the loop, so the two options may come in either order. --overlong 0 counts as
    // not given.
    if (b.overlongWithoutEnd && b.overlongReply == 0) {
        error = "--endless needs --overlong";
        return false;
    }
    return true;
}

}  // namespace quarn::sim
