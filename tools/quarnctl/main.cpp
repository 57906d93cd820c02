// quarnctl: every export of QuarnDll from a shell, and the demonstration.
#include <iostream>

#include "QuarnDll.h"
#include "console.h"
#include "decode.h"
#include "demo.h"
#include "doctor.h"
#include "exports_table.h"
#include "help.h"
#include "options.h"
#include "run.h"

using namespace quarnctl;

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
        if (options.words[0] == "demo") {
            printDemoHelp(std::cout);
            return kExitSuccess;
        }
        if (options.words[0] == "console") {
            printConsoleHelp(std::cout);
            return kExitSuccess;
        }
        if (options.words[0] == "doctor") {
            printDoctorHelp(std::cout);
            return kExitSuccess;
        }
        if (options.words[0] == "decode") {
            printDecodeHelp(std::cout);
            return kExitSuccess;
        }
        const ExportEntry* entry = findExport(options.words[0]);
        if (!entry) {
            std::cerr << "quarnctl: no command '" << options.words[0] << "'\n(quarnctl --help lists the commands)\n";
            return kExitUsage;
        }
        printCommandHelp(std::cout, *entry);
        return kExitSuccess;
    }
    if (options.command == "demo") return runDemo(options, std::cout, std::cerr);
    if (options.command == "console") return runConsole(options, std::cout, std::cerr);
    if (options.command == "doctor") return runDoctor(options, std::cout, std::cerr);
    if (options.command == "decode") return runDecode(options, std::cout, std::cerr);
    const ExportEntry* entry = findExport(options.command);
    if (!entry) {
        std::cerr << "quarnctl: no command '" << options.command << "'\n(quarnctl --help lists the commands)\n";
        return kExitUsage;
    }
    return runExport(options, *entry, std::cout, std::cerr);
}
