// Runs lumigrab-cli in the test's own process and keeps what it printed.
#pragma once

#include "command.h"

#include <sstream>
#include <string>
#include <vector>

namespace lumigrab::cli {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline CliRun runCliWith(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    Console io{out, err, false};
    CliRun run;
    run.status = runCli(args, io);
    run.out = out.str();
    run.err = err.str();
    return run;
}

}  // namespace lumigrab::cli
