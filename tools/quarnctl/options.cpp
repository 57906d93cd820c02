/*
 * Splits the command line into global options, one command and its words. parseOptions first reads
 * options up to the command, where an unknown one is an error, then goes on through the rest,
 * where whatever takeOption does not know stays the command's own word. takeOption tries the
 * options in turn through takeValue, which moves the caller's index past a value it uses. Failures
 * travel in error, which has to be empty on entry because parseOptions tells a bad value by its
 * text.
 */
#include "options.h"

#include "values.h"

namespace quarnctl {

namespace {

// "--port 3" and "--port=3" both give "3".
bool takeValue(const std::string& word, const char* name, int argc, const char* const* argv, int& i,
               std::optional<std::string>& value, std::string& error) {
    // The "=" is part of the prefix, so "--portal" is not taken for --port, while "--port=" gives
    // an empty value.
    std::string prefix = std::string(name) + "=";
    if (word == name) {
        // True with value still unset means the option was named but nothing follows it; error
        // says so, and takeOption returns at once on the missing value.
        if (i + 1 >= argc) {
            error = std::string(name) + " needs a value";
            return true;
        }
        // The next word is taken whatever it looks like, so with "--timeout -1" the -1 reaches
        // parseInt.
        value = argv[++i];
        return true;
    }
    if (word.compare(0, prefix.size(), prefix) == 0) {
        value = word.substr(prefix.size());
        return true;
    }
    return false;
}

// Takes the global option at argv[i] (and its value); false when argv[i] is
// none. `error` is set for a bad value.
bool takeOption(int argc, const char* const* argv, int& i, Options& options, std::string& error) {
    const std::string word = argv[i];
    if (word == "--trace") {
        options.trace = true;
        return true;
    }
    std::optional<std::string> value;
    ParseError parseError;
    if (takeValue(word, "--port", argc, argv, i, value, error)) {
        if (!value) return true;
        std::optional<std::int32_t> port = parseInt(*value, parseError);
        if (!port || *port < 0 || *port > kHighestPort)
            error = "--port takes a COM port number from 0 to " + std::to_string(kHighestPort) + ", not '" + *value +
                    "'";
        else
            options.port = *port;
    } else if (takeValue(word, "--baud", argc, argv, i, value, error)) {
        if (!value) return true;
        std::optional<std::uint32_t> baud = parseUnsigned(*value, parseError);
        if (!baud || *baud == 0)
            error = "--baud takes a speed in bits per second, not '" + *value + "'";
        else
            options.baud = *baud;
    } else if (takeValue(word, "--timeout", argc, argv, i, value, error)) {
        if (!value) return true;
        std::optional<std::int32_t> timeout = parseInt(*value, parseError);
        if (!timeout)
            error = "--timeout takes milliseconds: " + parseError.message;
        else
            options.timeoutMs = *timeout;
    } else if (takeValue(word, "--device", argc, argv, i, value, error)) {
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

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] != '-') break;
        if (word == "--help" || word == "-h") {
            options.help = true;
            continue;
        }
        if (word == "--version") {
            options.version = true;
            continue;
        }
        if (!takeOption(argc, argv, i, options, error)) {
            error = "unknown option '" + word + "'";
            return false;
        }
        if (!error.empty()) return false;
    }
    if (i < argc) options.command = argv[i++];
    // After the command its words and the global options mix; "--help" and
    // anything else stay the command's.
    bool optionsEnded = false;
    for (; i < argc; ++i) {
        const std::string word = argv[i];
        // Only the first "--" is dropped: of "-- --trace --" the words kept are "--trace" and the
        // second "--".
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && word.rfind("--", 0) == 0 && takeOption(argc, argv, i, options, error)) {
            if (!error.empty()) return false;
            continue;
        }
        options.words.push_back(word);
    }
    // Decided after both loops, since --port may come after --device on the line.
    if (!options.device.empty() && !options.port) options.port = 1;
    return true;
}

}  // namespace quarnctl
