// Splitting a command's arguments into options and operands.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumigrab::cli {

// Exit statuses of lumigrab-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The command line is wrong; what() says how.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionDef {
    std::string name;       // long name without "--"
    char shortName = '\0';  // '\0' for none
    bool takesValue = false;
};

struct Arguments {
    std::map<std::string, std::string> values;  // options given, "" for flags; the last one wins
    std::vector<std::string> operands;
    bool help = false;

    bool has(const std::string& name) const { return values.contains(name); }
    std::optional<std::string> value(const std::string& name) const;
};

// Accepts --name value, --name=value, -x value and "--" before operands that start with '-'.
// --help and -h set `help`. Throws UsageError.
Arguments parseArguments(std::span<const std::string> args, std::span<const OptionDef> options);

// Whole numbers and decimals in option values. Throw UsageError naming the option.
int intOption(const Arguments& a, const std::string& name, int fallback, int min, int max);
double doubleOption(const Arguments& a, const std::string& name, double fallback, double min, double max);

}  // namespace lumigrab::cli
