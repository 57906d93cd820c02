#include "cli/command_line.h"

#include <algorithm>

#include "QuarnDll.h"
#include "cli/export_commands.h"
#include "cli/help.h"
#include "exports/values.h"
#include "os/library_file.h"
#include "command_line/parse_command_line.h"
#include "core/exit_status.h"

namespace quarnctl {

namespace {

using quarn::tools::refuseValue;

constexpr const char* kToolName = "quarnctl";

// "quarnctl 1.1.0" and the library's version and file, which may be
// another build than the tool's own.
std::string versionText() {
    const LibraryFile library = loadedLibrary();
    return std::string(kToolName) + " " + QUARN_VERSION_STRING + "\nlibrary " +
           (library.version.empty() ? std::string("of unknown version") : library.version) +
           (library.path.empty() ? std::string() : " (" + library.path + ")");
}

void addToolOptions(CLI::App& tool, Options& options) {
    tool.add_option_function<std::string>(
            "--port", [&options](const std::string& word) { options.port = comPortNumber("--port", word); },
            "COM port 0 to 10 of a real device (0-2 overlapped mode, 3-10 plain mode)")
        ->type_name("N");
    tool.add_option_function<std::string>(
            "--baud",
            [&options](const std::string& word) {
                ParseError error;
                const std::optional<std::uint32_t> baud = parseUnsigned(word, error);
                if (!baud || *baud == 0) refuseValue("--baud takes a speed in bits per second, not '" + word + "'");
                options.baud = *baud;
            },
            "line speed in bits per second (default " + std::to_string(kDefaultBaud) + ")")
        ->type_name("B");
    tool.add_option_function<std::string>(
            "--timeout",
            [&options](const std::string& word) {
                ParseError error;
                const std::optional<std::int32_t> timeout = parseInt(word, error);
                if (!timeout) refuseValue("--timeout takes milliseconds: " + error.message);
                options.timeoutMs = *timeout;
            },
            "timeout of each call in milliseconds (default " + std::to_string(kDefaultTimeoutMs) + ")")
        ->type_name("MS");
    tool.add_option_function<std::string>(
            "--device",
            [&options](const std::string& word) {
                if (word.empty()) refuseValue("--device takes the path of a serial device");
                options.device = word;
            },
            "the device behind COM N for this run (Linux: sets QUARN_COM<N>; default N 1)")
        ->type_name("PATH");
    tool.add_flag("--trace", options.trace,
                  "show every byte on the line in both directions, decoded (with --port through the library's line "
                  "trace, QUARN_TRACE)");
    tool.set_version_flag("--version", versionText, "print the version of quarnctl and the library and stop");
}

int noCommand(const std::string& name, std::ostream& err) {
    err << "quarnctl: no command '" << name << "'\n(quarnctl --help lists the commands)\n";
    return kExitUsage;
}

// "quarnctl help [COMMAND]": the tool's help or that of one command.
void addHelpCommand(CLI::App& tool, CommandRun& chosen) {
    // The option writes this string during parsing and the command reads it later, when this
    // function has long returned. The copy of the pointer in the lambda keeps the string alive.
    auto name = std::make_shared<std::string>();
    CLI::App* help = addCommand(tool, chosen, "help", "this help, or with a command's name the help of that command",
                                [&tool, name](const Options&, std::ostream& out, std::ostream& err) -> int {
                                    if (name->empty()) {
                                        // The tool's own help, not that of the command given: help.
                                        out << tool.get_formatter()->make_help(&tool, tool.get_name(),
                                                                               CLI::AppFormatMode::Normal);
                                        return kExitSuccess;
                                    }
                                    const ExportEntry* entry = findExport(*name);
                                    CLI::App* command = nullptr;
                                    try {
                                        // Export names are turned into the form their subcommand
                                        // is registered under; another word is looked up as typed.
                                        // get_subcommand throws when nothing matches, which
                                        // becomes the usage error below.
                                        command = tool.get_subcommand(entry ? kebabName(entry->name) : *name);
                                    } catch (const CLI::OptionNotFound&) {
                                        return noCommand(*name, err);
                                    }
                                    // The tool's name is passed as the prefix, so the usage line
                                    // shows the command as it is typed after it.
                                    out << command->help(tool.get_name());
                                    return kExitSuccess;
                                });
    help->add_option("COMMAND", *name, "the command whose help to print")->type_name("");
}

// The index of the line's command word: the first word that is neither a
// tool option nor an option's value; args.size() when there is none.
std::size_t commandWordAt(const CLI::App& tool, const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        const std::string& word = args[i];
        if (word.size() > 1 && word[0] == '-') {
            const CLI::Option* option = tool.get_option_no_throw(word);
            if (option != nullptr && option->get_items_expected_min() > 0) ++i;  // its value
            continue;
        }
        return i;
    }
    return args.size();
}

bool isCommand(const CLI::App& tool, const std::string& word) {
    try {
        return tool.get_subcommand(word) != nullptr;
    } catch (const CLI::OptionNotFound&) {
        return false;
    }
}

}  // namespace

