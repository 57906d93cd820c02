// quarnctl's command line: the tool's options, its own commands and one
// command for each export, as CLI11 subcommands. The tool's options may
// stand before or after the command; "--" ends the options.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "exports/exports_table.h"
#include "core/options.h"

namespace CLI {
class App;
}

namespace quarnctl {

// What runs the command the line gave, with the tool's options; returns the
// exit status.
using CommandRun = std::function<int(const Options& options, std::ostream& out, std::ostream& err)>;

// A tool command adds its subcommand to the tool; when the line gives it,
// `chosen` becomes what runs it.
using AddCommand = void (*)(CLI::App& tool, CommandRun& chosen);

// Adds the subcommand `name` to the tool's group of commands.
CLI::App* addCommand(CLI::App& tool, CommandRun& chosen, const std::string& name, const std::string& summary,
                     CommandRun run);

// A COM port number of `option` (0 to kHighestPort); a usage error otherwise.
int comPortNumber(const std::string& option, const std::string& word);

class CommandLine {
public:
    // The tool with `toolCommands` beside help and the exports.
    explicit CommandLine(const std::vector<AddCommand>& toolCommands);
    ~CommandLine();

    // Parses the words after the program's name. Returns the exit status
    // when the line itself ends the run (help, version, a usage error), or
    // nothing when a command is to run.
    std::optional<int> parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
    int run(std::ostream& out, std::ostream& err) const;

    const Options& options() const { return options_; }
    // The name of the command given, and an export's arguments as parsed.
    std::string command() const;
    const std::vector<Value>& arguments() const { return arguments_; }

private:
    // `args` with the export commands they need added to the tool.
    std::vector<std::string> withExportCommandsNeeded(std::vector<std::string> args);

    std::unique_ptr<CLI::App> tool_;
    Options options_;
    CommandRun chosen_;
    std::vector<Value> arguments_;
};

}  // namespace quarnctl
