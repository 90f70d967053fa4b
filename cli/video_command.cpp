/*
 * Implements the video command. parseVideoOptions turns the parsed arguments into VideoOptions,
 * and expandMovieOperands turns the operands into sources. exportOne then sends each source to its
 * own video file through exportVideo, with several running at once. runVideo fixes every output
 * path on one thread first, so two movies aiming at the same file are found before any work
 * starts. parallelFor then either exports each index or reports its clash, and RenderReport
 * collects the outcomes and gives the exit status.
 */
#include "command.h"
#include "image_file_name.h"
#include "movie_sources.h"
#include "output_folder.h"
#include "parallel_for.h"
#include "render_report.h"
#include "video_export.h"

#include "render/render_error.h"
#include "swf/movie_data.h"

extern "C" {
#include <libavutil/log.h>
}

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

namespace lumigrab::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every option the video command accepts; only output and recursive have a short letter, and only
// no-audio, transparent, recursive, fail-fast and keep-going take no value.
const std::vector<OptionDef> kVideoOptionDefs{
    {"width", '\0', true},    {"height", '\0', true},    {"zoom", '\0', true},       {"fps", '\0', true},
    {"duration", '\0', true}, {"frames", '\0', true}, {"ticks", '\0', true}, {"quality", '\0', true},   {"format", '\0', true},     {"no-audio", '\0', false},
    {"transparent", '\0', false}, {"out", '\0', true},   {"output", 'o', true},      {"jobs", '\0', true},
    {"recursive", 'r', false}, {"fail-fast", '\0', false}, {"keep-going", '\0', false}, {"progress", '\0', true},
};

// The parsed command line; settings is copied for each movie, and that copy then gets the movie's
// own picture size.
struct VideoOptions {
    std::vector<std::string> movies;
    std::optional<int> width;
    std::optional<int> height;
    double zoom = 1.0;
    VideoSettings settings;
    std::string outDir = ".";
    std::optional<std::string> outFile;
    int jobs = 1;
    bool recursive = false;
    bool failFast = false;
    bool progressJson = false;
};

// Throws UsageError at the first bad value or conflict; checks that compare options rely on the
// order below, such as --transparent being checked only after -o and --format have set the
// container.
VideoOptions parseVideoOptions(const Arguments& a, int cores)
{
    VideoOptions o;
    o.movies = a.operands;
    if (o.movies.empty()) throw UsageError("video needs at least one movie");
    if (a.has("width")) o.width = intOption(a, "width", 0, 1, 16384);
    if (a.has("height")) o.height = intOption(a, "height", 0, 1, 16384);
    o.zoom = doubleOption(a, "zoom", 1.0, 0.001, 100);
    if (a.has("fps")) o.settings.fps = doubleOption(a, "fps", 0, 1, 120);
    if (a.has("duration")) o.settings.duration = doubleOption(a, "duration", 0, 0.001, 86400);
    if (a.has("frames") && a.has("ticks")) throw UsageError("give --frames A-B or --ticks A-B, not both");
    // A-B or A- (to the end of the main timeline's pass), counted from `first`.
    const auto range = [&](const std::string& option, int first, const char* what) {
        const std::string text = *a.value(option);
        // The range lambda runs only for --frames or --ticks, so this is where either one is
        // refused alongside --duration.
        if (a.has("duration")) throw UsageError("give --duration S or --" + option + " A-B, not both");
        const std::string wants = "--" + option + " wants A-B or A- with " + what + " from " + std::to_string(first) +
                                  ", not \"" + text + "\"";
        // Splits at the first dash, so a leading minus leaves the first number empty and is
        // rejected: "-3-5" fails.
        const auto dash = text.find('-');
        if (dash == std::string::npos) throw UsageError(wants);
        const auto number = [&](const std::string& digits) {
            int value = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // Every character must be a digit consumed by from_chars and the value must reach
            // first, so "--ticks 0-4" and "--frames 2x-4" are refused.
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < first) {
                throw UsageError(wants);
            }
            // Stored zero-based: --ticks 3-7 becomes firstFrame 2 and lastFrame 6, while --frames
            // 3-7 stays 3 and 7.
            return value - first;
        };
        o.settings.firstFrame = number(text.substr(0, dash));
        // With nothing after the dash, lastFrame stays unset and the export runs to the end of one
        // pass.
        if (dash + 1 < text.size()) o.settings.lastFrame = number(text.substr(dash + 1));
        if (o.settings.lastFrame && *o.settings.lastFrame < o.settings.firstFrame) {
            throw UsageError("--" + option + " " + text + " ends before it starts");
        }
    };
    if (a.has("frames")) {
        range("frames", 0, "frames");
        // Only --frames changes the timing; --ticks keeps the default one.
        o.settings.timing = player::Timing::Frames;
    }
    if (a.has("ticks")) range("ticks", 1, "ticks");
    o.settings.quality = intOption(a, "quality", 75, 1, 100);
    o.settings.audio = !a.has("no-audio");
    // The default is the core count that runVideo passes in, which is already at least 1.
    o.jobs = intOption(a, "jobs", std::max(cores, 1), 1, 256);
    if (a.has("out") && a.has("output")) throw UsageError("give --out DIR or -o FILE, not both");
    if (const auto file = a.value("output")) {
        if (o.movies.size() != 1) throw UsageError("-o FILE takes one movie; use --out DIR for several");
        o.outFile = *file;
        const std::string ext = fs::path(*file).extension().string();
        // A recognised extension, compared without its dot and without regard to case, picks the
        // container; an unknown or missing one leaves the default, and --format below overrides
        // either.
        if (const auto container = videoContainerNamed(ext.empty() ? ext : ext.substr(1))) o.settings.container = *container;
    }
    if (const auto dir = a.value("out")) o.outDir = *dir;
    if (const auto name = a.value("format")) {
        const auto container = videoContainerNamed(*name);
        if (!container) throw UsageError("--format wants mp4, webm, gif or apng, not \"" + *name + "\"");
        o.settings.container = *container;
    }
    o.settings.transparent = a.has("transparent");
    // Checked after both -o and --format have had their say, so "-o a.apng --transparent" passes
    // while the default MP4 does not.
    if (o.settings.transparent && o.settings.container != VideoContainer::Apng) throw UsageError("--transparent needs the APNG format");
    o.recursive = a.has("recursive");
    if (a.has("fail-fast") && a.has("keep-going")) throw UsageError("give --fail-fast or --keep-going, not both");
    o.failFast = a.has("fail-fast");
    if (const auto progress = a.value("progress")) {
        if (*progress != "json" && *progress != "bar") throw UsageError("--progress wants json or bar, not \"" + *progress + "\"");
        // "bar" is accepted, but only json changes anything here.
        o.progressJson = *progress == "json";
    }
    return o;
}

