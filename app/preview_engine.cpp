/*
 * A single-thread pool runs one task per load or timer tick; each task reads or advances the
 * movie, mixes the tick's sound and draws an image, then queues the result back to the engine's
 * thread. Each load and unload bumps a generation counter, so deliverLoad and deliverFrame drop
 * results of tasks started for an earlier movie. taskPending_ makes nextFrame skip ticks while a
 * task is out, so tasks never pile up. A task holds its Stage through a shared pointer, which
 * keeps that stage alive after the engine has moved on.
 */
#include "preview_engine.h"

#include "player/playback.h"
#include "player/sound/sound_mixer.h"
#include "render/frame_renderer.h"
#include "swf/movie.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

QImage toQImage(const lumigrab::codecs::Image& image)
{
    // The renderer's pixels are copied unchanged, so they are taken as premultiplied ARGB32, rows
    // of `width` values one after another.
    QImage result(image.width, image.height, QImage::Format_ARGB32_Premultiplied);
    const auto rowBytes = static_cast<std::size_t>(image.width) * sizeof(std::uint32_t);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(result.scanLine(y), image.pixels.data() + static_cast<std::size_t>(y) * image.width, rowBytes);
    return result;
}

// The mixer's samples of the tick the stage shows now.
QByteArray tickSound(lumigrab::player::SoundMixer& mixer)
{
    std::vector<std::int16_t> samples;
    mixer.mixTick(samples);
    return QByteArray(reinterpret_cast<const char*>(samples.data()),
                      static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
}

// Slower than one frame a second is not worth waiting for; faster than the screen is waste.
int intervalFor(double frameRate)
{
    // Example: 24 fps gives lround(41.67) = 42 ms; 0 or a negative rate is clamped to 1 and gives
    // 1000 ms; 200 fps is clamped to 120 and gives 8 ms.
    const double rate = std::clamp(frameRate, 1.0, 120.0);
    return std::max(1, static_cast<int>(std::lround(1000.0 / rate)));
}

}  // namespace

struct PreviewEngine::Stage {
    // Both stay empty when the fitted size is empty, because the load task creates them only after
    // that check.
    std::optional<lumigrab::render::FrameRenderer> player;
    std::optional<lumigrab::player::SoundMixer> mixer;
    QSize size;
};

struct PreviewEngine::Loaded {
    bool ok = false;
    QImage image;
    QByteArray sound;
    QColor background;
    double frameRate = 0.0;
};

PreviewEngine::PreviewEngine(QSize area, QObject* parent) : QObject(parent), area_(area)
{
    // One thread means two tasks never touch the same Stage at once; nothing else guards it.
    worker_.setMaxThreadCount(1);
    tick_.setTimerType(Qt::PreciseTimer);
    connect(&tick_, &QTimer::timeout, this, &PreviewEngine::nextFrame);
}

PreviewEngine::~PreviewEngine()
{
    // Queued tasks that have not started are dropped, and the running one is waited for, since it
    // uses this object's members.
    worker_.clear();
    worker_.waitForDone();
}

QSize PreviewEngine::fittedSize(double stageWidth, double stageHeight, QSize area)
{
    // The negated comparisons also turn away NaN. Example: a 550 x 400 stage in a 300 x 300 area
    // scales by min(0.545, 0.75) and gives 300 x 218.
    if (!(stageWidth > 0.0) || !(stageHeight > 0.0) || area.isEmpty())
        return QSize();
    const double scale = std::min(area.width() / stageWidth, area.height() / stageHeight);
    return QSize(std::max(1, static_cast<int>(std::lround(stageWidth * scale))),
                 std::max(1, static_cast<int>(std::lround(stageHeight * scale))));
}

