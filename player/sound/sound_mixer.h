// The sound of a movie playing, mixed tick by tick beside its pictures: event sounds started
// and stopped by the frames each tick shows (in and out points, loops, envelopes, "stop" and
// "no multiple"), and each timeline's stream sound kept in step with its frames. The output is
// 16-bit stereo at codecs::kMixRate, channels interleaved. Nothing here plays or draws.
#pragma once

#include "player/display_list.h"
#include "player/playback.h"
#include "swf/movie_data.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace lumigrab::player {

struct SoundLimits {
    std::size_t voices = 32;                           // event sounds playing at once
    std::size_t sampleBytes = std::size_t{256} << 20;  // decoded event sounds kept
    // Stream samples queued ahead of the frames; more means the stream runs ahead, and the
    // oldest are dropped to keep it in step.
    double streamLeadTicks = 2.0;
};

class SoundMixer {
public:
    explicit SoundMixer(std::shared_ptr<const swf::Movie> movie, SoundLimits limits = {});
    ~SoundMixer();
    SoundMixer(const SoundMixer&) = delete;
    SoundMixer& operator=(const SoundMixer&) = delete;

    // Starts and stops the sounds of the frames the stage shows now that were not shown at
    // the last call: call it once for the first frame and after every tick.
    void showFrames(const TimelinePlayer& root);
    // The same for a playback's stage, with the starts and stops its Sound objects made in
    // the last tick.
    void showFrames(const Playback& playback);
    // Appends the next `frames` sample frames of the mix to `out`.
    void mix(std::size_t frames, std::vector<std::int16_t>& out);
    // Appends the sample frames of one tick at the movie's frame rate; over many ticks their
    // sum is the movie's time to the sample.
    void mixTick(std::vector<std::int16_t>& out);
    // Silences everything, as when playing starts again from another frame.
    void stopAll();

    std::size_t playingVoices() const;
    std::size_t sampleBytes() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace lumigrab::player
