/*
 * Runs lumigrab-cli: program-level options are parsed first, the first remaining word picks a
 * command from the list, and the words after it go to parseArguments with that command's options
 * before its run is called. Help and version go to out with kExitOk. A wrong command line or a
 * UsageError goes to err with the overview or the command's help and kExitUsage. Any other status
 * comes from the command itself.
 */
#include "command.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace lumigrab::cli {
namespace {

std::vector<Command> allCommands()
{
    // This order is the order of the overview's command list.
    std::vector<Command> commands{infoCommand()};
    for (auto& c : kalvexCommands()) commands.push_back(std::move(c));
    for (auto& c : extractionCommands()) commands.push_back(std::move(c));
    commands.push_back(renderCommand());
    commands.push_back(videoCommand());
    commands.push_back(contactSheetCommand());
    commands.push_back(thumbnailCommand());
    return commands;
}

std::string overview(const std::vector<Command>& commands)
{
    std::string text =
        "usage: lumigrab-cli COMMAND [ARGS...]\n"
        "       lumigrab-cli COMMAND --help\n"
        "       lumigrab-cli --version\n"
        "\n"
        "Works on Flash movies (SWF files) from the command line.\n"
        "\n"
        "commands:\n";
    for (const auto& c : commands) {
        // Names are padded to 15 columns, with at least one space: "info" gets 11 spaces; any name
        // of 14 or more characters gets one.
        text += "  " + c.name + std::string(15 - std::min<std::size_t>(c.name.size(), 14), ' ') + c.summary + "\n";
    }
    text += "\nexit status: 0 success, 1 the work failed (message on stderr), 2 wrong command line\n";
    return text;
}

}  // namespace

int runCli(std::span<const std::string> args, Console& io)
{
    const auto commands = allCommands();
    // The program's own options come before the command; the command parses what follows it.
    CLI::App app;
    // Removes CLI11's built-in help so -h,--help can be a plain flag.
    app.set_help_flag();
    bool help = false;
    bool version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    // Parsing stops at the first positional word, and it and everything after go to remaining()
    // untouched.
    app.prefix_command();
    // CLI11's vector parse takes its words from the back.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        io.err << "lumigrab-cli: " << e.what() << "\n\n" << overview(commands);
        return kExitUsage;
    }
    if (version) {
        io.out << "lumigrab-cli " << LUMIGRAB_VERSION << '\n';
        return kExitOk;
    }
    const std::vector<std::string> rest = app.remaining();
    // The word "help" in the command's place lists the commands, whatever follows it.
    if (help || (!rest.empty() && rest[0] == "help")) {
        io.out << overview(commands);
        return kExitOk;
    }
    if (rest.empty()) {
        io.err << overview(commands);
        return kExitUsage;
    }
    // Names must match exactly, case included.
    const auto command = std::ranges::find(commands, rest[0], &Command::name);
    if (command == commands.end()) {
        io.err << "lumigrab-cli: unknown command " << rest[0] << "\n\n" << overview(commands);
        return kExitUsage;
    }
    try {
        // subspan(1) drops the command's own name.
        const Arguments a = parseArguments(std::span(rest).subspan(1), command->options);
        if (a.help) {
            io.out << command->help;
            return kExitOk;
        }
        return command->run(a, io);
    } catch (const UsageError& e) {
        io.err << "lumigrab-cli " << command->name << ": " << e.what() << "\n\n" << command->help;
        return kExitUsage;
    }
}

}  // namespace lumigrab::cli
