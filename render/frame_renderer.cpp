/*
 * Turns a movie's playback into pictures. FrameRenderer's State holds the character cache, the
 * bitmap drawing that scripts paint with, and the Playback that moves the stage tick by tick. draw
 * checks the requested size and fills the background, then maps the frame rectangle onto the
 * picture. It paints Stage3D layers first, then either the script stage or the root timeline's
 * list. renderFrame and renderTicks each make a player, seek and draw once.
 */
#include "frame_renderer.h"

#include "bitmap_drawing.h"
#include "character_cache.h"
#include "player/playback.h"
#include "player/player_error.h"
#include "render_error.h"
#include "stage3d_painter.h"
#include "stage_painter.h"
#include "player/avm2/display3d/display3d.h"
#include "player/avm2/movie_scripts.h"
#include "swf/movie_data.h"

#include <string>

namespace lumigrab::render {
namespace {

// Largest picture drawn: each side, and its pixels.
constexpr int kMaxSide = 16384;
// 256 MiB of ARGB pixels: 8192 x 8192 x 4 is exactly this and still passes, so a larger square
// picture is refused even though it is below kMaxSide.
constexpr std::size_t kMaxPictureBytes = std::size_t{256} << 20;

}  // namespace

struct FrameRenderer::State {
    // Members are built in declaration order: the cache reads m, bitmapDrawing takes the cache,
    // and playback moves m away last, after movieOf has thrown for null; reordering them would let
    // the move empty m before the cache reads it.
    State(std::shared_ptr<const swf::Movie> m, player::Timing timing)
        : cache(movieOf(m)), bitmapDrawing(cache), playback(std::move(m), timing, &bitmapDrawing) {}

    static const swf::Movie& movieOf(const std::shared_ptr<const swf::Movie>& m) {
        if (!m) {
            throw player::PlayerError("no movie to play");
        }
        return *m;
    }

    // Drawing is logically const: the cache only remembers work already done.
    mutable CharacterCache cache;
    BitmapDrawing bitmapDrawing;  // what scripts' BitmapData.draw paints with
    player::Playback playback;
};

FrameRenderer::FrameRenderer(std::shared_ptr<const swf::Movie> movie, player::Timing timing)
    : state_(std::make_unique<State>(std::move(movie), timing)) {}

FrameRenderer::~FrameRenderer() = default;
FrameRenderer::FrameRenderer(FrameRenderer&&) noexcept = default;
FrameRenderer& FrameRenderer::operator=(FrameRenderer&&) noexcept = default;

const swf::Movie& FrameRenderer::movie() const { return state_->playback.movie(); }
void FrameRenderer::seek(int frame) { state_->playback.seek(frame); }
void FrameRenderer::advance() { state_->playback.advance(); }
const player::Playback& FrameRenderer::playback() const { return state_->playback; }

int FrameRenderer::currentFrame() const { return state_->playback.currentFrame(); }

codecs::Image FrameRenderer::draw(int width, int height, std::optional<swf::Rgba> background, Edges edges) const {
    // Sides are checked before the byte count, so the product below stays within size_t.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        throw RenderError("picture size " + std::to_string(width) + " x " + std::to_string(height) +
                          " is outside 1.." + std::to_string(kMaxSide));
    }
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 > kMaxPictureBytes) {
        throw RenderError("picture size " + std::to_string(width) + " x " + std::to_string(height) +
                          " is beyond the limit of " + std::to_string(kMaxPictureBytes >> 20) + " MiB");
    }
    const swf::Rect& frame = state_->playback.movie().header.frameRect;
    // The frame's size in twips, taken as double for the scale factors below.
    const double frameWidth = static_cast<double>(frame.xMax) - frame.xMin;
    const double frameHeight = static_cast<double>(frame.yMax) - frame.yMin;
    if (frameWidth <= 0 || frameHeight <= 0) {
        throw RenderError("the movie's frame rectangle is empty");
    }
    codecs::Image image;
    image.width = width;
    image.height = height;
    // The image's own pixel vector backs the cairo surface, so drawing fills the image directly,
    // starting from all zeros.
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const SurfacePtr surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image.pixels.data()),
                                                                 CAIRO_FORMAT_ARGB32, width, height, width * 4));
    const CairoPtr cr(cairo_create(surface.get()));
    const swf::Rgba bg = background.value_or(state_->playback.stageColor());
    cairo_set_source_rgba(cr.get(), bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0);
    // SOURCE replaces the pixels with the background, alpha included, so a transparent background
    // stays transparent; OVER then restores normal compositing.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);

    // For example, a frame of 11000 x 8000 twips drawn at 1100 x 800 gives sx = sy = 0.1, and the
    // offset moves xMin, yMin to the picture's corner.
    const double sx = width / frameWidth;
    const double sy = height / frameHeight;
    const swf::Matrix toDevice{sx, 0, 0, sy, -frame.xMin * sx, -frame.yMin * sy};
    if (const auto* as3 = state_->playback.actionScript3()) {
        // Stage3D layers go first, so the display list is painted over them.
        if (const auto* layers = player::avm2::stage3dLayers(as3->machine())) paintStage3dLayers(cr.get(), *layers, toDevice);
    }
    StagePainter painter(cr.get(), state_->cache, edges);
    // A script stage, when present, is painted instead of the timeline; otherwise the root's own
    // placement is combined with toDevice.
    if (const player::DisplayObject* stage = state_->playback.scriptStage()) {
        painter.paintTree(*stage, toDevice, {});
    } else {
        const player::TimelinePlayer& root = state_->playback.root();
        painter.paintList(root.objects(), toDevice * root.ownPlacement().matrix, root.ownPlacement().colorTransform);
    }
    cairo_surface_flush(surface.get());
    // Cairo records errors on the context instead of throwing, so one check after drawing catches
    // any failure along the way.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        throw RenderError(std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr.get())));
    }
    return image;
}

codecs::Image renderFrame(std::shared_ptr<const swf::Movie> movie, int frame, int width, int height,
                  std::optional<swf::Rgba> background, Edges edges) {
    FrameRenderer player(std::move(movie));
    // With Frames timing, the seek replays ticks until the main timeline reaches frame `frame`.
    player.seek(frame);
    return player.draw(width, height, background, edges);
}

codecs::Image renderTicks(std::shared_ptr<const swf::Movie> movie, int ticks, int width, int height,
                          std::optional<swf::Rgba> background, Edges edges) {
    if (ticks < 1) {
        throw player::PlayerError("tick " + std::to_string(ticks) + " does not exist: ticks count from 1");
    }
    FrameRenderer player(std::move(movie), player::Timing::Scripted);
    // Ticks count from 1 and positions from 0, so tick 1 is position 0, the stage right after the
    // first tick.
    player.seek(ticks - 1);
    return player.draw(width, height, background, edges);
}

}  // namespace lumigrab::render
