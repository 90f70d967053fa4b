/*
 * Shows the preview engine's pictures in a fixed 280 by 280 widget and passes its samples to a
 * PreviewSound, which writes to the sound device or to a device the caller gives. The engine's
 * frame and clear signals store or drop the picture, repaint and re-emit frameShown. Loading,
 * clearing and hiding each stop the sound so that queued samples of the old state are not heard;
 * hiding also pauses and notes whether to play again on the next show.
 */
#include "shockwave_flash.h"

#include <QPainter>

#include <utility>

namespace {

constexpr QSize kArea(280, 280);

}  // namespace

TShockwaveFlash::TShockwaveFlash(QWidget* parent) : TShockwaveFlash(nullptr, parent) {}

TShockwaveFlash::TShockwaveFlash(QIODevice* soundOutput, QWidget* parent)
    : QWidget(parent), engine_(kArea),
      sound_(soundOutput != nullptr ? std::make_unique<PreviewSound>(soundOutput) : std::make_unique<PreviewSound>())
{
    setFixedSize(kArea);
    setFocusPolicy(Qt::TabFocus);
    connect(&engine_, &PreviewEngine::frameReady, this, &TShockwaveFlash::showFrame);
    connect(&engine_, &PreviewEngine::cleared, this, &TShockwaveFlash::clearFrame);
    connect(&engine_, &PreviewEngine::soundReady, sound_.get(), &PreviewSound::write);
}

void TShockwaveFlash::setMovie(const QString& path)
{
    movie_ = path;
    sound_->stop();
    engine_.load(path);
}

void TShockwaveFlash::clear()
{
    movie_.clear();
    sound_->stop();
    engine_.unload();
}

void TShockwaveFlash::hideEvent(QHideEvent*)
{
    resumeOnShow_ = engine_.isPlaying();
    engine_.pause();
    sound_->stop();
}

void TShockwaveFlash::showEvent(QShowEvent*)
{
    // exchange clears the flag, so only the first show after a hide while playing resumes.
    if (std::exchange(resumeOnShow_, false))
        engine_.play();
}

void TShockwaveFlash::Play()
{
    engine_.play();
}

void TShockwaveFlash::showFrame(const QImage& image, const QColor& background)
{
    frame_ = image;
    background_ = background;
    update();
    emit frameShown();
}

void TShockwaveFlash::clearFrame()
{
    frame_ = QImage();
    update();
    emit frameShown();
}

void TShockwaveFlash::paintEvent(QPaintEvent*)
{
    if (frame_.isNull())
        return;
    QPainter painter(this);
    // The stage's colour fills the bands that the kept proportions leave free.
    painter.fillRect(rect(), background_);
    // A 280×210 frame is drawn at (0, 35).
    const QPoint topLeft((width() - frame_.width()) / 2, (height() - frame_.height()) / 2);
    painter.drawImage(topLeft, frame_);
}
