// A lumigrab-cli command: its name, help text and what it does.
#pragma once

#include "command_line.h"

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace lumigrab::cli {

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;  // progress bars only go to a terminal
};

struct Command {
    std::string name;
    std::string summary;  // one line for the command list
    std::string help;     // the full --help text, usage line first
    std::vector<OptionDef> options;
    // Returns an exit status; throws UsageError for a wrong command line.
    std::function<int(const Arguments&, Console&)> run;
};

Command infoCommand();
std::vector<Command> kalvexCommands();
std::vector<Command> extractionCommands();
Command renderCommand();
Command videoCommand();
Command contactSheetCommand();
Command thumbnailCommand();

// Runs lumigrab-cli with `args` (without the program name); returns the exit status.
int runCli(std::span<const std::string> args, Console& console);

}  // namespace lumigrab::cli
