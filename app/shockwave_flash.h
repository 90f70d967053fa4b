// The preview: shows the movie named by `Movie` playing, looping, scaled to show the whole
// stage in its area with the proportions kept, and plays its sound. A movie it cannot read
// leaves it empty. Hidden, it stops; shown again, it goes on.
#pragma once

#include "preview_engine.h"
#include "preview_sound.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class TShockwaveFlash : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Movie READ Movie WRITE setMovie)
public:
    explicit TShockwaveFlash(QWidget* parent = nullptr);
    // The sound goes into `soundOutput` instead of the sound device (tests).
    TShockwaveFlash(QIODevice* soundOutput, QWidget* parent);

    QString Movie() const { return movie_; }
    // Loads the movie at `path`; the previous one keeps showing until the new one is ready.
    void setMovie(const QString& path);
    void Play();
    // Shows nothing: no movie, no picture.
    void clear();

    bool isPlaying() const { return engine_.isPlaying(); }
    void setMuted(bool muted) { sound_->setMuted(muted); }
    const PreviewSound& sound() const { return *sound_; }
    // The picture shown now; null when nothing shows.
    const QImage& currentFrame() const { return frame_; }

signals:
    // A new picture is on show (or the preview went empty).
    void frameShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showFrame(const QImage& image, const QColor& background);
    void clearFrame();

    QString movie_;
    QImage frame_;
    QColor background_;
    PreviewEngine engine_;
    std::unique_ptr<PreviewSound> sound_;
    bool resumeOnShow_ = false;  // hidden while playing
};
