/*
 * Reads the tool's options from the words of the command line in two passes: up to the command,
 * then through the words after it. Both passes use takeOption(), which relies on takeValue() for
 * the two spellings of a value and moves the index past what it used. An option that is recognised
 * but has a bad value still counts as taken, so callers must look at `error` as well as the return
 * value.
 */
#include "cli/options.h"

#include "cli/values.h"

namespace quarnctl {

namespace {

// Takes the global option at args[i] (and its value); false when args[i] is
// none. `error` is set for a bad value.
bool takeOption(const std::vector<std::string>& args, std::size_t& i, Options& options, std::string& error) {
    if (args[i] == "--trace") {
        options.trace = true;
        return true;
    }
    // Stays empty when the option is there but its value is missing. The branches below then
    // return at once and keep the message that valueOf has set.
    std::optional<std::string> value;
    // "--port 3" and "--port=3" both give "3".
    auto valueOf = [&](const char* name) {
        std::string given;
        switch (takeValue(args, i, name, given)) {
            case OptionValue::Absent: return false;
            case OptionValue::Given: value = given; break;
            case OptionValue::Missing: error = std::string(name) + " needs a value"; break;
        }
        return true;
    };
    ParseError parseError;
    if (valueOf("--port")) {
        if (!value) return true;
        std::optional<std::int32_t> port = parseInt(*value, parseError);
        // Both ends are allowed: 0 and 10 pass, -1 and 11 do not.
        if (!port || *port < 0 || *port > kHighestPort)
            error = "--port takes a COM port number from 0 to " + std::to_string(kHighestPort) + ", not '" + *value +
                    "'";
        else
            options.port = *port;
    } else if (valueOf("--baud")) {
        if (!value) return true;
        std::optional<std::uint32_t> baud = parseUnsigned(*value, parseError);
        if (!baud || *baud == 0)
            error = "--baud takes a speed in bits per second, not '" + *value + "'";
        else
            options.baud = *baud;
    } else if (valueOf("--timeout")) {
        if (!value) return true;
        std::optional<std::int32_t> timeout = parseInt(*value, parseError);
        if (!timeout)
            error = "--timeout takes milliseconds: " + parseError.message;
        else
            options.timeoutMs = *timeout;
    } else if (valueOf("--device")) {
        if (!value) return true;
        if (value->empty())
            error = "--device takes the path of a serial device";
        else
            options.device = *value;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool isHelpWord(const std::string& word) { return word == "--help" || word == "-h"; }

bool asksForHelp(const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (isHelpWord(word)) return true;
    return false;
}

// Leaves `at` on the last word used, so the caller's loop step moves on correctly: for "--port 3"
// at index 1 it ends at 2, for "--port=3" it stays at 1. The next word is taken as the value even
// when it starts with "-", as in "--timeout -1".
OptionValue takeValue(const std::vector<std::string>& words, std::size_t& at, const std::string& name,
                      std::string& value) {
    const std::string& word = words[at];
    if (word == name) {
        if (at + 1 >= words.size()) return OptionValue::Missing;
        value = words[++at];
        return OptionValue::Given;
    }
    // Comparing with the "=" included keeps a longer word such as "--portal" from matching
    // "--port". "--port=" counts as given, with an empty value.
    if (word.compare(0, name.size() + 1, name + "=") == 0) {
        value = word.substr(name.size() + 1);
        return OptionValue::Given;
    }
    return OptionValue::Absent;
}

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    const std::vector<std::string> args(argv, argv + argc);
    std::size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string& word = args[i];
        // The first word without a leading "-" is the command; an empty word ends this pass too.
        if (word.empty() || word[0] != '-') break;
        if (isHelpWord(word)) {
            options.help = true;
            continue;
        }
        if (word == "--version") {
            options.version = true;
            continue;
        }
        if (!takeOption(args, i, options, error)) {
            error = "unknown option '" + word + "'";
            return false;
        }
        if (!error.empty()) return false;
    }
    // Stepping past the command here keeps it out of its own words.
    if (i < args.size()) options.command = args[i++];
    // After the command its words and the global options mix; "--help" and
    // anything else stay the command's.
    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Only the first "--" is dropped; a later one is kept as a word of the command.
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        // Asking for two hyphens leaves a negative number such as "-1" to the command.
        if (!optionsEnded && word.rfind("--", 0) == 0 && takeOption(args, i, options, error)) {
            if (!error.empty()) return false;
            continue;
        }
        options.words.push_back(word);
    }
    // Done after both passes, so that an explicit --port wins wherever it stands.
    if (!options.device.empty() && !options.port) options.port = 1;
    return true;
}

}  // namespace quarnctl