void PreviewEngine::load(const QString& path)
{
    // Bumped first, so any task already running returns a result that will be ignored.
    ++generation_;
    tick_.stop();
    loaded_ = false;
    taskPending_ = true;
    stage_ = std::make_shared<Stage>();

    const quint64 generation = generation_;
    const std::shared_ptr<Stage> stage = stage_;
    const QSize area = area_;
    // encodeName gives the local 8-bit file name bytes that the file system call expects.
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    worker_.start([this, generation, stage, area, file] {
        auto loaded = std::make_shared<Loaded>();
        try {
            const auto movie = lumigrab::swf::readMovieFile(file);
            const auto [width, height] = lumigrab::swf::stageSize(lumigrab::swf::header(*movie).frameRect);
            stage->size = fittedSize(width, height, area);
            if (!stage->size.isEmpty()) {
                stage->player.emplace(movie, lumigrab::player::Timing::Scripted);
                stage->player->seek(0);
                stage->mixer.emplace(movie);
                // The first frame's sound is mixed now and is emitted only if the engine is
                // playing when the load is delivered.
                stage->mixer->showFrames(stage->player->playback());
                loaded->sound = tickSound(*stage->mixer);
                loaded->image = toQImage(stage->player->draw(stage->size.width(), stage->size.height()));
                const auto colour = lumigrab::swf::backgroundColor(*movie);
                loaded->background = QColor(colour.r, colour.g, colour.b);
                loaded->frameRate = lumigrab::swf::header(*movie).frameRate;
                loaded->ok = true;
            }
        } catch (const std::exception&) {
            // A movie the preview cannot show leaves it empty; it reports nothing.
            loaded->ok = false;
        }
        // The queued call runs deliverLoad on the engine's own thread.
        QMetaObject::invokeMethod(this, [this, generation, loaded] { deliverLoad(generation, loaded); },
                                  Qt::QueuedConnection);
    });
}

void PreviewEngine::unload()
{
    // A task still in flight belongs to an older generation and is dropped when it returns.
    ++generation_;
    tick_.stop();
    loaded_ = false;
    // Unlike load, unload also stops playing, so a later load shows a still picture until play().
    playing_ = false;
    taskPending_ = false;
    stage_.reset();
    emit cleared();
}

void PreviewEngine::play()
{
    playing_ = true;
    // Before a movie has loaded, deliverLoad starts the timer once the load succeeds.
    if (loaded_ && !tick_.isActive())
        tick_.start();
}

void PreviewEngine::pause()
{
    playing_ = false;
    tick_.stop();
}

void PreviewEngine::deliverLoad(quint64 generation, const std::shared_ptr<Loaded>& loaded)
{
    if (generation != generation_)
        return;
    taskPending_ = false;
    if (!loaded->ok) {
        stage_.reset();
        emit cleared();
        return;
    }
    loaded_ = true;
    background_ = loaded->background;
    tick_.setInterval(intervalFor(loaded->frameRate));
    // A tick's sound goes out before its picture.
    if (playing_)
        emit soundReady(loaded->sound);
    emit frameReady(loaded->image, background_);
    if (playing_)
        tick_.start();
}

void PreviewEngine::nextFrame()
{
    // A frame still being drawn means the renderer is behind: skip this tick.
    if (taskPending_ || !loaded_)
        return;
    taskPending_ = true;
    const quint64 generation = generation_;
    const std::shared_ptr<Stage> stage = stage_;
    worker_.start([this, generation, stage] {
        QImage image;
        QByteArray sound;
        try {
            // player and mixer exist here, because loaded_ becomes true only after a load that
            // created them.
            stage->player->advance();
            stage->mixer->showFrames(stage->player->playback());
            sound = tickSound(*stage->mixer);
            image = toQImage(stage->player->draw(stage->size.width(), stage->size.height()));
        } catch (const std::exception&) {
            // A failed frame emits no picture, but deliverFrame still clears taskPending_, so the
            // next tick tries again.
            image = QImage();
        }
        QMetaObject::invokeMethod(this, [this, generation, image, sound] { deliverFrame(generation, image, sound); },
                                  Qt::QueuedConnection);
    });
}

void PreviewEngine::deliverFrame(quint64 generation, const QImage& image, const QByteArray& samples)
{
    if (generation != generation_)
        return;
    taskPending_ = false;
    if (playing_ && !samples.isEmpty())
        emit soundReady(samples);
    if (!image.isNull())
        emit frameReady(image, background_);
}
