/*
 * Mixes a movie's sound alongside its playback. showFrames walks the stage's display tree, keyed
 * by depth path, and starts the event sounds of each newly shown frame. It also decodes that
 * frame's stream block into a queue for the path. mix and mixTick sum those queues and the playing
 * voices into clamped, interleaved 16-bit output. State remembers what each path last showed, and
 * a mark that flips on every walk identifies timelines that have left the stage. Decoded event
 * sounds are cached under a byte limit. The expected call order is showFrames after each tick,
 * then mixTick for that tick's samples.
 */
#include "sound_mixer.h"

#include "codecs/sound_decode.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <stdexcept>

namespace lumigrab::player {
namespace {

// The mix code indexes voice samples and sums as left/right pairs, at i * 2 and i * 2 + 1.
constexpr std::size_t kChannels = codecs::kMixChannels;
constexpr std::uint8_t kMp3 = 2;

// Copies the four format fields the decoders take.
codecs::StoredSoundFormat stored(const swf::SoundFormat& f) { return {f.codec, f.rate, f.sixteenBit, f.stereo}; }

using Samples = std::shared_ptr<const std::vector<std::int16_t>>;

// One event sound playing.
struct Voice {
    std::uint16_t soundId = 0;
    Samples samples;
    std::size_t begin = 0;   // sample frames of one pass: [begin, end)
    std::size_t end = 0;
    std::size_t at = 0;      // the next frame within the pass
    // Counts passes left. mix removes the voice once it reaches zero.
    std::uint32_t loopsLeft = 1;
    // Not reset when a pass wraps, so one envelope spans all the passes. For example, 3 passes of
    // 50 frames are read as envelope positions 0 to 149.
    std::size_t played = 0;  // frames given since the start, where the envelope is read
    std::vector<swf::SoundEnvelopePoint> envelope;

    // The envelope's left and right levels `played` frames in, between its points in a line.
    std::pair<float, float> levels() const {
        // With no envelope, both sides play at full level.
        if (envelope.empty()) {
            return {1.0f, 1.0f};
        }
        // Finds the first point strictly after played. When played sits exactly on a point, that
        // point becomes a below and t is 0.
        const auto next = std::find_if(envelope.begin(), envelope.end(),
                                       [&](const swf::SoundEnvelopePoint& p) { return p.position > played; });
        const auto level = [](std::uint16_t v) { return static_cast<float>(v) / 32768.0f; };
        // Before the first point, or at or after the last one, the nearest end point's levels are
        // held. There is no interpolation toward zero.
        if (next == envelope.begin() || next == envelope.end()) {
            const auto& p = next == envelope.end() ? envelope.back() : envelope.front();
            return {level(p.left), level(p.right)};
        }
        const auto& a = *(next - 1);
        const auto& b = *next;
        // For example, points at 0 (left 32768, right 0) and 150 (left 0, right 32768) with played
        // 75 give t 0.5, so both sides play at 0.5.
        const float t = static_cast<float>(played - a.position) / static_cast<float>(b.position - a.position);
        return {level(a.left) + (level(b.left) - level(a.left)) * t, level(a.right) + (level(b.right) - level(a.right)) * t};
    }
};

// A timeline's stream sound: its blocks decoded as its frames are shown.
struct Stream {
    std::unique_ptr<codecs::SoundDecoder> decoder;
    std::unique_ptr<codecs::Resampler> resampler;
    std::deque<std::int16_t> queued;
    std::size_t skip = 0;  // MP3 latency samples still to leave out, at the decoded rate
    bool failed = false;
};

// What the last call saw of a timeline.
struct Seen {
    // Comparing the player's address detects a new instance placed at the same path.
    const TimelinePlayer* player = nullptr;
    int frame = -1;
    // Equals State::mark only if the path was reached in the latest walk.
    bool mark = false;
};

}  // namespace

struct SoundMixer::State {
    std::shared_ptr<const swf::Movie> movie;
    SoundLimits limits;
    // Failures and sounds over the limit are cached as null, so they are not decoded again on
    // later starts.
    std::map<std::uint16_t, Samples> decoded;  // null: the sound cannot be decoded
    // Bytes of decoded samples held in the cache. Nothing here ever lowers it, and stopAll keeps
    // it.
    std::size_t sampleBytes = 0;
    std::vector<Voice> voices;
    std::map<DisplayPath, Seen> seen;
    std::map<DisplayPath, Stream> streams;
    // Ticks mixed so far by mixTick, used to place tick boundaries in sample frames.
    std::uint64_t ticks = 0;
    bool mark = false;

