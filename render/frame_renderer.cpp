#include "frame_renderer.h"

#include "character_cache.h"
#include "display_list.h"
#include "script_engine.h"
#include "stage_painter.h"
#include "swf/movie_data.h"

#include <algorithm>
#include <string>
#include <variant>

namespace lumigrab::render {
namespace {

// Largest picture drawn: each side, and its pixels.
constexpr int kMaxSide = 16384;
constexpr std::size_t kMaxPictureBytes = std::size_t{256} << 20;

// True when the timeline can change the stage after its first frame: it has a second frame,
// or scripts, which may run on every tick.
bool moves(const swf::Timeline& timeline) {
    if (timeline.frames.size() > 1) {
        return true;
    }
    const swf::Frame& only = timeline.frames.front();
    return !only.scripts.empty() || std::any_of(only.tags.begin(), only.tags.end(), [](const swf::DisplayTag& tag) {
        const auto* place = std::get_if<swf::PlaceObject>(&tag);
        return place != nullptr && place->clipActions != nullptr;
    });
}

// True when no timeline of the movie moves: every tick then leaves the stage as it is, and
// seeking far needs no ticks at all.
bool stillMovie(const swf::Movie& movie) {
    if (moves(movie.timeline)) {
        return false;
    }
    return std::none_of(movie.characters.begin(), movie.characters.end(), [](const auto& entry) {
        const auto* sprite = std::get_if<swf::Sprite>(&entry.second);
        return sprite != nullptr && moves(sprite->timeline);
    });
}

}  // namespace

struct Player::State {
    explicit State(std::shared_ptr<const swf::Movie> m)
        : movie(std::move(m)), still(stillMovie(*movie)), cache(*movie) {}

    void restart() {
        root.reset();
        scripts = std::make_unique<ScriptEngine>(movie->header.version, movie->header.frameRate);
        root = std::make_unique<TimelinePlayer>(*movie, movie->timeline, budget, 0, &scripts->queue());
        root->enter();
        scripts->run(*root);
        frame = 0;
    }

    std::shared_ptr<const swf::Movie> movie;
    bool still;
    ObjectBudget budget;
    std::unique_ptr<ScriptEngine> scripts;
    std::unique_ptr<TimelinePlayer> root;
    int frame = 0;
    // Drawing is logically const: the cache only remembers work already done.
    mutable CharacterCache cache;
};

Player::Player(std::shared_ptr<const swf::Movie> movie) {
    if (!movie) {
        throw RenderError("no movie to play");
    }
    state_ = std::make_unique<State>(std::move(movie));
    state_->restart();
}

Player::~Player() = default;
Player::Player(Player&&) noexcept = default;
Player& Player::operator=(Player&&) noexcept = default;

const swf::Movie& Player::movie() const { return *state_->movie; }

void Player::seek(int frame) {
    if (frame < 0) {
        throw RenderError("frame " + std::to_string(frame) + " does not exist: frames count from 0");
    }
    if (state_->still) {
        state_->frame = frame;
        return;
    }
    if (frame < state_->frame) {
        state_->restart();
    }
    while (state_->frame < frame) {
        advance();
    }
}

void Player::advance() {
    state_->root->tick();
    state_->scripts->run(*state_->root);
    ++state_->frame;
}

int Player::currentFrame() const { return state_->frame; }

Image Player::draw(int width, int height, std::optional<swf::Rgba> background, Edges edges) const {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        throw RenderError("picture size " + std::to_string(width) + " x " + std::to_string(height) +
                          " is outside 1.." + std::to_string(kMaxSide));
    }
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 > kMaxPictureBytes) {
        throw RenderError("picture size " + std::to_string(width) + " x " + std::to_string(height) +
                          " is beyond the limit of " + std::to_string(kMaxPictureBytes >> 20) + " MiB");
    }
    const swf::Rect& frame = state_->movie->header.frameRect;
    const double frameWidth = static_cast<double>(frame.xMax) - frame.xMin;
    const double frameHeight = static_cast<double>(frame.yMax) - frame.yMin;
    if (frameWidth <= 0 || frameHeight <= 0) {
        throw RenderError("the movie's frame rectangle is empty");
    }
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const SurfacePtr surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image.pixels.data()),
                                                                 CAIRO_FORMAT_ARGB32, width, height, width * 4));
    const CairoPtr cr(cairo_create(surface.get()));
    const swf::Rgba bg = background.value_or(swf::backgroundColor(*state_->movie));
    cairo_set_source_rgba(cr.get(), bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);

    const double sx = width / frameWidth;
    const double sy = height / frameHeight;
    const swf::Matrix toDevice{sx, 0, 0, sy, -frame.xMin * sx, -frame.yMin * sy};
    StagePainter painter(cr.get(), state_->cache, edges);
    painter.paintList(state_->root->objects(), toDevice, {});
    cairo_surface_flush(surface.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        throw RenderError(std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr.get())));
    }
    return image;
}

Image renderFrame(std::shared_ptr<const swf::Movie> movie, int frame, int width, int height,
                  std::optional<swf::Rgba> background, Edges edges) {
    Player player(std::move(movie));
    player.seek(frame);
    return player.draw(width, height, background, edges);
}

}  // namespace lumigrab::render
