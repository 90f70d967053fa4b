#include "command.h"

#include <algorithm>

namespace lumigrab::cli {
namespace {

std::vector<Command> allCommands()
{
    std::vector<Command> commands{infoCommand()};
    for (auto& c : kalvexCommands()) commands.push_back(std::move(c));
    for (auto& c : extractionCommands()) commands.push_back(std::move(c));
    commands.push_back(renderCommand());
    commands.push_back(contactSheetCommand());
    return commands;
}

std::string overview(const std::vector<Command>& commands)
{
    std::string text =
        "usage: lumigrab-cli COMMAND [ARGS...]\n"
        "       lumigrab-cli COMMAND --help\n"
        "\n"
        "Works on Flash movies (SWF files) from the command line.\n"
        "\n"
        "commands:\n";
    for (const auto& c : commands) {
        text += "  " + c.name + std::string(15 - std::min<std::size_t>(c.name.size(), 14), ' ') + c.summary + "\n";
    }
    text += "\nexit status: 0 success, 1 the work failed (message on stderr), 2 wrong command line\n";
    return text;
}

}  // namespace

int runCli(std::span<const std::string> args, Console& io)
{
    const auto commands = allCommands();
    if (args.empty()) {
        io.err << overview(commands);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        io.out << overview(commands);
        return kExitOk;
    }
    const auto command = std::ranges::find(commands, args[0], &Command::name);
    if (command == commands.end()) {
        io.err << "lumigrab-cli: unknown command " << args[0] << "\n\n" << overview(commands);
        return kExitUsage;
    }
    try {
        const Arguments a = parseArguments(args.subspan(1), command->options);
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
