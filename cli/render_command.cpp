#include "command.h"
#include "image_file_name.h"
#include "output_folder.h"
#include "parallel_for.h"
#include "progress_bar.h"
#include "render_movie.h"
#include "render_options.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

namespace lumigrab::cli {
namespace {

namespace fs = std::filesystem;

struct Job {
    std::string movie;
    fs::path output;
    std::optional<std::string> error;  // set before rendering when the job cannot run
};

std::vector<Job> planJobs(const RenderOptions& o)
{
    std::vector<Job> jobs;
    std::map<fs::path, std::string> taken;
    for (const auto& movie : o.movies) {
        Job job{movie, {}, std::nullopt};
        job.output = o.outFile ? fs::path(*o.outFile)
                               : fs::path(o.outDir) / makeImageFileName(fileNameOf(movie), extensionOf(o.format));
        // Two movies whose names agree up to their first "." would overwrite each other's image.
        const auto [it, fresh] = taken.emplace(job.output.lexically_normal(), movie);
        if (!fresh) job.error = "its image " + job.output.string() + " would overwrite that of " + it->second;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Largest movies first, so that no worker is left with a big one at the end.
std::vector<std::size_t> largestFirst(const std::vector<Job>& jobs)
{
    std::vector<std::uintmax_t> sizes;
    for (const auto& job : jobs) {
        std::error_code ec;
        const auto size = fs::file_size(job.movie, ec);
        sizes.push_back(ec ? 0 : size);
    }
    std::vector<std::size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

int runRender(const Arguments& a, Console& io)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const RenderOptions options = parseRenderOptions(a, cores);
    if (!options.outFile) {
        std::error_code ec;
        if (!fs::is_directory(options.outDir, ec)) {
            io.err << "lumigrab-cli: output folder " << options.outDir << " does not exist\n";
            return kExitFailed;
        }
    }

    const auto start = std::chrono::steady_clock::now();
    std::vector<Job> jobs = planJobs(options);
    const std::vector<std::size_t> order = largestFirst(jobs);
    std::vector<std::optional<std::string>> errors(jobs.size());
    ProgressBar bar(io.err, jobs.size(), io.errIsTerminal);
    std::mutex report;

    parallelFor(order, options.jobs, [&](std::size_t i) {
        const Job& job = jobs[i];
        const RenderOutcome outcome =
            job.error ? RenderOutcome{job.error, 0} : renderMovie(job.movie, job.output, options);
        const std::lock_guard lock(report);
        errors[i] = outcome.error;
        if (!outcome.error) {
            bar.clear();
            io.out << job.output.string() << '\n' << std::flush;
        }
        bar.step(job.movie);
    });
    bar.clear();

    const auto failed = static_cast<std::size_t>(std::ranges::count_if(errors, [](const auto& e) { return e.has_value(); }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    io.err << "rendered " << jobs.size() - failed << " of " << jobs.size() << (jobs.size() == 1 ? " movie" : " movies")
           << " in " << std::fixed << std::setprecision(2) << seconds << " s";
    io.err << (failed == 0 ? "\n" : "; " + std::to_string(failed) + " failed:\n");
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (errors[i]) io.err << "  " << jobs[i].movie << ": " << *errors[i] << '\n';
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

Command renderCommand()
{
    return {
        "render",
        "render a frame of movies to image files",
        "usage: lumigrab-cli render MOVIE... [--frame N] [--width W --height H] [--zoom Z]\n"
        "           [--format bmp|jpg|gif|png] [--quality Q] [--background RRGGBB|movie]\n"
        "           [--transparent] [--out DIR | -o FILE] [--jobs N]\n"
        "\n"
        "Renders frame N (from 0; default 0) of each movie and writes it into DIR (default: the\n"
        "current folder) under the movie's name cut at its first \".\" with the format's\n"
        "extension, or to FILE for a single movie. Prints each file written; ends with a summary\n"
        "on stderr that lists every movie that failed, with the reason (exit status 1).\n"
        "\n"
        "  --width, --height  image size before the zoom (default: the movie's stage; with only\n"
        "                     one of them the other keeps the stage's proportions)\n"
        "  --zoom Z           scale factor applied to the size (default 1)\n"
        "  --format F         default: the extension of FILE, else png\n"
        "  --quality Q        JPEG quality 1-100 (default 90)\n"
        "  --background C     RRGGBB, or \"movie\" for the movie's own colour (default)\n"
        "  --transparent      transparent background (png only)\n"
        "  --jobs N           movies rendered at once (default: the number of cores)\n",
        kRenderOptionSpecs,
        runRender,
    };
}

}  // namespace lumigrab::cli
