/*
 * Gathers image outcomes from worker threads under one mutex. Each written path, or each JSON
 * line, goes to stdout, and the stderr bar advances once per finished movie. finish prints the
 * summary and chooses the exit status. Failures are sorted by the constructor's movie order and
 * then by frame, so the list does not depend on which worker ended first.
 */
#include "render_report.h"

#include "json_line.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace lumigrab::cli {

// The bar draws only when stderr is a terminal and JSON output is off.
RenderReport::RenderReport(Console& io, std::vector<std::string> movies, bool json, bool failFast, bool perFrame)
    : io_(io), movies_(std::move(movies)), json_(json), failFast_(failFast), perFrame_(perFrame), bar_(io.err, movies_.size(), io.errIsTerminal && !json)
{
}

bool RenderReport::image(const FrameOutcome& o)
{
    const std::lock_guard lock(mutex_);
    if (o.warning) {
        // Clearing the bar first keeps the warning off the bar's line. The next step redraws the
        // bar.
        bar_.clear();
        io_.err << "lumigrab-cli: warning: " << o.movie << ": " << *o.warning << '\n' << std::flush;
    }
    if (json_) {
        JsonObject line;
        line["path"] = o.movie;
        line["frame"] = orNull(o.frame);
        line["output"] = o.output ? JsonObject(o.output->string()) : JsonObject(nullptr);
        line["milliseconds"] = o.milliseconds;
        line["skipped"] = o.skipped;
        line["error"] = orNull(o.error);
        io_.out << jsonLine(line) << '\n' << std::flush;
    } else if (!o.error && !o.skipped && o.output && *o.output != "-") {  // "-": the image went to stdout
        bar_.clear();
        io_.out << o.output->string() << '\n' << std::flush;
    }
    if (o.skipped) ++skipped_;
    if (o.error) {
        failures_.push_back({o.movie, o.frame, *o.error});
        // failedMovies_ holds each movie once, however many of its frames failed.
        if (std::ranges::find(failedMovies_, o.movie) == failedMovies_.end()) failedMovies_.push_back(o.movie);
    } else if (!o.skipped) {
        ++written_;
    }
    // Under --fail-fast, the first failure makes this and every later call return false.
    return !(failFast_ && !failures_.empty());
}

void RenderReport::movieDone(const std::string& movie)
{
    const std::lock_guard lock(mutex_);
    ++moviesDone_;
    bar_.step(movie);
}

bool RenderReport::stopped() const
{
    const std::lock_guard lock(mutex_);
    return failFast_ && !failures_.empty();
}

int RenderReport::finish(double seconds)
{
    const std::lock_guard lock(mutex_);
    bar_.clear();
    const std::size_t total = movies_.size();
    // place is the movie's index in the constructor's list.
    const auto place = [&](const Failure& f) { return std::ranges::find(movies_, f.movie) - movies_.begin(); };
    std::ranges::stable_sort(failures_, [&](const Failure& x, const Failure& y) {
        // A failure without a frame sorts as frame -1, so a whole-movie failure comes before that
        // movie's frame failures.
        return place(x) != place(y) ? place(x) < place(y) : x.frame.value_or(-1) < y.frame.value_or(-1);
    });
    std::ostringstream s;
    // Movies rendered are those finished without any failure. With 5 done and 2 failed, it prints
    // "rendered 3 of 5".
    s << "rendered " << moviesDone_ - failedMovies_.size() << " of " << total << (total == 1 ? " movie" : " movies")
      << " in " << std::fixed << std::setprecision(2) << seconds << " s";
    // The image count is shown only when it differs from the movie count, as with --frames, or
    // when images were skipped.
    if (written_ != moviesDone_ - failedMovies_.size() || skipped_ > 0) s << ", " << written_ << " images written";
    if (skipped_ > 0) s << ", " << skipped_ << " existing skipped";
    // moviesDone_ falls short of the total only when workers skipped movies after a --fail-fast
    // stop.
    if (moviesDone_ < total) s << "; stopped at the first failure, " << total - moviesDone_ << " not started";
    if (!failures_.empty()) s << "; " << failedMovies_.size() << " failed:";
    s << '\n';
    for (const auto& f : failures_) {
        s << "  " << f.movie;
        if (f.frame && perFrame_) s << " frame " << *f.frame;
        s << ": " << f.reason << '\n';
    }
    io_.err << s.str();
    return failures_.empty() ? kExitOk : kExitFailed;
}

}  // namespace lumigrab::cli
