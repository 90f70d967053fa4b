// render --script-log: the ActionScript 3 errors of the rendered movies, one line each, so that
// a user can see why a movie's stage stayed blank (uncaught errors, refused byte code,
// definitions the player lacks, scripts stopped by a limit).
#pragma once

#include <fstream>
#include <mutex>
#include <ostream>
#include <string>

namespace lumigrab::player {
class Playback;
}

namespace lumigrab::cli {

// One script error split for the log: `kind` is the error's class (TypeError, VerifyError...),
// "uncaught" for a thrown value that is not an Error, or "stopped" for a script ended by a limit
// of the player (steps, call depth, memory).
struct ScriptErrorLine {
    std::string kind;
    std::string message;
};
ScriptErrorLine splitScriptError(const std::string& error);

class ScriptLog {
public:
    // `path` "-" writes to `fallback` (stderr). Throws UsageError when the file cannot be made.
    ScriptLog(const std::string& path, std::ostream& fallback);

    // Writes the errors the playback's scripts recorded since the last call for this movie,
    // each as MOVIE<TAB>TICK<TAB>KIND<TAB>MESSAGE, TICK counted from 1 as --ticks counts.
    // `written` is how many of them were written before; it is updated.
    void write(const std::string& movie, const player::Playback& playback, std::size_t& written);

private:
    std::ofstream file_;
    std::ostream* out_;
    std::mutex mutex_;
};

}  // namespace lumigrab::cli
