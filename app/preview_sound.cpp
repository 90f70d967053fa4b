/*
 * Plays the preview's mixed samples through an audio sink on the default output, or into a device
 * the caller hands in. Each write queues the samples, trims the queue to half a second, then gives
 * the sink only as much as it has room for; the rest waits for the next write. Stopping empties
 * the queue and restarts the sink so that sound it still buffers is dropped.
 */
#include "preview_sound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMediaDevices>

namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;  // two 16-bit channels
// More than this waiting means the device falls behind: the oldest is dropped so that the
// sound stays with the picture.
constexpr qsizetype kMaxPending = kRate * kFrameBytes / 2;

// The same format is checked for support and then opened, so the sink is only created on a format
// the device accepted.
QAudioFormat mixFormat()
{
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

}  // namespace

PreviewSound::PreviewSound(QObject* parent) : QObject(parent)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(mixFormat()))
        return;
    sink_ = std::make_unique<QAudioSink>(device, mixFormat());
    output_ = sink_->start();
    // Any failure to start leaves the object silent: write returns at once while output_ is null.
    if (output_ == nullptr || sink_->error() != QAudio::NoError) {
        sink_.reset();
        output_ = nullptr;
    }
}

PreviewSound::PreviewSound(QIODevice* output, QObject* parent) : QObject(parent), output_(output) {}

PreviewSound::~PreviewSound()
{
    if (sink_)
        sink_->stop();
}

void PreviewSound::write(const QByteArray& samples)
{
    if (output_ == nullptr || muted_)
        return;
    pending_.append(samples);
    if (pending_.size() > kMaxPending)
        pending_.remove(0, (pending_.size() - kMaxPending) / kFrameBytes * kFrameBytes);
    feed();
}

void PreviewSound::feed()
{
    qsizetype room = pending_.size();
    if (sink_)
        room = std::min<qsizetype>(room, sink_->bytesFree() / kFrameBytes * kFrameBytes);
    if (room <= 0)
        return;
    const qint64 written = output_->write(pending_.constData(), room);
    if (written > 0)
        pending_.remove(0, written);
}

void PreviewSound::stop()
{
    pending_.clear();
    if (sink_) {
        // A fresh start drops what the device still holds.
        sink_->reset();
        output_ = sink_->start();
        if (output_ == nullptr)
            sink_.reset();
    }
}

void PreviewSound::setMuted(bool muted)
{
    muted_ = muted;
    if (muted)
        stop();
}
