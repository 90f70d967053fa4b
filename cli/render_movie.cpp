/*
 * Renders one planned target into image files. A target with a planned error is reported at once.
 * Otherwise a single image is named after the movie, or a list of images is named by frame or
 * tick. Both paths read the movie, size the image from the stage and the zoom, seek a
 * FrameRenderer, draw and write, and turn any std::exception into a FrameOutcome error. After each
 * seek, script errors go to the ScriptLog with a running counter, so each error is written once.
 */
#include "render_movie.h"

#include "frame_list.h"
#include "image_file_name.h"
#include "output_folder.h"

#include "render/frame_renderer.h"
#include "render/render_error.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

namespace lumigrab::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string reasonOf(const std::exception& e)
{
    // bad_alloc gives a fixed phrase in place of its library-defined text, and an empty what()
    // gives "unknown failure".
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
    const std::string what = e.what();
    return what.empty() ? "unknown failure" : what;
}

// The image size: as given (a missing side following the stage's proportions), times the zoom.
std::pair<int, int> imageSize(const swf::Rect& stage, const RenderOptions& o)
{
    // Example: a 550x400 stage with only --width 275 gives a height of lround(275 * 400 / 550) =
    // 200, and --zoom 2 then gives 550x400. A zero side in the stage gives 0 for the side that
    // would have been derived from it.
    const auto [w, h] = swf::stageSize(stage);
    int width = w;
    int height = h;
    if (o.width && o.height) {
        width = *o.width;
        height = *o.height;
    } else if (o.width) {
        width = *o.width;
        height = w > 0 ? static_cast<int>(std::lround(static_cast<double>(*o.width) * h / w)) : 0;
    } else if (o.height) {
        height = *o.height;
        width = h > 0 ? static_cast<int>(std::lround(static_cast<double>(*o.height) * w / h)) : 0;
    }
    const auto scaledWidth = scaledSide(width, o.zoom);
    const auto scaledHeight = scaledSide(height, o.zoom);
    // scaledSide returns nothing when the zoomed side falls outside int range.
    if (!scaledWidth || !scaledHeight) throw render::RenderError("image size out of range");
    return {*scaledWidth, *scaledHeight};
}

std::optional<std::string> repairWarning(const swf::Movie& movie)
{
    const auto& repairs = swf::repairs(movie);
    if (repairs.empty()) return std::nullopt;
    // Three repairs give "read with 3 repairs (<first repair>, ...)", and one repair gives just
    // "read with 1 repair (<it>)".
    return "read with " + std::to_string(repairs.size()) + (repairs.size() == 1 ? " repair" : " repairs") +
           " (" + repairs.front() + (repairs.size() > 1 ? ", ..." : "") + ")";
}

bool alreadyThere(const fs::path& path)
{
    std::error_code ec;
    // An error from exists, such as a denied permission, counts as the file not being there, so
    // the image is rendered and written anyway.
    return fs::exists(path, ec);
}

void renderOneFrame(const MovieTarget& target, const RenderOptions& o,
                    const std::function<bool(const FrameOutcome&)>& report, ScriptLog* scriptLog)
{
    const auto start = Clock::now();
    // This path is taken only when filePerImage is false, so there is at most one tick and front()
    // is it. Without --ticks, --frame is used.
    const int number = o.ticks.empty() ? o.frame : o.ticks.front();
    FrameOutcome outcome{target.movie, number, std::nullopt, std::nullopt, false, 0, std::nullopt};
    // The output path is set before the try block, so a failed image still reports where it would
    // have gone.
    outcome.output = target.file.value_or(
        target.folder / makeImageFileName(fileNameOf(target.movie), extensionOf(o.format)));
    try {
        if (o.skipExisting && alreadyThere(*outcome.output)) {
            outcome.skipped = true;
        } else {
            const auto movie = swf::readMovieFile(target.movie);
            outcome.warning = repairWarning(*movie);
            const auto [width, height] = imageSize(swf::header(*movie).frameRect, o);
            fs::create_directories(target.folder);
            const bool ticks = !o.ticks.empty();
            // Ticks count from 1, while seek takes the tick count less one. --ticks 1 seeks to 0,
            // and 0 would become -1.
            if (ticks && number < 1) throw render::RenderError("tick " + std::to_string(number) + " does not exist: ticks count from 1");
            render::FrameRenderer player(movie, ticks ? player::Timing::Scripted : player::Timing::Frames);
            std::size_t logged = 0;
            try {
                player.seek(ticks ? number - 1 : number);
            } catch (...) {
                if (scriptLog != nullptr) scriptLog->write(target.movie, player.playback(), logged);
                throw;
            }
            if (scriptLog != nullptr) scriptLog->write(target.movie, player.playback(), logged);
            const codecs::Image image = player.draw(width, height, o.background, o.edges);
            // The naming flag tells the writer whether the path came from -o or was built here.
            codecs::writeImageFile(image, o.format, *outcome.output, o.quality,
                                   target.file ? fileio::Naming::NamedByUser : fileio::Naming::ChosenByProgram);
        }
    } catch (const std::exception& e) {
        outcome.error = reasonOf(e);
    }
    outcome.milliseconds = millisecondsSince(start);
    report(outcome);
}

