#include "cli/export_commands.h"

#include "cli/help.h"
#include "command_line/parse_command_line.h"
#include "core/run_export.h"
#include "exports/arguments.h"

namespace quarnctl {

void addExportCommand(CLI::App& tool, CommandRun& chosen, std::vector<Value>& arguments, const ExportEntry& entry) {
    CLI::App* command = addCommand(tool, chosen, kebabName(entry.name), entry.summary,
                                   [&entry, &arguments](const Options& options, std::ostream& out, std::ostream& err) {
                                       return runExport(options, entry, arguments, out, err);
                                   });
    command->group(kExportsGroup)->ignore_case()->ignore_underscore()->alias(entry.name);
    command->footer(exportNotes(entry));
    command->preparse_callback([&entry, &arguments](std::size_t) { arguments.assign(entry.args.size(), Value{}); });
    for (std::size_t i = 0; i < entry.args.size(); ++i) {
        const ArgEntry& arg = entry.args[i];
        command
            ->add_option_function<std::string>(
                arg.name,
                [&arg, &arguments, i](const std::string& word) {
                    std::string error;
                    if (!parseArgument(arg, word, arguments[i], error)) quarn::tools::refuseValue(error);
                },
                arg.help)
            ->required()
            ->type_name(kindName(arg.kind));
    }
}

void addExportCommands(CLI::App& tool, CommandRun& chosen, std::vector<Value>& arguments) {
    for (const ExportEntry& entry : exportTable()) addExportCommand(tool, chosen, arguments, entry);
}

}  // namespace quarnctl
