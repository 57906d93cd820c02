// The tool's command line: global options, then a command and its words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnctl {

constexpr std::uint32_t kDefaultBaud = 9600;
constexpr std::int32_t kDefaultTimeoutMs = 3000;
constexpr int kHighestPort = 10;

struct Options {
    std::optional<int> port;  // COM port number; none: the built-in simulator
    std::uint32_t baud = kDefaultBaud;
    std::int32_t timeoutMs = kDefaultTimeoutMs;
    bool trace = false;
    std::string device;    // --device PATH: the device behind the port, for this run
    bool help = false;     // --help before any command
    bool version = false;  // --version: print the version and stop
    std::string command;
    std::vector<std::string> words;  // the command's own words, as given
};

// "--help" or "-h": the word that asks for help, before a command or among
// its words.
bool isHelpWord(const std::string& word);
// Whether any of a command's words asks for help.
bool asksForHelp(const std::vector<std::string>& words);

// An option that takes a value, at words[at]: "--name VALUE" or
// "--name=VALUE". Given: `value` holds it and `at` is on its last word.
enum class OptionValue { Absent, Given, Missing };
OptionValue takeValue(const std::vector<std::string>& words, std::size_t& at, const std::string& name,
                      std::string& value);

// Parses argv; on a usage error returns false with a message. The global
// options may also follow the command, among its words; "--" ends them.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

}  // namespace quarnctl