// --frames, or --ticks with several ticks: one file each, named by its frame or tick.
void renderImageList(const MovieTarget& target, const RenderOptions& o,
                     const std::function<bool(const FrameOutcome&)>& report, ScriptLog* scriptLog)
{
    // start is reset after each image, so an image's milliseconds cover it alone. The first
    // image's time also includes reading the movie.
    auto start = Clock::now();
    const std::string stem = imageBaseName(fileNameOf(target.movie));
    const bool ticks = !o.ticks.empty();
    std::optional<render::FrameRenderer> player;
    std::vector<int> frames;
    std::pair<int, int> size;
    try {
        // One player serves every image of the movie, so the movie is read only once.
        player.emplace(swf::readMovieFile(target.movie), ticks ? player::Timing::Scripted : player::Timing::Frames);
        size = imageSize(swf::header(player->movie()).frameRect, o);
        // The last frame index is frameCount - 1, where open ranges and "all" end. For example,
        // --frames 50- on a 10-frame movie leaves the list empty and gives the error below.
        frames = ticks ? o.ticks : framesOf(*o.frames, swf::frameCount(player->movie()) - 1);
        if (frames.empty()) {
            throw render::RenderError("--frames names no frame within 0-" +
                                      std::to_string(swf::frameCount(player->movie()) - 1));
        }
        fs::create_directories(target.folder);
    } catch (const std::exception& e) {
        // A setup failure gives one outcome without a frame, reporting the movie as a whole.
        report({target.movie, std::nullopt, std::nullopt, reasonOf(e), false, millisecondsSince(start), std::nullopt});
        return;
    }

    auto warning = repairWarning(player->movie());
    // The zero-padding width comes from the list's last entry. For a list ending at 120 it is 3
    // digits.
    const int digits = decimalDigits(frames.back());
    std::size_t logged = 0;
    for (const int frame : frames) {
        FrameOutcome outcome{target.movie, frame, target.folder / frameFileName(stem, frame, digits, extensionOf(o.format)),
                             std::nullopt, false, 0, std::nullopt};
        try {
            if (o.skipExisting && alreadyThere(*outcome.output)) {
                outcome.skipped = true;
            } else {
                player->seek(ticks ? frame - 1 : frame);
                if (scriptLog != nullptr) scriptLog->write(target.movie, player->playback(), logged);
                const codecs::Image image = player->draw(size.first, size.second, o.background, o.edges);
                codecs::writeImageFile(image, o.format, *outcome.output, o.quality);
            }
        } catch (const std::exception& e) {
            outcome.error = reasonOf(e);
        }
        outcome.milliseconds = millisecondsSince(start);
        // exchange hands the repair warning to the first outcome only and leaves it empty for the
        // rest.
        outcome.warning = std::exchange(warning, std::nullopt);
        // A false result, under --fail-fast after any failure, leaves the movie's remaining images
        // unrendered.
        if (!report(outcome)) return;
        start = Clock::now();
    }
}

}  // namespace

void renderMovie(const MovieTarget& target, const RenderOptions& options,
                 const std::function<bool(const FrameOutcome&)>& report, ScriptLog* scriptLog)
{
    // A planned clash is reported without a frame and without reading the movie.
    if (target.error) {
        report({target.movie, std::nullopt, std::nullopt, target.error, false, 0, std::nullopt});
    } else if (filePerImage(options)) {
        renderImageList(target, options, report, scriptLog);
    } else {
        renderOneFrame(target, options, report, scriptLog);
    }
}

}  // namespace lumigrab::cli