// Parsing the command only copies run into chosen; nothing is executed yet. This lets parse()
// finish the options, such as the default port, before the command sees them. The callback keeps a
// reference to chosen, which must outlive its use.
CLI::App* addCommand(CLI::App& tool, CommandRun& chosen, const std::string& name, const std::string& summary,
                     CommandRun run) {
    CLI::App* command = quarn::tools::withToolStyle(tool.add_subcommand(name, summary));
    command->group(kToolCommandsGroup);
    command->callback([&chosen, run = std::move(run)] { chosen = run; });
    return command;
}

// The option's name serves only the message, so any option that takes a port can share this check.
// Both ends of the range are accepted.
int comPortNumber(const std::string& option, const std::string& word) {
    ParseError error;
    const std::optional<std::int32_t> port = parseInt(word, error);
    if (!port || *port < 0 || *port > kHighestPort)
        refuseValue(option + " takes a COM port number from 0 to " + std::to_string(kHighestPort) + ", not '" + word +
                    "'");
    return *port;
}

CommandLine::CommandLine(const std::vector<AddCommand>& toolCommands)
    : tool_(std::make_unique<CLI::App>(kToolDescription, kToolName)) {
    CLI::App& tool = *tool_;
    quarn::tools::useToolStyle(tool);
    // The tool's options also stand after the command, among its words.
    tool.fallthrough();
    tool.require_subcommand(0, 1);
    addToolOptions(tool, options_);
    addHelpCommand(tool, chosen_);
    for (AddCommand add : toolCommands) add(tool, chosen_);
    tool.footer(kToolFooter);
}

CommandLine::~CommandLine() = default;

// CLI11 checks each new subcommand's names against all before it, so the
// 37 export commands cost most of a start-up: a line that names a tool
// command (or only --version) gets none of them, a line that names an
// export gets that one, written in kebab case as the parser knows it, and
// any other line (help, a word that is no command) gets them all.
std::vector<std::string> CommandLine::withExportCommandsNeeded(std::vector<std::string> args) {
    const std::size_t at = commandWordAt(*tool_, args);
    if (at < args.size()) {
        if (const ExportEntry* entry = findExport(args[at])) {
            args[at] = kebabName(entry->name);
            addExportCommand(*tool_, chosen_, arguments_, *entry);
            return args;
        }
        if (args[at] != "help" && isCommand(*tool_, args[at])) return args;
    } else if (std::find(args.begin(), args.end(), "--help") == args.end() &&
               std::find(args.begin(), args.end(), "-h") == args.end()) {
        return args;
    }
    addExportCommands(*tool_, chosen_, arguments_);
    return args;
}

std::optional<int> CommandLine::parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (const std::optional<int> ended = quarn::tools::parseCommandLine(*tool_, withExportCommandsNeeded(args), out,
                                                                        err))
        return ended;
    if (!chosen_) {
        err << "quarnctl: no command given\n(quarnctl --help lists the commands)\n";
        return kExitUsage;
    }
    if (!options_.device.empty() && !options_.port) options_.port = 1;
    return std::nullopt;
}

int CommandLine::run(std::ostream& out, std::ostream& err) const { return chosen_(options_, out, err); }

// Gives the registered name, not the spelling typed, and an empty string when no command was
// parsed.
std::string CommandLine::command() const {
    const std::vector<CLI::App*> given = tool_->get_subcommands();
    return given.empty() ? std::string() : given.front()->get_name();
}

}  // namespace quarnctl
