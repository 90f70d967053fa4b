// NetConnection and NetStream as scripts play video files beside the movie: connect(null)
// opens the local "connection", play() reads an FLV file through the file gate on a later
// tick, and the stream's time then runs on the scripts' clock; a Video object attached to it
// shows the picture due. Sound is not played.
#include "player/loading/file_gate.h"
#include "script_machine.h"
#include "swf/flv.h"
#include "swf/movie.h"

#include <algorithm>
#include <cmath>

namespace lumigrab::player::avm1 {
namespace {

// An index past the end reads as undefined, so a call with fewer arguments acts as if the missing
// ones were undefined. The static keeps the returned reference valid after the call.
const Value& argument(const std::vector<Value>& args, std::size_t i) {
    static const Value none = Undefined{};
    return i < args.size() ? args[i] : none;
}

// The stream's time in milliseconds, within its length.
double streamTime(const NetStreamState& s, double now) {
    // While paused the time stays at pausedAt; otherwise it is the milliseconds since startedAt.
    // E.g. started at 10000 and now 12500 gives 2500, then clamped to [0, length]; a length of 0
    // pins it to 0.
    const double t = s.pausedAt >= 0 ? s.pausedAt : now - s.startedAt;
    return std::clamp(t, 0.0, s.length);
}

// Nothing plays; attached Videos keep the feed, empty.
void restart(NetStreamState& stream) {
    // The feed object is kept and only its contents are reset, so Video clips holding the same
    // shared_ptr see an empty feed instead of losing it. The state is rebuilt from defaults and
    // handed the same feed back; feed is dereferenced without a check.
    std::shared_ptr<VideoFeed> feed = std::move(stream.feed);
    *feed = VideoFeed{};
    stream = NetStreamState{};
    stream.feed = std::move(feed);
}

}  // namespace

// Builds the argument of onStatus handlers: a plain object with code and level members.
Value Machine::statusInfo(const std::string& code, const std::string& level) {
    const ObjectRef info = newObject(ObjectKind::Plain);
    setMember(info, "code", code);
    setMember(info, "level", level);
    return info;
}

// Arguments are ignored. The stream's state is keyed by the new object's index in s_.streams,
// which the other stream methods look it up by.
Value Machine::newNetStream(const std::vector<Value>&) {
    const ObjectRef made = newObject(ObjectKind::NetStream);
    s_.streams.emplace(made.index, NetStreamState{});
    setMember(made, "time", 0.0);
    setMember(made, "bufferTime", 0.1);
    setMember(made, "bytesLoaded", 0.0);
    setMember(made, "bytesTotal", 0.0);
    return made;
}

// NetConnection objects answer only connect. Anything else is looked up as a stream, and an object
// without stream state gets undefined.
Value Machine::callNetMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args) {
    if (s_.objects[owner.index].kind == ObjectKind::NetConnection) {
        if (name != "connect") {
            return Undefined{};  // call, close: no server to talk to
        }
        // Only the local "connection" to files opens; servers stay closed.
        const bool local = std::holds_alternative<Null>(argument(args, 0));
        setMember(owner, "isConnected", local);
        callHandler(owner, "onStatus",
                    {statusInfo(local ? "NetConnection.Connect.Success" : "NetConnection.Connect.Failed",
                                local ? "status" : "error")});
        return local;
    }
    const auto found = s_.streams.find(owner.index);
    if (found == s_.streams.end()) {
        return Undefined{};
    }
    NetStreamState& stream = found->second;
    // Read once, so pausing and seeking use one clock reading.
    const double now = milliseconds();
    if (name == "play") {
        // play only queues a load; startStream runs when the file arrives, so nothing in the
        // stream changes here.
        requestLoad(LoadKind::Stream, {}, owner, toString(argument(args, 0)));
    } else if (name == "pause" || name == "resume" || name == "togglePause") {
        const bool paused = stream.pausedAt >= 0;
        const Value& flag = argument(args, 0);
        // resume always unpauses; pause with an argument uses its truth value; pause() with no
        // argument and togglePause flip the current state, so pause() on a paused stream resumes
        // it.
        const bool pause = name == "resume" ? false
                           : name == "pause" && !std::holds_alternative<Undefined>(flag) ? toBool(flag)
                                                                                          : !paused;
        if (pause && !paused) {
            // Pausing freezes the current time; resuming moves startedAt back by it so streamTime
            // continues. E.g. paused at 3000 and resumed at 20000 gives startedAt 17000.
            stream.pausedAt = streamTime(stream, now);
        } else if (!pause && paused) {
            stream.startedAt = now - stream.pausedAt;
            stream.pausedAt = -1;
        }
        // Status goes out only when the state really changes and a file is playing.
        if (stream.playing && pause != paused) {
            callHandler(owner, "onStatus", {statusInfo(pause ? "NetStream.Pause.Notify" : "NetStream.Unpause.Notify",
                                                       "status")});
        }
    } else if (name == "seek") {
        const double seconds = toNumber(argument(args, 0));
        // Seconds become milliseconds clamped to the length; a NaN or infinite argument seeks to
        // 0. E.g. seek(2.5) on a 2000 ms stream goes to 2000.
        const double to = std::clamp(std::isfinite(seconds) ? seconds * 1000.0 : 0.0, 0.0, stream.length);
        if (stream.pausedAt >= 0) {
            stream.pausedAt = to;
        } else {
            stream.startedAt = now - to;
        }
        // Clearing stopSent lets advanceStreams report Play.Stop again after a seek back from the
        // end.
        stream.stopSent = false;
        if (stream.playing) {
            callHandler(owner, "onStatus", {statusInfo("NetStream.Seek.Notify", "status")});
        }
    } else if (name == "close") {
        // The file's state goes and the shared feed is emptied, but the stream stays usable for a
        // later play.
        restart(stream);
        setMember(owner, "time", 0.0);
    } else if (name == "setBufferTime") {
        setMember(owner, "bufferTime", toNumber(argument(args, 0)));
    }
    // The stream's time and picture follow on the next tick: handlers of its events never run
    // inside one another.
    return Undefined{};
}

