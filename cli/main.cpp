/*
 * Passes the arguments after the program name to runCli and turns an escaping exception into a
 * prefixed stderr line with the failure status, flushing stdout first.
 */
#include "command.h"

#include <unistd.h>

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    lumigrab::cli::Console io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
    try {
        const int status = lumigrab::cli::runCli(args, io);
        std::cout.flush();
        return status;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "lumigrab-cli: " << e.what() << '\n';
        return lumigrab::cli::kExitFailed;
    }
}