// The picture size: as given (a missing side following the stage's proportions), times the
// zoom; MP4 and WebM store their pictures in halves, so their sides are made even.
std::pair<int, int> pictureSize(const swf::Rect& stage, const VideoOptions& o)
{
    // Stage bounds are in twips, twenty to a pixel; an empty or inverted stage counts as one
    // pixel, so the ratios below never divide by zero.
    const double w = std::max(1.0, (static_cast<double>(stage.xMax) - stage.xMin) / 20);
    const double h = std::max(1.0, (static_cast<double>(stage.yMax) - stage.yMin) / 20);
    // Example: a 550×400 stage with --width 301 gives a height of 301×400/550 ≈ 218.9; with zoom 1
    // that truncates to 301×218, and for MP4 the odd width then becomes 302.
    double width = o.width ? *o.width : o.height ? *o.height * w / h : w;
    double height = o.height ? *o.height : o.width ? *o.width * h / w : h;
    width *= o.zoom;
    height *= o.zoom;
    // Written negated so that a NaN size fails too.
    if (!(width >= 1 && height >= 1 && width <= 16384 && height <= 16384)) throw render::RenderError("picture size out of range");
    int wi = static_cast<int>(width);
    int hi = static_cast<int>(height);
    const bool halves = o.settings.container == VideoContainer::Mp4 || o.settings.container == VideoContainer::Webm;
    if (halves) {
        // Adding the remainder rounds an odd side up; 16384 is even, so the range still holds.
        wi += wi % 2;
        hi += hi % 2;
    }
    return {wi, hi};
}

std::string reasonOf(const std::exception& e)
{
    // The text of bad_alloc is left to the library, so a fixed reason replaces it.
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
    const std::string what = e.what();
    return what.empty() ? "unknown failure" : what;
}

FrameOutcome exportOne(const MovieSource& source, const fs::path& output, const VideoOptions& o)
{
    const auto start = Clock::now();
    // Errors are caught below and stored in the outcome, so one movie's failure never escapes into
    // the parallel loop; the time is measured for failures too.
    FrameOutcome outcome{source.path, std::nullopt, output, std::nullopt, false, 0, std::nullopt};
    try {
        const auto movie = swf::readMovieFile(source.path);
        // Example: three repairs give "read with 3 repairs (first, ...)", naming only the first
        // repair.
        if (!movie->repairs.empty()) {
            outcome.warning = "read with " + std::to_string(movie->repairs.size()) +
                              (movie->repairs.size() == 1 ? " repair" : " repairs") + " (" + movie->repairs.front() +
                              (movie->repairs.size() > 1 ? ", ..." : "") + ")";
        }
        VideoSettings settings = o.settings;
        // Each movie gets its own copy of the settings, sized from its own stage.
        std::tie(settings.width, settings.height) = pictureSize(movie->header.frameRect, o);
        // A bare file name has an empty parent, so the current folder is used instead.
        fs::create_directories(output.parent_path().empty() ? fs::path(".") : output.parent_path());
        exportVideo(movie, output, settings);
    } catch (const std::exception& e) {
        outcome.error = reasonOf(e);
    }
    outcome.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return outcome;
}