void Machine::startStream(ObjectRef owner, const GateFile& file) {
    const auto found = s_.streams.find(owner.index);
    if (found == s_.streams.end()) {
        return;
    }
    // A file that failed to load or to parse leaves flv empty and is reported as StreamNotFound
    // below.
    std::optional<swf::Flv> flv;
    if (file.ok()) {
        try {
            flv = swf::readFlv(file.bytes);
        } catch (const swf::ParseError&) {
            flv.reset();
        }
    }
    NetStreamState& stream = found->second;
    // Reset before taking the new file, so play over a playing stream starts clean while attached
    // Videos keep their feed.
    restart(stream);
    if (!flv) {
        callHandler(owner, "onStatus", {statusInfo("NetStream.Play.StreamNotFound", "error")});
        return;
    }
    // stream.times is read right after as the picture times; advanceStreams searches it with
    // upper_bound, which needs it in ascending order.
    auto pictures = std::make_shared<swf::VideoStream>(swf::flvVideoStream(*flv, stream.times));
    // The length starts at the latest picture or audio tag time.
    double last = stream.times.empty() ? 0.0 : stream.times.back();
    for (const swf::FlvAudioTag& a : flv->audio) {
        last = std::max(last, static_cast<double>(a.time));
    }
    const double duration = flv->metaNumber("duration").value_or(0.0) * 1000.0;
    // Within the milliseconds an FLV's times can hold.
    stream.length = std::isfinite(duration) ? std::max(last, std::min(duration, 4e9)) : last;
    // Attached Videos see the new pictures through the shared feed.
    stream.feed->stream = std::move(pictures);
    stream.startedAt = milliseconds();
    stream.playing = true;
    const double size = static_cast<double>(file.bytes.size());
    setMember(owner, "bytesLoaded", size);
    setMember(owner, "bytesTotal", size);
    callHandler(owner, "onStatus", {statusInfo("NetStream.Play.Start", "status")});
    // onMetaData is called only after Play.Start has been sent.
    if (const swf::FlvValue* meta = flv->metaData()) {
        // Objects and arrays become script objects, one step a value.
        const auto convert = [this](const auto& self, const swf::FlvValue& v) -> Value {
            // Each converted value costs a step, so a large metadata tree is charged by its size.
            step(1);
            if (const auto* n = std::get_if<double>(&v.value)) {
                return *n;
            }
            if (const auto* b = std::get_if<bool>(&v.value)) {
                return *b;
            }
            if (const auto* t = std::get_if<std::string>(&v.value)) {
                return *t;
            }
            if (std::holds_alternative<std::nullptr_t>(v.value)) {
                return Null{};
            }
            if (const auto* members = std::get_if<swf::FlvValue::Members>(&v.value)) {
                // Array keys are dropped; elements follow the members' order.
                if (v.isArray) {
                    std::vector<Value> elements;
                    for (const auto& [key, value] : *members) {
                        elements.push_back(self(self, value));
                    }
                    return newArray(std::move(elements));
                }
                const ObjectRef object = newObject(ObjectKind::Plain);
                for (const auto& [key, value] : *members) {
                    setMember(object, key, self(self, value));
                }
                return object;
            }
            return Undefined{};
        };
        // convert is passed itself so the lambda can recurse.
        callHandler(owner, "onMetaData", {convert(convert, *meta)});
    }
}

