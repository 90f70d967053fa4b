#include "command_line.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace lumigrab::cli {
namespace {

const OptionDef* findLong(std::span<const OptionDef> options, std::string_view name)
{
    for (const auto& o : options) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

const OptionDef* findShort(std::span<const OptionDef> options, char name)
{
    for (const auto& o : options) {
        if (o.shortName != '\0' && o.shortName == name) return &o;
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> Arguments::value(const std::string& name) const
{
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

Arguments parseArguments(std::span<const std::string> args, std::span<const OptionDef> options)
{
    Arguments a;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (operandsOnly || arg == "-" || arg.empty() || arg[0] != '-') {
            a.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            operandsOnly = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            a.help = true;
            continue;
        }

        const OptionDef* option = nullptr;
        std::optional<std::string> inlineValue;
        if (arg.starts_with("--")) {
            const auto eq = arg.find('=');
            const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            if (eq != std::string::npos) inlineValue = arg.substr(eq + 1);
            option = findLong(options, name);
        } else if (arg.size() >= 2) {
            option = findShort(options, arg[1]);
            if (option != nullptr && arg.size() > 2) inlineValue = arg.substr(2);
        }
        if (option == nullptr) throw UsageError("unknown option " + arg);

        if (!option->takesValue) {
            if (inlineValue) throw UsageError("--" + option->name + " takes no value");
            a.values[option->name] = "";
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) throw UsageError("--" + option->name + " needs a value");
            inlineValue = args[++i];
        }
        a.values[option->name] = *inlineValue;
    }
    return a;
}

int intOption(const Arguments& a, const std::string& name, int fallback, int min, int max)
{
    const auto text = a.value(name);
    if (!text) return fallback;
    int v = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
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
    if (ec != std::errc() || end != text->data() + text->size() || !std::isfinite(v) || v < min || v > max) {
        std::ostringstream message;
        message << "--" << name << " wants a number from " << min << " to " << max << ", not \"" << *text << "\"";
        throw UsageError(message.str());
    }
    return v;
}

}  // namespace lumigrab::cli
