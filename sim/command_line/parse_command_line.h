// The tools' command lines through CLI11, parsed and answered alike: help
// and the version go to standard output and end the run with 0; a usage
// error is told as "program: message" and ends it with 2, before anything
// is opened or sent.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_line/usage_error.h"

namespace quarn::tools {

constexpr const char* kOptionsGroup = "options";

// The tools' help: "usage: program [options] command arguments" first (the
// program's options may stand anywhere, so they are summed up after its
// name), then the description, the arguments, the options, the commands and
// the footer, under lower-case headings.
class ToolFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string name) const override {
        const CLI::App* root = app;
        while (root->get_parent() != nullptr) root = root->get_parent();
        std::string line = "usage: " + root->get_name() + " [options]";
        if (app == root) {
            if (!app->get_subcommands({}).empty()) line += " COMMAND [ARGUMENTS]...";
            return line + "\n";
        }
        line += name.substr(root->get_name().size());
        for (const CLI::Option* option :
             app->get_options([app](const CLI::Option* o) { return o->nonpositional() && o != app->get_help_ptr(); })) {
            std::string usage = option->get_name();
            if (!option->get_type_name().empty()) usage += " " + option->get_type_name();
            line += option->get_required() ? " " + usage : " [" + usage + "]";
        }
        for (const CLI::Option* option : app->get_options([](const CLI::Option* o) { return o->get_positional(); }))
            line += " " + make_option_usage(option);
        return line + "\n";
    }

    // A command by its name alone: its other names are for typing, not listing.
    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_name(), sub->get_description(), column_width_);
        return out.str();
    }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        return make_usage(app, name) + "\n" + make_description(app) + make_positionals(app) + make_groups(app, mode) +
               make_subcommands(app, mode) + "\n" + make_footer(app);
    }
};

// Gives `app` the tools' help. Called before subcommands are added: each
// takes its parent's look when it is added.
inline void useToolStyle(CLI::App& app) {
    auto formatter = std::make_shared<ToolFormatter>();
    formatter->label("Positionals", "arguments");
    formatter->label("REQUIRED", "");
    formatter->column_width(30);
    app.formatter(formatter);
    app.option_defaults()->group(kOptionsGroup);
    app.set_help_flag("-h,--help", "print this help and stop");
}

// A subcommand's help flag, which CLI11 makes before the subcommand takes
// its parent's option defaults, under the same heading as its options.
inline CLI::App* withToolStyle(CLI::App* subcommand) {
    subcommand->get_help_ptr()->group(kOptionsGroup);
    return subcommand;
}

// Parses `args` (without the program's name). Returns the exit status when
// the command line itself ends the run, or nothing when the program goes on.
inline std::optional<int> parseCommandLine(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
                                           std::ostream& err) {
    try {
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        err << app.get_name() << ": " << e.what() << "\n(" << app.get_name() << " --help tells what it takes)\n";
        return kExitUsageError;
    }
    return std::nullopt;
}

// Ends the parse with a usage error that says `message`: for a value that
// an option or argument does not take.
[[noreturn]] inline void refuseValue(const std::string& message) { throw CLI::ValidationError(message); }

}  // namespace quarn::tools