    Samples samplesOf(std::uint16_t id, const swf::Sound& sound) {
        if (const auto found = decoded.find(id); found != decoded.end()) {
            return found->second;
        }
        Samples samples;
        // The decoded size is known before decoding from the tag's sample count.
        const double predicted = static_cast<double>(sound.sampleCount) * codecs::kMixRate /
                                 std::max<std::uint32_t>(sound.format.rate, 1) * kChannels * sizeof(std::int16_t);
        // The room left is computed with min, so the subtraction cannot wrap. A prediction over
        // the room skips decoding altogether. The real size is checked again below, because
        // decoder output can differ from the prediction.
        if (predicted <= static_cast<double>(limits.sampleBytes - std::min(sampleBytes, limits.sampleBytes))) {
            try {
                // MP3 passes the tag's seek count, with a negative count treated as 0, as the lead
                // to drop. Other codecs pass 0.
                const std::size_t lead = sound.format.codec == kMp3 ? static_cast<std::size_t>(std::max<int>(sound.mp3Seek, 0)) : 0;
                auto all = codecs::decodeForMixing(stored(sound.format), *sound.data, sound.sampleCount, lead);
                const std::size_t bytes = all.size() * sizeof(std::int16_t);
                if (sampleBytes + bytes <= limits.sampleBytes) {
                    sampleBytes += bytes;
                    samples = std::make_shared<const std::vector<std::int16_t>>(std::move(all));
                }
            } catch (const std::exception&) {
                // A sound that cannot be decoded stays silent; the pictures go on.
            }
        }
        // The result is cached even when it is null.
        decoded.emplace(id, samples);
        return samples;
    }

    void start(const swf::StartSound& start) {
        // Sound id 0, or an id naming something other than a sound, is ignored.
        const auto* sound = start.soundId != 0 ? std::get_if<swf::Sound>(movie->find(start.soundId)) : nullptr;
        if (sound == nullptr) {
            return;
        }
        const auto playing = [&](const Voice& v) { return v.soundId == start.soundId; };
        // A stop removes every voice of that sound and starts nothing.
        if (start.info.stop) {
            std::erase_if(voices, playing);
            return;
        }
        // No-multiple skips the start while any voice of the sound plays. At the voice limit, new
        // starts are dropped and old voices keep playing.
        if ((start.info.noMultiple && std::any_of(voices.begin(), voices.end(), playing)) || voices.size() >= limits.voices) {
            return;
        }
        Samples samples = samplesOf(start.soundId, *sound);
        if (!samples) {
            return;
        }
        const std::size_t length = samples->size() / kChannels;
        Voice v;
        v.soundId = start.soundId;
        // The in point is clamped to the length, and the out point to between begin and the
        // length, with a missing out point meaning the end. For example, length 100, in 10, out 60
        // gives a 50-frame pass.
        v.begin = std::min<std::size_t>(start.info.inPoint.value_or(0), length);
        v.end = std::clamp<std::size_t>(start.info.outPoint.value_or(length), v.begin, length);
        v.at = v.begin;
        // A loop count of 0 plays once.
        v.loopsLeft = std::max<std::uint32_t>(start.info.loops, 1);
        v.envelope = start.info.envelope;
        v.samples = std::move(samples);
        // A voice with an empty pass is not added. mix only wraps when at reaches end after a
        // step, so it would step past the pass.
        if (v.begin < v.end) {
            voices.push_back(std::move(v));
        }
    }

