/*
 * Implements the render command. It parses the options, expands the operands into movie sources,
 * makes the output folder and plans one target per movie. It then renders the targets on parallel
 * workers, largest file first, and sends every image outcome to one shared RenderReport, which
 * prints progress and the closing summary. planTargets gives an error to any target whose images
 * would clash with an earlier one, so that renderMovie reports it instead of overwriting.
 * RenderReport and ScriptLog each take a mutex, so workers can share them.
 */
#include "command.h"
#include "image_file_name.h"
#include "output_folder.h"
#include "parallel_for.h"
#include "movie_sources.h"
#include "render_movie.h"
#include "render_options.h"
#include "render_report.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <numeric>
#include <thread>

namespace lumigrab::cli {
namespace {

namespace fs = std::filesystem;

// Builds one target per source, in source order, each in the output folder plus the source's
// subfolder. Every target gets a clash key: the -o file, or else the folder joined with the
// movie's base image name. lexically_normal makes spellings such as "out/./a" and "out/a" give the
// same key.
std::vector<MovieTarget> planTargets(const std::vector<MovieSource>& sources, const RenderOptions& o)
{
    std::vector<MovieTarget> targets;
    std::map<fs::path, std::string> taken;
    for (const auto& source : sources) {
        MovieTarget target{source.path, fs::path(o.outDir) / source.subfolder, std::nullopt, std::nullopt};
        // Only one source can get here with -o, because runRender has already rejected several.
        if (o.outFile) target.file = *o.outFile;
        // Movies whose names differ only in the case of ".swf", or a name with and without it
        // (clip and clip.swf), would overwrite each other's images.
        const fs::path key = target.file.value_or(target.folder / imageBaseName(fileNameOf(source.path))).lexically_normal();
        // emplace leaves an existing entry alone. The first movie to claim a key keeps it, and
        // it->second names that movie in a later one's error.
        const auto [it, fresh] = taken.emplace(key, source.path);
        if (!fresh) target.error = "its images would overwrite those of " + it->second;
        targets.push_back(std::move(target));
    }
    return targets;
}

// Largest movies first, so that no worker is left with a big one at the end.
std::vector<std::size_t> largestFirst(const std::vector<MovieTarget>& targets)
{
    // A movie whose size cannot be read counts as 0 bytes and so is sorted to the end.
    std::vector<std::uintmax_t> sizes;
    for (const auto& target : targets) {
        std::error_code ec;
        const auto size = fs::file_size(target.movie, ec);
        sizes.push_back(ec ? 0 : size);
    }
    std::vector<std::size_t> order(targets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort keeps movies of equal size in planning order. Sizes {5, 9, 5} give the order
    // {1, 0, 2}.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

int runRender(const Arguments& a, Console& io)
{
    // hardware_concurrency may return 0 when the count is unknown. max makes the --jobs default at
    // least 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const RenderOptions options = parseRenderOptions(a, cores);
    const std::vector<MovieSource> sources = expandMovieOperands(options.movies, options.recursive);
    // parseRenderOptions checks only the operand count. A folder operand can expand to several
    // movies or to none, so the check is repeated on the expanded list.
    if (options.outFile && sources.size() != 1) throw UsageError("-o FILE takes one movie; use --out DIR for several");
    if (!options.outFile) {
        std::error_code ec;
        fs::create_directories(options.outDir, ec);
        // Without an error code, a path that exists but is not a folder is reported as a file
        // being in the way.
        if (ec || !fs::is_directory(options.outDir, ec)) {
            io.err << "lumigrab-cli: cannot make the output folder " << options.outDir << ": "
                   << (ec ? ec.message() : "a file is in the way") << "\n";
            return kExitFailed;
        }
    }

    std::optional<ScriptLog> scriptLog;
    // The ScriptLog constructor throws UsageError when the file cannot be opened, and that happens
    // here, before any movie is rendered.
    if (options.scriptLog) scriptLog.emplace(*options.scriptLog, io.err);
    // The timer starts after the options are checked and the folder is made, so the summary's
    // seconds cover planning and rendering only.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<MovieTarget> targets = planTargets(sources, options);
    std::vector<std::string> movies;
    for (const auto& target : targets) movies.push_back(target.movie);
    // The report gets the movie paths in planning order. finish uses that order to list the
    // failures, whatever order the workers end in.
    RenderReport report(io, std::move(movies), options.progressJson, options.failFast, filePerImage(options));
    // Workers take indices in largest-first order. Under --fail-fast, each movie not yet begun
    // returns at stopped(), so movieDone is not called for it and finish counts it as not started.
    parallelFor(largestFirst(targets), options.jobs, [&](std::size_t i) {
        if (report.stopped()) return;
        renderMovie(targets[i], options, [&](const FrameOutcome& outcome) { return report.image(outcome); },
                    scriptLog ? &*scriptLog : nullptr);
        report.movieDone(targets[i].movie);
    });
    // The report's exit status, kExitOk or kExitFailed, becomes the command's result.
    return report.finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

// Returns the command's name, summary line, usage text, option table and handler.
Command renderCommand()
{
    return {
        "render",
        "render a frame of movies to image files",
        "usage: lumigrab-cli render MOVIE|FOLDER... [--frame N | --frames LIST | --ticks LIST]\n"
        "           [--width W --height H]\n"
        "           [--zoom Z] [--format bmp|jpg|gif|png] [--quality Q] [--background RRGGBB|movie]\n"
        "           [--transparent] [--edges smooth|crisp] [--out DIR | -o FILE] [--jobs N] [--recursive]\n"
        "           [--skip-existing] [--fail-fast | --keep-going] [--progress=json]\n"
        "           [--script-log FILE|-]\n"
        "\n"
        "Renders frame N (from 0; default 0) of each movie and writes it into DIR (default: the\n"
        "current folder, made with its parents when missing) under the movie's file name less\n"
        "its .swf extension, with the format's extension (intro v1.3.swf gives intro v1.3.png),\n"
        "or to FILE for a single movie. A FOLDER stands for the *.swf files in it; their images\n"
        "go into the same subfolders below DIR. Prints each file written; ends with a summary\n"
        "on stderr that lists every movie that failed, with the reason (exit status 1).\n"
        "Frame N is the stage after N + 1 ticks: the main timeline goes on to frame N whatever\n"
        "its scripts say, while sprites play, stop and move, and show what frame scripts set.\n"
        "\n"
        "  --frames LIST      several frames, such as 0-9,15,20- or all; an open range and all\n"
        "                     end at the movie's last frame. Files are named NAME_<frame> with\n"
        "                     the frame zero-padded to the width of the largest one\n"
        "  --ticks LIST       the stage after T ticks (from 1) of playback as a player plays\n"
        "                     the movie: scripts are in charge of the main timeline too (stop,\n"
        "                     play, gotoAndStop). A list such as 1,10,20-30 (up to 100000)\n"
        "                     gives NAME_<tick> files; one tick gives the movie's image\n"
        "  --width, --height  image size before the zoom (default: the movie's stage; with only\n"
        "                     one of them the other keeps the stage's proportions)\n"
        "  --zoom Z           scale factor applied to the size (default 1)\n"
        "  --format F         default: the extension of FILE, else png\n"
        "  --quality Q        JPEG quality 1-100 (default 90)\n"
        "  --background C     RRGGBB, or \"movie\" for the movie's own colour (default)\n"
        "  --transparent      transparent background (png only)\n"
        "  --edges E          smooth (anti-aliased, default) or crisp (a pixel is inked when its\n"
        "                     centre is inside, as in renderings without anti-aliasing)\n"
        "  --jobs N           movies rendered at once (default: the number of cores)\n"
        "  -r, --recursive    folders: also the movies in every folder below\n"
        "  --skip-existing    leave images that already exist alone\n"
        "  --fail-fast        stop at the first failure (default: --keep-going)\n"
        "  --progress=json    one JSON object per image on stdout: path, frame, output,\n"
        "                     milliseconds, skipped, error\n"
        "  --script-log FILE  write the ActionScript 3 errors of each movie to FILE (- for\n"
        "                     stderr), one a line: MOVIE, TICK (from 1), KIND and MESSAGE\n"
        "                     apart by tabs. KIND is the error's class (TypeError,\n"
        "                     ReferenceError for a definition the player lacks, VerifyError\n"
        "                     for refused byte code...), uncaught for a thrown value that is\n"
        "                     not an Error, or stopped for a script ended by a limit of the\n"
        "                     player (steps, call depth, memory)\n",
        kRenderOptionDefs,
        runRender,
    };
}

}  // namespace lumigrab::cli
