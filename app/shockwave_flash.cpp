#include "shockwave_flash.h"

#include <QPainter>

namespace {

constexpr QSize kArea(280, 280);

}  // namespace

TShockwaveFlash::TShockwaveFlash(QWidget* parent) : QWidget(parent), engine_(kArea)
{
    setFixedSize(kArea);
    setFocusPolicy(Qt::TabFocus);
    connect(&engine_, &PreviewEngine::frameReady, this, &TShockwaveFlash::showFrame);
    connect(&engine_, &PreviewEngine::cleared, this, &TShockwaveFlash::clearFrame);
}

void TShockwaveFlash::setMovie(const QString& path)
{
    movie_ = path;
    engine_.load(path);
}

void TShockwaveFlash::clear()
{
    movie_.clear();
    engine_.unload();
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
    const QPoint topLeft((width() - frame_.width()) / 2, (height() - frame_.height()) / 2);
    painter.drawImage(topLeft, frame_);
}
