// The Sound object: sounds exported from the library attached by their linkage names,
// started, stopped and turned up or down by scripts, their time on the movie's clock, and
// onSoundComplete when a start has played through. Each start and stop is also handed to
// whoever plays the movie's sound (ScriptEngine::startedSounds), with the volume and pan in
// force as its level.
#include "script_machine.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace lumigrab::player::avm1 {
namespace {

// Keeps each Sound object's attached library sound, volume, pan, transform and playing time in
// State::sounds, keyed by the object's place. attachSound looks up the linkage name and works out
// the duration. start and stop update the clock-based position and push a swf::StartSound into
// State::soundsStarted, at most kMaxStartedSounds per tick. When volume, pan or transform differ
// from full level, that StartSound carries an envelope with the level. finishSounds runs on the
// clock to end starts that have played through and to call onSoundComplete. kSampleRate turns
// milliseconds into samples for in points.
constexpr double kSampleRate = 44100.0;  // of in points and envelope positions
constexpr std::uint32_t kFullLevel = 32768;

// Reads argument i as a number. A missing, undefined or non-finite argument gives `otherwise`, so
// start() with no arguments plays from 0 once.
double argument(const Conversions& conv, const std::vector<Value>& args, std::size_t i, double otherwise) {
    if (i >= args.size() || std::holds_alternative<Undefined>(args[i])) {
        return otherwise;
    }
    const double n = conv.toNumber(args[i]);
    return std::isfinite(n) ? n : otherwise;
}

std::uint16_t envelopeLevel(double percent) {
    // Maps a percent onto the envelope's scale, clamped to 0..100: 50 gives 16384, 150 gives
    // 32768, and a negative percent gives 0.
    return static_cast<std::uint16_t>(std::clamp(percent / 100.0, 0.0, 1.0) * kFullLevel);
}

}  // namespace

Value Machine::newSound(const std::vector<Value>& args) {
    const ObjectRef made = newObject(ObjectKind::Sound);
    // The constructor's first argument is kept as the object's target; no argument gives
    // undefined.
    s_.objects[made.index].target = args.empty() ? Value(Undefined{}) : args.front();
    s_.sounds.emplace(made.index, SoundState{});
    return made;
}

double Machine::soundPosition(const SoundState& sound) const {
    if (!sound.playing) {
        return sound.position;
    }
    // Time played since start plus the starting offset, wrapped by the duration. With duration
    // 2000, started at 1000 with offset 500 and read at 4000, played is 3500, so the position is
    // 1500. A sound with no duration reads 0.
    const double played = milliseconds() - sound.startedAt + sound.offset;
    return sound.duration > 0 ? std::fmod(std::max(played, 0.0), sound.duration) : 0.0;
}

std::optional<Value> Machine::soundProperty(std::size_t owner, const std::string& name) const {
    const auto found = s_.sounds.find(owner);
    // Only duration and position are answered here, and only for objects with sound state; any
    // other name returns nothing.
    if (found == s_.sounds.end() || (name != "duration" && name != "position")) {
        return std::nullopt;
    }
    const SoundState& sound = found->second;
    // Both are reported in whole milliseconds.
    return Value(std::floor(name == "duration" ? sound.duration : soundPosition(sound)));
}