    void streamBlock(const DisplayPath& path, const swf::SoundStreamHead& head, const swf::SoundStreamBlock& block, bool jumped) {
        // Indexing creates the path's stream on its first block.
        Stream& s = streams[path];
        // After a jump, samples queued from the old position are dropped, even for a failed
        // stream.
        if (jumped) {
            s.queued.clear();
        }
        if (s.failed) {
            return;
        }
        try {
            // The decoder and resampler are built on the first block from the head's format. They
            // stay with the path until it leaves the stage or stopAll runs.
            if (!s.decoder) {
                s.decoder = std::make_unique<codecs::SoundDecoder>(stored(head.stream));
                s.resampler = std::make_unique<codecs::Resampler>(s.decoder->rate(), s.decoder->channels());
                s.skip = head.stream.codec == kMp3 ? static_cast<std::size_t>(std::max<int>(head.latencySeek, 0)) : 0;
            }
            std::vector<std::int16_t> samples;
            s.decoder->decode(block.data, samples, head.samplesPerBlock);
            const auto channels = static_cast<std::size_t>(s.decoder->channels());
            // Latency is dropped from the front of the decoded data and may span blocks. For
            // example, with skip 1000 and a block of 576 frames, the whole block is dropped and
            // 424 remain to skip from the next block.
            const std::size_t dropped = std::min(samples.size() / channels, s.skip);
            s.skip -= dropped;
            std::vector<std::int16_t> mixed;
            s.resampler->convert(std::span(samples).subspan(dropped * channels), mixed);
            s.queued.insert(s.queued.end(), mixed.begin(), mixed.end());
        } catch (const std::exception&) {
            s.failed = true;  // a damaged stream stays silent from here on
            s.queued.clear();
        }
    }

    void visit(const TimelinePlayer& player, const swf::Timeline& timeline, const DisplayPath& path) {
        Seen& s = seen[path];
        // A path is fresh when another player object now stands at it. A stopped timeline keeps
        // its frame, so its sounds do not start again.
        const bool fresh = s.player != &player;
        const int frame = player.frame();
        // A frame number outside the timeline's frames starts nothing.
        if ((fresh || frame != s.frame) && frame >= 0 && frame < static_cast<int>(timeline.frames.size())) {
            const swf::Frame& shown = timeline.frames[static_cast<std::size_t>(frame)];
            for (const auto& sound : shown.sounds) {
                start(sound);
            }
            if (timeline.streamHead && shown.streamBlock) {
                // Counts as a jump unless the frame is exactly the next one. A loop from frame 2
                // back to 0 clears the queue before frame 0's block is queued.
                streamBlock(path, *timeline.streamHead, *shown.streamBlock, fresh || frame != s.frame + 1);
            }
        }
        // Recorded with the current mark even when nothing started, so showFrames keeps this path
        // and its stream.
        s = Seen{&player, frame, mark};
        visitList(player.objects(), path);
    }

    // Paths grow by one depth per level. Sprites recurse with their own timeline. Button states
    // are walked as plain lists, so only sprites inside them bring sounds. A sprite object whose
    // character is not a sprite definition is skipped.
    void visitList(const DisplayList& list, const DisplayPath& path) {
        for (const auto& [depth, object] : list) {
            DisplayPath child = path;
            child.push_back(depth);
            if (object.sprite) {
                const auto* sprite = object.character != nullptr ? std::get_if<swf::Sprite>(object.character) : nullptr;
                if (sprite != nullptr) {
                    visit(*object.sprite, sprite->timeline, child);
                }
            } else if (object.buttonState) {
                visitList(*object.buttonState, child);
            }
        }
    }

