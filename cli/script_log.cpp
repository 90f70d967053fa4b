/*
 * Writes the ActionScript 3 errors of rendered movies to a file or to a fallback stream, one
 * tab-separated line per error. Worker threads share the stream under a mutex. Each caller keeps a
 * counter per movie that write advances, so repeated calls after each seek write only the new
 * errors.
 */
#include "script_log.h"

#include "command_line.h"

#include "player/avm2/movie_scripts.h"
#include "player/playback.h"

#include <algorithm>
#include <cctype>

namespace lumigrab::cli {

// Examples: "uncaught TypeError: x is null" gives TypeError and "x is null"; "uncaught 42" gives
// uncaught and "42"; text without "uncaught " gives stopped. Text before "uncaught " stays at the
// front of the message. The length test turns down a bare "Error".
ScriptErrorLine splitScriptError(const std::string& error)
{
    // The machine says "uncaught " and the thrown value as a string; an Error gives "Class: text".
    constexpr std::string_view uncaught = "uncaught ";
    const auto at = error.find(uncaught);
    if (at == std::string::npos) return {"stopped", error};
    const std::string prefix = error.substr(0, at);
    const std::string thrown = error.substr(at + uncaught.size());
    const auto colon = thrown.find(": ");
    const std::string name = thrown.substr(0, colon);
    const bool isClass = colon != std::string::npos && name.size() > 5 && name.ends_with("Error") &&
                         std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
    if (!isClass) return {"uncaught", prefix + thrown};
    return {name, prefix + thrown.substr(colon + 2)};
}

ScriptLog::ScriptLog(const std::string& path, std::ostream& fallback) : out_(&fallback)
{
    // "-" keeps the fallback stream and opens no file.
    if (path == "-") return;
    file_.open(path, std::ios::out | std::ios::trunc);
    if (!file_) throw UsageError("--script-log cannot write " + path);
    out_ = &file_;
}

void ScriptLog::write(const std::string& movie, const player::Playback& playback, std::size_t& written)
{
    const auto* scripts = playback.actionScript3();
    if (scripts == nullptr) return;
    const auto& errors = scripts->errors();
    const auto& ticks = scripts->errorTicks();
    const std::lock_guard lock(mutex_);
    for (; written < errors.size(); ++written) {
        auto [kind, message] = splitScriptError(errors[written]);
        // One error, one line, four fields.
        std::ranges::replace_if(message, [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
        *out_ << movie << '\t' << ticks[written] + 1 << '\t' << kind << '\t' << message << '\n';
    }
    out_->flush();
}

}  // namespace lumigrab::cli