int runVideo(const Arguments& a, Console& io)
{
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const VideoOptions o = parseVideoOptions(a, cores);
    // The encoders' own reports would drown the files written and the summary.
    av_log_set_level(AV_LOG_ERROR);
    const std::vector<MovieSource> sources = expandMovieOperands(o.movies, o.recursive);
    // Checked again after expansion, because a single FOLDER operand can stand for no movie or for
    // many.
    if (o.outFile && sources.size() != 1) throw UsageError("-o FILE takes one movie; use --out DIR for several");

    const auto start = Clock::now();
    std::vector<fs::path> outputs;
    std::vector<std::optional<std::string>> clashes;
    std::map<fs::path, std::string> taken;
    std::vector<std::string> movies;
    for (const auto& source : sources) {
        const fs::path output = o.outFile ? fs::path(*o.outFile)
                                          : fs::path(o.outDir) / source.subfolder /
                                                makeImageFileName(fileNameOf(source.path), videoExtension(o.settings.container));
        // Paths are compared after lexical normalisation, so "out/./a.mp4" and "out/a.mp4" clash;
        // the first movie in operand order keeps the path, and each later one is reported with
        // that movie's name.
        const auto [it, fresh] = taken.emplace(output.lexically_normal(), source.path);
        clashes.push_back(fresh ? std::nullopt : std::optional("its video would overwrite that of " + it->second));
        outputs.push_back(output);
        movies.push_back(source.path);
    }
    RenderReport report(io, movies, o.progressJson, o.failFast, false);
    // parallelFor is handed indices, so every per-movie vector stays indexed alike.
    std::vector<std::size_t> order(sources.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    parallelFor(order, o.jobs, [&](std::size_t i) {
        // Once the report has stopped, movies not yet started are skipped.
        if (report.stopped()) return;
        if (clashes[i]) {
            // A clash is reported as this movie's failure without the movie being read.
            report.image({sources[i].path, std::nullopt, std::nullopt, clashes[i], false, 0, std::nullopt});
        } else {
            report.image(exportOne(sources[i], outputs[i], o));
        }
        // Called on both branches, so a clashing movie is also marked done.
        report.movieDone(sources[i].path);
    });
    // The elapsed seconds cover the whole run, not the sum of the per-movie times.
    return report.finish(std::chrono::duration<double>(Clock::now() - start).count());
}

}  // namespace

// Bundles the command's name, summary, help text, option table and handler.
Command videoCommand()
{
    return {
        "video",
        "play movies into video files with their sound",
        "usage: lumigrab-cli video MOVIE|FOLDER... [--out DIR | -o FILE] [--format mp4|webm|gif|apng]\n"
        "           [--width W --height H] [--zoom Z] [--fps F] [--duration S | --ticks A-B | --frames A-B]\n"
        "           [--quality Q] [--no-audio] [--transparent] [--jobs N] [--recursive]\n"
        "           [--fail-fast | --keep-going] [--progress=json]\n"
        "\n"
        "Plays each movie from its start as a player plays it, its scripts in charge of every\n"
        "timeline, the main one too, and writes its pictures and\n"
        "its sound into a video in DIR (default: the current folder) under the movie's file name\n"
        "with the format's extension (intro.swf gives intro.mp4), or to FILE for a single movie.\n"
        "A FOLDER stands for the *.swf files in it. Prints each file written; ends with a summary\n"
        "on stderr that lists every movie that failed, with the reason (exit status 1). A video\n"
        "is written whole under a hidden name first: a failed one leaves nothing behind.\n"
        "\n"
        "  --format F         mp4 (H.264 and AAC), webm (VP9 and Opus), gif or apng; default:\n"
        "                     the extension of FILE, else mp4\n"
        "  --width, --height  picture size before the zoom (default: the movie's stage; with\n"
        "                     only one of them the other keeps the stage's proportions)\n"
        "  --zoom Z           scale factor applied to the size (default 1)\n"
        "  --fps F            pictures per second (default: the movie's frame rate)\n"
        "  --duration S       seconds to play (default: one pass of the main timeline)\n"
        "  --ticks A-B        from the stage after A ticks to the stage after B ticks of\n"
        "                     playback (A-: to the end of one pass of the main timeline)\n"
        "  --frames A-B       from frame A to frame B of the main timeline (A-: to its last\n"
        "                     frame), the main timeline going on to its next frame every tick\n"
        "                     whatever its scripts say, as render --frames has it\n"
        "  --quality Q        1-100 (default 75)\n"
        "  --no-audio         pictures only\n"
        "  --transparent      transparent background (apng only)\n"
        "  --jobs N           movies encoded at once (default: the number of cores)\n"
        "  -r, --recursive    folders: also the movies in every folder below\n"
        "  --fail-fast        stop at the first failure (default: --keep-going)\n"
        "  --progress=json    one JSON object per video on stdout: path, frame, output,\n"
        "                     milliseconds, skipped, error\n",
        kVideoOptionDefs,
        runVideo,
    };
}

}  // namespace lumigrab::cli
