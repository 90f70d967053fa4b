// Plays one movie for the preview: loading, drawing and mixing the sound run on a worker
// thread, one task at a time, so the window never waits for the renderer. Frames come back as
// images scaled to show the whole stage in the preview area with its proportions kept, each
// with the sound of its tick.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <memory>

class PreviewEngine : public QObject {
    Q_OBJECT
public:
    explicit PreviewEngine(QSize area, QObject* parent = nullptr);
    ~PreviewEngine() override;

    // Drops the current movie and starts loading `path`; the old picture stays until the new
    // movie's first frame is ready, or is cleared when the new movie cannot be read.
    void load(const QString& path);
    // Drops the current movie and shows nothing.
    void unload();
    // Advances the loaded movie at its frame rate, looping.
    void play();
    // Stops advancing until play() is called again.
    void pause();
    bool isPlaying() const { return playing_; }
    // Milliseconds between frames of the loaded movie, 0 before one has loaded.
    int frameInterval() const { return loaded_ ? tick_.interval() : 0; }

    // Size of the picture for a stage of `stageWidth` x `stageHeight` shown in `area`.
    static QSize fittedSize(double stageWidth, double stageHeight, QSize area);

signals:
    // The sound of the tick whose picture follows: 16-bit stereo samples at 44.1 kHz. Only
    // while playing.
    void soundReady(const QByteArray& samples);
    void frameReady(const QImage& image, const QColor& background);
    void cleared();

private:
    struct Stage;
    struct Loaded;

    void deliverLoad(quint64 generation, const std::shared_ptr<Loaded>& loaded);
    void deliverFrame(quint64 generation, const QImage& image, const QByteArray& samples);
    void nextFrame();

    QSize area_;
    QTimer tick_;
    quint64 generation_ = 0;
    std::shared_ptr<Stage> stage_;  // touched only by the worker task in flight
    QColor background_;
    bool loaded_ = false;
    bool playing_ = false;
    bool taskPending_ = false;
    QThreadPool worker_;
};