    void mix(std::size_t frames, std::vector<std::int16_t>& out) {
        // Sums are kept in 32 bits so that several sources can add up before the final clamp.
        std::vector<std::int32_t> sum(frames * kChannels, 0);
        for (auto& [path, stream] : streams) {
            // Each stream fills from the start of the buffer. A stream with fewer samples queued
            // leaves the rest silent and waits for nothing.
            const std::size_t n = std::min(sum.size(), stream.queued.size());
            for (std::size_t i = 0; i < n; ++i) {
                sum[i] += stream.queued[i];
            }
            stream.queued.erase(stream.queued.begin(), stream.queued.begin() + static_cast<std::ptrdiff_t>(n));
        }
        for (Voice& v : voices) {
            // levels is read per frame from played, so the envelope moves within the block.
            for (std::size_t i = 0; i < frames && v.loopsLeft > 0; ++i) {
                const auto [left, right] = v.levels();
                sum[i * 2] += static_cast<std::int32_t>(std::lround((*v.samples)[v.at * 2] * left));
                sum[i * 2 + 1] += static_cast<std::int32_t>(std::lround((*v.samples)[v.at * 2 + 1] * right));
                ++v.played;
                // At the end of a pass, at wraps to begin and one loop is used. With in 10, out 60
                // and 3 loops, 150 frames play, then loopsLeft 0 ends the inner loop early.
                if (++v.at == v.end) {
                    v.at = v.begin;
                    --v.loopsLeft;
                }
            }
        }
        // Finished voices are removed only after the whole block is mixed.
        std::erase_if(voices, [](const Voice& v) { return v.loopsLeft == 0; });
        out.reserve(out.size() + sum.size());
        for (const std::int32_t s : sum) {
            // Clamped to the 16-bit range, so loud sums clip instead of wrapping.
            out.push_back(static_cast<std::int16_t>(std::clamp(s, -32768, 32767)));
        }
    }

    // Returns the sample frame at which tick `tick` begins, rounded from exact time, so tick
    // lengths sum to the exact total. For example, with a 44100 mix rate at 24 fps, tick 0 is 1838
    // frames (1837.5 rounded) and tick 1 is 3675 - 1838 = 1837. A frame rate of zero or below
    // counts as 12.
    std::size_t tickFrames(std::uint64_t tick) const {
        const double rate = movie->header.frameRate > 0 ? movie->header.frameRate : 12.0;
        return static_cast<std::size_t>(std::llround(static_cast<double>(tick) * codecs::kMixRate / rate));
    }
};

SoundMixer::SoundMixer(std::shared_ptr<const swf::Movie> movie, SoundLimits limits) : state_(std::make_unique<State>()) {
    if (!movie) {
        throw std::invalid_argument("no movie to mix");
    }
    state_->movie = std::move(movie);
    state_->limits = limits;
}

SoundMixer::~SoundMixer() = default;

void SoundMixer::showFrames(const TimelinePlayer& root) {
    State& s = *state_;
    // Flipping the mark leaves every path not reached by this walk holding the old value.
    s.mark = !s.mark;
    s.visit(root, s.movie->timeline, {});
    // Timelines gone from the stage take their streams with them.
    std::erase_if(s.seen, [&](const auto& entry) { return entry.second.mark != s.mark; });
    std::erase_if(s.streams, [&](const auto& entry) { return !s.seen.contains(entry.first); });
    // A stream that runs ahead of its frames loses its oldest samples.
    const auto lead = static_cast<std::size_t>(s.limits.streamLeadTicks * (s.tickFrames(s.ticks + 1) - s.tickFrames(s.ticks)) *
                                               static_cast<double>(kChannels));
    for (auto& [path, stream] : s.streams) {
        if (stream.queued.size() > lead) {
            stream.queued.erase(stream.queued.begin(),
                                stream.queued.begin() + static_cast<std::ptrdiff_t>(stream.queued.size() - lead));
        }
    }
}

void SoundMixer::showFrames(const Playback& playback) {
    showFrames(playback.root());
    // Sounds started by scripts are applied after the frames' own sounds, so a script stop can end
    // a voice a frame just started.
    for (const swf::StartSound& start : playback.scriptSounds()) {
        state_->start(start);
    }
}

void SoundMixer::mix(std::size_t frames, std::vector<std::int16_t>& out) { state_->mix(frames, out); }

void SoundMixer::mixTick(std::vector<std::int16_t>& out) {
    State& s = *state_;
    // The tick's length is the gap between two boundaries, so rounding never drifts.
    s.mix(s.tickFrames(s.ticks + 1) - s.tickFrames(s.ticks), out);
    ++s.ticks;
}

// Clearing seen makes the next showFrames treat every timeline as fresh and restart its frame's
// sounds. The decoded cache and its byte count stay.
void SoundMixer::stopAll() {
    state_->voices.clear();
    state_->streams.clear();
    state_->seen.clear();
}

std::size_t SoundMixer::playingVoices() const { return state_->voices.size(); }
std::size_t SoundMixer::sampleBytes() const { return state_->sampleBytes; }

}  // namespace lumigrab::player