void Machine::advanceStreams() {
    const double now = milliseconds();
    for (auto& [index, stream] : s_.streams) {
        if (!stream.playing) {
            continue;
        }
        const double t = streamTime(stream, now);
        // The time member is in seconds, cut to whole milliseconds: t 1234.7 gives 1.234.
        setMember(ObjectRef{index}, "time", std::floor(t) / 1000.0);
        const auto due = std::upper_bound(stream.times.begin(), stream.times.end(), static_cast<std::uint32_t>(t));
        // The picture shown is the last one whose time is at or before t: with times {0, 40, 80}
        // and t 50, upper_bound points at 80, so frame 1; before the first time it is frame 0.
        stream.feed->frame = static_cast<std::uint16_t>(due == stream.times.begin() ? 0 : due - stream.times.begin() - 1);
        stream.feed->started = !stream.times.empty();
        // Play.Stop is sent once on reaching the length; stopSent holds it back until a seek
        // clears it.
        if (t >= stream.length && !stream.stopSent) {
            stream.stopSent = true;
            callHandler(ObjectRef{index}, "onStatus", {statusInfo("NetStream.Play.Stop", "status")});
        }
    }
}

// Returns nullopt for other method names or a path that is not a video character, leaving the call
// to other handling.
std::optional<Value> Machine::callVideoMethod(const DisplayPath& path, const std::string& name,
                                              const std::vector<Value>& args) {
    if (name != "attachVideo" && name != "clear") {
        return std::nullopt;
    }
    const auto clip = resolve(root_, path);
    if (!clip || clip->object == nullptr || clip->object->character == nullptr ||
        !std::holds_alternative<swf::VideoStream>(*clip->object->character)) {
        return std::nullopt;
    }
    if (name == "clear") {
        clip->object->feed.reset();
        return Value(Undefined{});
    }
    // Any argument that is not an object with stream state detaches, not only null.
    const auto* ref = std::get_if<ObjectRef>(&argument(args, 0));
    const auto found = ref != nullptr ? s_.streams.find(ref->index) : s_.streams.end();
    if (found == s_.streams.end()) {
        clip->object->feed.reset();  // attachVideo(null) detaches
    } else {
        // The Video shares the stream's feed, so the frame updates of advanceStreams show with no
        // further call.
        clip->object->feed = found->second.feed;
    }
    return Value(Undefined{});
}

}  // namespace lumigrab::player::avm1
