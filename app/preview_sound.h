// The preview's sound: the samples the engine mixes, played through Qt Multimedia on the
// default output device. Without a device (or with a format it refuses) it stays silent and
// reports nothing. Tests hand it a device of their own to write into instead.
#pragma once

#include <QAudioSink>
#include <QByteArray>
#include <QIODevice>
#include <QObject>

#include <memory>

class PreviewSound : public QObject {
    Q_OBJECT
public:
    explicit PreviewSound(QObject* parent = nullptr);
    // Writes into `output` instead of a sound device; the caller keeps it open.
    explicit PreviewSound(QIODevice* output, QObject* parent = nullptr);
    ~PreviewSound() override;

    // 16-bit stereo samples at 44.1 kHz, played after those written before.
    void write(const QByteArray& samples);
    // Drops what is waiting to be heard: the movie changed or the window hid.
    void stop();
    void setMuted(bool muted);
    bool isMuted() const { return muted_; }
    // Whether a sound device takes the samples.
    bool hasDevice() const { return sink_ != nullptr; }

private:
    void feed();

    std::unique_ptr<QAudioSink> sink_;
    QIODevice* output_ = nullptr;  // the sink's device, or the test's
    QByteArray pending_;           // written, not yet taken by the device
    bool muted_ = false;
};
