// What a render run tells: the images written (a list, or JSON lines for programs), a
// progress bar on a terminal, and a closing summary with every failure.
#pragma once

#include "command.h"
#include "progress_bar.h"
#include "render_movie.h"

#include <mutex>
#include <string>
#include <vector>

namespace lumigrab::cli {

class RenderReport {
public:
    // `perFrame`: failures name their frame (--frames).
    // `movies` in the order the failures are to be listed.
    RenderReport(Console& io, std::vector<std::string> movies, bool json, bool failFast, bool perFrame);

    // Thread-safe. False once the run is to stop (--fail-fast after a failure).
    bool image(const FrameOutcome& outcome);
    void movieDone(const std::string& movie);
    bool stopped() const;

    // Writes the summary on stderr; returns the exit status.
    int finish(double seconds);

private:
    struct Failure {
        std::string movie;
        std::optional<int> frame;
        std::string reason;
    };

    Console& io_;
    const std::vector<std::string> movies_;
    const bool json_;
    const bool failFast_;
    const bool perFrame_;
    mutable std::mutex mutex_;
    ProgressBar bar_;
    std::size_t moviesDone_ = 0;
    std::size_t written_ = 0;
    std::size_t skipped_ = 0;
    std::vector<Failure> failures_;
    std::vector<std::string> failedMovies_;
};

}  // namespace lumigrab::cli
