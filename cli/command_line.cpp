/*
 * Turns a command's words into Arguments. A CLI11 app is built from the OptionDefs, given options
 * land in values under their long name (flags as empty strings) and other words in operands.
 * intOption and doubleOption then read a value, falling back when it is absent and throwing
 * UsageError when it is malformed or out of range.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <sstream>

namespace lumigrab::cli {

// nullopt means not given; a given flag yields an empty string.
std::optional<std::string> Arguments::value(const std::string& name) const
{
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

Arguments parseArguments(std::span<const std::string> args, std::span<const OptionDef> options)
{
    Arguments a;
    CLI::App app;
    // The commands print their own help texts.
    app.set_help_flag();
    app.add_flag("-h,--help", a.help);
    std::vector<std::pair<const OptionDef*, CLI::Option*>> added;
    for (const auto& o : options) {
        // shortName 'o' with name "out" gives "-o,--out"; '\0' gives just "--out".
        const std::string names = (o.shortName != '\0' ? std::string("-") + o.shortName + "," : "") + "--" + o.name;
        // A repeated option keeps its last value (--size 2 --size 3 gives 3); flags refuse
        // --flag=value.
        CLI::Option* option = o.takesValue
                                  ? app.add_option(names)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                                  : app.add_flag(names)->disable_flag_override();
        added.emplace_back(&o, option);
    }
    // Collects every positional word in order.
    app.add_option("operands", a.operands);
    // CLI11 takes its arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Rethrown as UsageError so runCli prints the command's help.
        throw UsageError(e.what());
    }
    for (const auto& [def, option] : added) {
        // Options not given stay out of values, so value() returns nullopt and callers use their
        // fallback.
        if (option->count() == 0) continue;
        a.values[def->name] = def->takesValue ? option->results().back() : std::string();
    }
    return a;
}

int intOption(const Arguments& a, const std::string& name, int fallback, int min, int max)
{
    const auto text = a.value(name);
    if (!text) return fallback;
    int v = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    // The whole text must parse ("12px" fails; so do a leading '+' or space), and min and max are
    // both allowed; a number beyond int's range sets ec.
    if (ec != std::errc() || end != text->data() + text->size() || v < min || v > max) {
        throw UsageError("--" + name + " wants a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not \"" + *text + "\"");
    }
    return v;
}

double doubleOption(const Arguments& a, const std::string& name, double fallback, double min, double max)
{
    const auto text = a.value(name);
    if (!text) return fallback;
    double v = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    // from_chars accepts "inf" and "nan", hence isfinite.
    if (ec != std::errc() || end != text->data() + text->size() || !std::isfinite(v) || v < min || v > max) {
        std::ostringstream message;
        // Stream output shows min and max with six significant digits.
        message << "--" << name << " wants a number from " << min << " to " << max << ", not \"" << *text << "\"";
        throw UsageError(message.str());
    }
    return v;
}

}  // namespace lumigrab::cli
