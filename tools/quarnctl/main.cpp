// quarnctl: every export of QuarnDll from a shell, and the demonstration.
#include <iostream>

#include "cli/command_line.h"
#include "console/console.h"
#include "console/console_queue.h"
#include "demo/demo.h"
#include "doctor/doctor.h"
#include "commands/issue_command.h"
#include "ports/ports.h"
#include "commands/queue_command.h"
#include "commands/decode_command.h"

using namespace quarnctl;

namespace {

// The console, with the card queue's page for --queue.
void addConsoleWithQueue(CLI::App& tool, CommandRun& chosen) { addConsoleCommand(tool, chosen, queuePages); }

}  // namespace

int main(int argc, char** argv) {
    // The tool's own commands, beside help and the exports.
    CommandLine commandLine({addDemoCommand, addConsoleWithQueue, addDoctorCommand, addDecodeCommand, addIssueCommand,
                             addQueueCommand, addPortsCommand});
    if (const auto ended = commandLine.parse(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr))
        return *ended;
    return commandLine.run(std::cout, std::cerr);
}
