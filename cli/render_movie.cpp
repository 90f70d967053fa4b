#include "render_movie.h"

#include "render/frame_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace lumigrab::cli {
namespace {

// The stage in whole pixels, the fraction dropped.
int stageSide(const swf::Rect& r, bool horizontal)
{
    const std::int64_t twips = horizontal ? std::int64_t{r.xMax} - r.xMin : std::int64_t{r.yMax} - r.yMin;
    return static_cast<int>(std::clamp<std::int64_t>(twips / 20, 0, 1 << 30));
}

// The size before the zoom: as given, the missing side following the stage's proportions.
std::pair<int, int> baseSize(const swf::Rect& stage, const RenderOptions& o)
{
    const int w = stageSide(stage, true);
    const int h = stageSide(stage, false);
    if (o.width && o.height) return {*o.width, *o.height};
    if (o.width) return {*o.width, w > 0 ? static_cast<int>(std::lround(static_cast<double>(*o.width) * h / w)) : 0};
    if (o.height) return {h > 0 ? static_cast<int>(std::lround(static_cast<double>(*o.height) * w / h)) : 0, *o.height};
    return {w, h};
}

std::string describe(const std::string& what)
{
    return what.empty() ? "unknown failure" : what;
}

}  // namespace

RenderOutcome renderMovie(const std::string& movie, const std::filesystem::path& output, const RenderOptions& options)
{
    const auto start = std::chrono::steady_clock::now();
    RenderOutcome outcome;
    try {
        const auto loaded = swf::readMovieFile(movie);
        const auto [w, h] = baseSize(swf::header(*loaded).frameRect, options);
        const auto width = scaledSide(w, options.zoom);
        const auto height = scaledSide(h, options.zoom);
        if (!width || !height) {
            outcome.error = "image size out of range";
        } else {
            const render::Image image = render::renderFrame(loaded, options.frame, *width, *height, options.background);
            render::writeImageFile(image, options.format, output, options.quality);
        }
    } catch (const std::bad_alloc&) {
        outcome.error = "out of memory";
    } catch (const std::exception& e) {
        outcome.error = describe(e.what());
    }
    outcome.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

}  // namespace lumigrab::cli
