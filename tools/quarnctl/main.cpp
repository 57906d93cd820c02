// quarnctl: every export of QuarnDll from a shell, and the demonstration.
#include <iostream>

#include "QuarnDll.h"
#include "console/console.h"
#include "trace/decode.h"
#include "demo/demo.h"
#include "doctor/doctor.h"
#include "cli/exports_table.h"
#include "cli/help.h"
#include "issue.h"
#include "cli/options.h"
#include "ports.h"
#include "run.h"

using namespace quarnctl;

namespace {

// The tool's own commands, beside the exports: each with its help and its run.
struct ToolCommand {
    const char* name;
    void (*printHelp)(std::ostream& out);
    int (*run)(const Options& options, std::ostream& out, std::ostream& err);
};

constexpr ToolCommand kToolCommands[] = {
    {"demo", printDemoHelp, runDemo},
    {"console", printConsoleHelp, runConsole},
    {"doctor", printDoctorHelp, runDoctor},
    {"decode", printDecodeHelp, runDecode},
    {"issue", printIssueHelp, runIssue},
    {"ports", printPortsHelp, runPorts},
};

const ToolCommand* findToolCommand(const std::string& name) {
    for (const ToolCommand& command : kToolCommands)
        if (name == command.name) return &command;
    return nullptr;
}

int noCommand(const std::string& name) {
    std::cerr << "quarnctl: no command '" << name << "'\n(quarnctl --help lists the commands)\n";
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::cerr << "quarnctl: " << error << "\n(quarnctl --help lists the options and commands)\n";
        return kExitUsage;
    }
    if (options.version) {
        std::cout << "quarnctl " << QUARN_VERSION_STRING << "\n";
        return kExitSuccess;
    }
    if (options.command.empty()) {
        printUsage(options.help ? std::cout : std::cerr);
        return options.help ? kExitSuccess : kExitUsage;
    }
    if (options.help) {  // "quarnctl --help COMMAND" asks for that command's help
        options.words.insert(options.words.begin(), options.command);
        options.command = "help";
    }
    if (options.command == "help") {
        if (options.words.empty()) {
            printUsage(std::cout);
            return kExitSuccess;
        }
        if (const ToolCommand* command = findToolCommand(options.words[0])) {
            command->printHelp(std::cout);
            return kExitSuccess;
        }
        const ExportEntry* entry = findExport(options.words[0]);
        if (!entry) return noCommand(options.words[0]);
        printCommandHelp(std::cout, *entry);
        return kExitSuccess;
    }
    if (const ToolCommand* command = findToolCommand(options.command))
        return command->run(options, std::cout, std::cerr);
    const ExportEntry* entry = findExport(options.command);
    if (!entry) return noCommand(options.command);
    return runExport(options, *entry, std::cout, std::cerr);
}