Value Machine::callSoundMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args) {
    const auto found = s_.sounds.find(owner.index);
    if (found == s_.sounds.end()) {
        return Undefined{};
    }
    SoundState& sound = found->second;
    // Starts and stops beyond kMaxStartedSounds in one tick are dropped, while the object's own
    // state still changes.
    const auto handOver = [this](swf::StartSound start) {
        if (s_.soundsStarted.size() < kMaxStartedSounds) {
            s_.soundsStarted.push_back(std::move(start));
        }
    };
    if (name == "attachSound") {
        const std::optional<std::uint16_t> id = exported(args.empty() ? std::string() : toString(args.front()));
        const auto* character = id ? root_.movie().find(*id) : nullptr;
        // The linkage name must name a Sound character. Otherwise nothing changes and any sound
        // attached before stays attached.
        const auto* defined = character != nullptr ? std::get_if<swf::Sound>(character) : nullptr;
        if (defined == nullptr) {
            return Undefined{};
        }
        sound.id = *id;
        // Sample count over rate, in milliseconds, floored: 22050 samples at 22050 Hz give 1000. A
        // rate of 0 is taken as 1.
        sound.duration = std::floor(static_cast<double>(defined->sampleCount) * 1000.0 /
                                    std::max<std::uint32_t>(defined->format.rate, 1));
        sound.position = 0;
        sound.playing = false;
        return Undefined{};
    }
    if (name == "start") {
        // Without an attached sound, start does nothing.
        if (sound.id == 0) {
            return Undefined{};
        }
        // The offset arrives in seconds and is kept in milliseconds within the sound's length.
        // Loops are whole numbers from 1 to 65535, so they fit the loop count's 16 bits.
        const double offset = std::clamp(argument(conv_, args, 0, 0) * 1000.0, 0.0, sound.duration);
        const double loops = std::clamp(std::trunc(argument(conv_, args, 1, 1)), 1.0, 65535.0);
        sound.offset = offset;
        sound.loops = loops;
        sound.startedAt = milliseconds();
        sound.playing = true;
        swf::StartSound start;
        start.soundId = sound.id;
        // The offset in samples: 1500 ms gives 66150.
        start.info.inPoint = static_cast<std::uint32_t>(std::min(offset / 1000.0 * kSampleRate, 4294967295.0));
        start.info.loops = static_cast<std::uint16_t>(loops);
        const double pan = sound.pan;
        // Pan turns down only the opposite side, and ll and rr scale each side. Volume 80 with pan
        // 50 gives left 40 and right 80.
        const double left = sound.volume * (pan > 0 ? (100 - pan) / 100 : 1.0) * sound.leftToLeft / 100;
        const double right = sound.volume * (pan < 0 ? (100 + pan) / 100 : 1.0) * sound.rightToRight / 100;
        // At full level on both sides, no envelope is sent.
        if (left != 100 || right != 100) {
            start.info.envelope.push_back({0, envelopeLevel(left), envelopeLevel(right)});
        }
        handOver(std::move(start));
        return Undefined{};
    }
    if (name == "stop") {
        if (sound.id != 0) {
            // The position is read while playing is still true, so it holds the time reached
            // rather than the last stored position.
            sound.position = soundPosition(sound);
            sound.playing = false;
            swf::StartSound stop;
            stop.soundId = sound.id;
            stop.info.stop = true;
            handOver(std::move(stop));
        }
        return Undefined{};
    }
    if (name == "setVolume" || name == "setPan") {
        const bool volume = name == "setVolume";
        // A missing or non-finite argument keeps the current value. Volume has no upper limit; pan
        // is held to -100..100.
        const double v = argument(conv_, args, 0, volume ? sound.volume : sound.pan);
        (volume ? sound.volume : sound.pan) = volume ? std::max(v, 0.0) : std::clamp(v, -100.0, 100.0);
        return Undefined{};
    }
    if (name == "getVolume") {
        return sound.volume;
    }
    if (name == "getPan") {
        return sound.pan;
    }
    // Each of ll, lr, rl and rr changes only when the given object holds it as a finite number.
    if (name == "setTransform" && !args.empty()) {
        const Value transform = args.front();
        const auto part = [&](const char* key, double& into) {
            const Value v = getMember(transform, key);
            if (!std::holds_alternative<Undefined>(v) && std::isfinite(toNumber(v))) {
                into = toNumber(v);
            }
        };
        part("ll", sound.leftToLeft);
        part("lr", sound.leftToRight);
        part("rl", sound.rightToLeft);
        part("rr", sound.rightToRight);
        return Undefined{};
    }
    if (name == "getTransform") {
        // A new object is made on each call, so changing it leaves the sound's transform alone.
        const ObjectRef made = newObject(ObjectKind::Plain);
        const std::pair<const char*, double> parts[] = {
            {"ll", sound.leftToLeft}, {"lr", sound.leftToRight}, {"rl", sound.rightToLeft}, {"rr", sound.rightToRight}};
        for (const auto& [key, value] : parts) {
            setObjectMember(made.index, key, value);
        }
        return made;
    }
    return Undefined{};
}

// A start has played through once its loops have run on the clock: onSoundComplete, once.
void Machine::finishSounds() {
    const double now = milliseconds();
    std::vector<std::size_t> done;
    for (auto& [index, sound] : s_.sounds) {
        // A start ends after the rest of its first pass plus its further loops: duration 2000,
        // offset 500 and 3 loops end 5500 ms after start.
        if (sound.playing && now - sound.startedAt >= (sound.duration - sound.offset) + sound.duration * (sound.loops - 1)) {
            sound.playing = false;
            sound.position = sound.duration;
            done.push_back(index);
        }
    }
    // Handlers run only after the scan, so a handler that starts or makes sounds does not change
    // the map being walked.
    for (const std::size_t index : done) {
        callHandler(ObjectRef{index}, "onSoundComplete", {});
    }
}

}  // namespace lumigrab::player::avm1
