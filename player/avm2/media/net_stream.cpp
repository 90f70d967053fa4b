// NetConnection, NetStream and Video for ActionScript 3. A stream's methods only change its
// state; the file it plays is read and its status events are sent on the next tick, so that
// listeners added right after play() hear them and handlers never run inside one another.
// Sound is not played.
#include "media.h"

#include "player/avm2/display/display_link.h"
#include "player/avm2/events/events.h"
#include "player/loading/file_gate.h"
#include "swf/flv.h"
#include "swf/movie.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace lumigrab::player::avm2::media {
namespace {

// Gives ActionScript 3 NetConnection, NetStream and Video, with each connection or stream keeping
// a NetState as its native object. Methods change that state and call watch, which adds the object
// to the world's netObjects. Once a tick, runStreams calls step for each listed object. step first
// opens any file play() asked for: it parses the FLV, fills the shared VideoFeed and queues
// Play.Start and Buffer.Full, or StreamNotFound. It then sends every queued status as a
// NetStatusEvent, calls the client's onMetaData right after Play.Start, and from the clock works
// out the stream time and the picture due. A Video shows a stream by sharing its feed pointer, so
// every change step makes to the feed reaches each attached Video.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

struct Status {
    std::string code;
    std::string level;
};

// A NetConnection or a NetStream: what the next tick has to send or read.
struct NetState {
    bool isStream = false;
    // Statuses queued by methods or by openFile; step sends them in order and empties the list.
    std::vector<Status> pending;
    // NetStream only.
    Value client;                                  // receives onMetaData; the stream itself by default
    std::optional<std::string> fileAsked;          // play()'s name, read on the next tick
    // Shared with every Video attached through attachNetStream; stopFile resets the object in
    // place, so the sharing holds across files.
    std::shared_ptr<VideoFeed> feed = std::make_shared<VideoFeed>();
    // Must stay in ascending order, because step looks up the picture due with upper_bound.
    std::vector<std::uint32_t> times;              // of each picture, in milliseconds
    std::optional<swf::FlvValue> metaData;         // sent to the client after Play.Start
    double length = 0;                             // milliseconds
    double startedAt = 0;                          // the clock when the stream's time 0 played
    // -1 means the stream is running; a value of 0 or more is the frozen stream time, and
    // streamTime then ignores the clock.
    double pausedAt = -1;                          // the stream's time while paused
    double time = 0;                               // milliseconds, as of the last tick
    double bufferTime = 0.1;
    double bytes = 0;
    bool playing = false;
    // Makes Play.Stop go out only once per time the end is reached; seek clears it so the end can
    // be reported again.
    bool stopSent = false;
};

// Video keeps a box of its own to show the stream in: the character the painter reads.
struct VideoNode : display::DisplayNode {
    // videoInit points the node's character at this box, so width, height, smoothing and
    // deblocking set by scripts are what gets drawn.
    swf::Character box = swf::VideoStream{};
};

NetState& state(Machine& vm, Value v) {
    if (!v.isObject() || !v.o->native || !(vm.isInstance(v, vm.builtin("flash.net.NetStream")) ||
                                          vm.isInstance(v, vm.builtin("flash.net.NetConnection")))) {
        vm.throwError("TypeError", vm.describe(v) + " is not a NetConnection or NetStream");
    }
    return *const_cast<NetState*>(static_cast<const NetState*>(v.o->native.get()));
}

// The object has work for the next tick.
void watch(Machine& vm, Object* o) {
    auto& waiting = display::world(vm).netObjects;
    // Keeps each object on the list at most once, however many methods call this before the tick.
    if (std::find(waiting.begin(), waiting.end(), o) == waiting.end()) waiting.push_back(o);
}

void queue(Machine& vm, Value self, Status status) {
    state(vm, self).pending.push_back(std::move(status));
    watch(vm, self.o);
}

// The client starts as the stream itself, so onMetaData is looked up on the stream unless a client
// is set. A non-object self gets no state, so later method calls on it throw TypeError.
Value netInit(Machine& vm, Value self, bool stream) {
    if (!self.isObject()) return Value();
    auto s = std::make_shared<NetState>();
    s->isStream = stream;
    s->client = self;
    vm.charge(sizeof(NetState));
    self.o->native = std::move(s);
    return Value();
}

Value connectionInit(Machine& vm, Value self, std::span<const Value>) { return netInit(vm, self, false); }
Value streamInit(Machine& vm, Value self, std::span<const Value>) { return netInit(vm, self, true); }

// Only the local "connection" to files opens; servers stay closed.
Value connect(Machine& vm, Value self, std::span<const Value> args) {
    // Only null or undefined counts as local: connect(null) queues Connect.Success, and any server
    // URL queues Connect.Failed at level error; both go out on the next tick.
    const bool local = arg(args, 0).isNullish();
    queue(vm, self, local ? Status{"NetConnection.Connect.Success", "status"}
                          : Status{"NetConnection.Connect.Failed", "error"});
    return Value();
}

// Example: startedAt 1000, clock 3500 and length 2000 give 2500, clamped to 2000. While paused,
// pausedAt is returned, clamped the same way.
double streamTime(const NetState& s, double now) {
    const double t = s.pausedAt >= 0 ? s.pausedAt : now - s.startedAt;
    return std::clamp(t, 0.0, s.length);
}

// Nothing plays; attached Videos keep the feed, empty.
void stopFile(NetState& s) {
    *s.feed = VideoFeed{};
    s.times.clear();
    s.metaData.reset();
    s.length = s.time = s.startedAt = 0;
    s.pausedAt = -1;
    s.playing = s.stopSent = false;
}

// Only records the name. A second play before the tick replaces it, and no status is queued until
// openFile runs.
Value play(Machine& vm, Value self, std::span<const Value> args) {
    NetState& s = state(vm, self);
    s.fileAsked = vm.toString(arg(args, 0));
    watch(vm, self.o);
    return Value();
}

// Returns early when already in the requested state, so repeated pause() calls queue no extra
// notifications.
void setPaused(Machine& vm, Value self, bool pause) {
    NetState& s = state(vm, self);
    const bool paused = s.pausedAt >= 0;
    if (pause == paused) return;
    if (pause) {
        s.pausedAt = streamTime(s, vm.clockMs);
    } else {
        // Moves the start so time carries on from where it stopped: pausedAt 4000 at clock 10000
        // gives startedAt 6000.
        s.startedAt = vm.clockMs - s.pausedAt;
        s.pausedAt = -1;
    }
    // Notifications are queued only while a file plays. openFile calls stopFile, which clears
    // pausedAt, so a pause made between play() and the next tick does not carry over.
    if (s.playing) queue(vm, self, {pause ? "NetStream.Pause.Notify" : "NetStream.Unpause.Notify", "status"});
}

Value pause(Machine& vm, Value self, std::span<const Value>) { setPaused(vm, self, true); return Value(); }
Value resume(Machine& vm, Value self, std::span<const Value>) { setPaused(vm, self, false); return Value(); }
Value togglePause(Machine& vm, Value self, std::span<const Value>) {
    setPaused(vm, self, state(vm, self).pausedAt < 0);
    return Value();
}

Value seek(Machine& vm, Value self, std::span<const Value> args) {
    NetState& s = state(vm, self);
    const double seconds = vm.toNumber(arg(args, 0));
    // Seconds become milliseconds; NaN or infinity becomes 0, and the result is clamped to the
    // length. seek(3.5) on a 2000 ms stream lands at 2000, and before a file opens every seek
    // lands at 0.
    const double to = std::clamp(std::isfinite(seconds) ? seconds * 1000.0 : 0.0, 0.0, s.length);
    if (s.pausedAt >= 0) {
        s.pausedAt = to;
    } else {
        s.startedAt = vm.clockMs - to;
    }
    s.stopSent = false;
    if (s.playing) queue(vm, self, {"NetStream.Seek.Notify", "status"});
    return Value();
}

Value close(Machine& vm, Value self, std::span<const Value>) {
    NetState& s = state(vm, self);
    // Dropping fileAsked also cancels a play() that has not reached its tick yet.
    s.fileAsked.reset();
    stopFile(s);
    return Value();
}

Value getTime(Machine& vm, Value self, std::span<const Value>) {
    // Floors the milliseconds before turning them into seconds: 2500.7 ms reads as 2.5.
    return Value::number(std::floor(state(vm, self).time) / 1000.0);
}
Value getBufferTime(Machine& vm, Value self, std::span<const Value>) { return Value::number(state(vm, self).bufferTime); }
Value setBufferTime(Machine& vm, Value self, std::span<const Value> args) {
    state(vm, self).bufferTime = vm.toNumber(arg(args, 0));
    return Value();
}
Value getBytes(Machine& vm, Value self, std::span<const Value>) { return Value::number(state(vm, self).bytes); }
Value getClient(Machine& vm, Value self, std::span<const Value>) { return state(vm, self).client; }
Value setClient(Machine& vm, Value self, std::span<const Value> args) {
    const Value c = arg(args, 0);
    if (!c.isObject()) vm.throwError("TypeError", "a NetStream's client must be an object");
    state(vm, self).client = c;
    return Value();
}
Value zero(Machine&, Value, std::span<const Value>) { return Value::integer(0); }
Value nothing(Machine&, Value, std::span<const Value>) { return Value(); }

// Runs Event's own native init for type, bubbles and cancelable, then takes the fourth argument as
// info, which matches the order sendStatus uses.
Value statusInit(Machine& vm, Value self, std::span<const Value> args) {
    Class* event = vm.builtin("flash.events.Event");
    if (event->init.native != nullptr) event->init.native(vm, self, args);
    vm.setPublic(self, "info", args.size() > 3 ? args[3] : Value::null());
    return Value();
}

// Video(width = 320, height = 240).
Value videoInit(Machine& vm, Value self, std::span<const Value> args) {
    display::DisplayNode& n = display::ensureNode<VideoNode>(vm, self);
    // The cast fails when the object already had a node of another type; that node's character is
    // then left as it was.
    if (auto* v = dynamic_cast<VideoNode*>(&n)) {
        const auto size = [&](std::size_t i, int fallback) {
            const double d = args.size() > i ? vm.toNumber(args[i]) : fallback;
            // Each side is clamped to 0 to 8191, and a non-finite value becomes 0: Video(10000,
            // -5) gives a box of 8191 by 0.
            return static_cast<std::uint16_t>(std::isfinite(d) ? std::clamp(d, 0.0, 8191.0) : 0.0);
        };
        auto& box = std::get<swf::VideoStream>(v->box);
        box.width = size(0, 320);
        box.height = size(1, 240);
        v->character = &v->box;
    }
    return Value();
}

display::DisplayNode& videoNode(Machine& vm, Value self) {
    display::DisplayNode* n = display::nodeOf(vm, self);
    if (n == nullptr) vm.throwError("TypeError", vm.describe(self) + " is not a Video");
    return *n;
}

// The box the node shows its pictures in: its own or the timeline's character. Scripts may
// change how it is drawn, so a Video placed by the timeline gets a box of its own first.
swf::VideoStream* box(Machine& vm, Value self) {
    display::DisplayNode& n = videoNode(vm, self);
    // Nodes that are not VideoNodes give null, so smoothing and deblocking read false and 0 on
    // them and their setters do nothing.
    if (auto* v = dynamic_cast<VideoNode*>(&n)) return &std::get<swf::VideoStream>(v->box);
    return nullptr;
}

Value attachNetStream(Machine& vm, Value self, std::span<const Value> args) {
    display::DisplayNode& n = videoNode(vm, self);
    const Value s = arg(args, 0);
    if (s.isObject() && vm.isInstance(s, vm.builtin("flash.net.NetStream"))) {
        // The Video shares the stream's feed pointer; any argument that is not a NetStream
        // detaches the Video.
        n.feed = state(vm, s).feed;
    } else {
        n.feed.reset();
    }
    return Value();
}

Value clearVideo(Machine& vm, Value self, std::span<const Value>) {
    display::DisplayNode& n = videoNode(vm, self);
    // Gives the Video a new empty feed of its own, which also cuts it off from the stream it was
    // attached to; a detached Video is left as it is.
    if (n.feed) n.feed = std::make_shared<const VideoFeed>();
    return Value();
}

Value getSmoothing(Machine& vm, Value self, std::span<const Value>) {
    const swf::VideoStream* b = box(vm, self);
    return Value::boolean(b != nullptr && b->smoothing);
}
Value setSmoothing(Machine& vm, Value self, std::span<const Value> args) {
    if (swf::VideoStream* b = box(vm, self)) b->smoothing = toBoolean(arg(args, 0));
    return Value();
}
Value getDeblocking(Machine& vm, Value self, std::span<const Value>) {
    const swf::VideoStream* b = box(vm, self);
    return Value::integer(b != nullptr ? b->deblocking : 0);
}
Value setDeblocking(Machine& vm, Value self, std::span<const Value> args) {
    // Values outside 0 to 6 are clamped to the nearest end.
    if (swf::VideoStream* b = box(vm, self)) b->deblocking = static_cast<std::uint8_t>(std::clamp(vm.toInt32(arg(args, 0)), 0, 6));
    return Value();
}
Value videoWidth(Machine& vm, Value self, std::span<const Value>) {
    const display::DisplayNode& n = videoNode(vm, self);
    // Reads 0 until step marks the feed started, which needs at least one picture time.
    return Value::integer(n.feed && n.feed->stream && n.feed->started ? n.feed->stream->width : 0);
}
Value videoHeight(Machine& vm, Value self, std::span<const Value>) {
    const display::DisplayNode& n = videoNode(vm, self);
    return Value::integer(n.feed && n.feed->stream && n.feed->started ? n.feed->stream->height : 0);
}

// FLV values as script values, one step of the budget each.
Value toScript(Machine& vm, const swf::FlvValue& v, int depth) {
    vm.charge(sizeof(Value));
    if (const auto* n = std::get_if<double>(&v.value)) return Value::number(*n);
    if (const auto* b = std::get_if<bool>(&v.value)) return Value::boolean(*b);
    if (const auto* t = std::get_if<std::string>(&v.value)) return vm.str(*t);
    if (std::holds_alternative<std::nullptr_t>(v.value)) return Value::null();
    const auto* members = std::get_if<swf::FlvValue::Members>(&v.value);
    if (members == nullptr || depth > 64) return Value();
    if (v.isArray) {
        std::vector<Value> elements;
        for (const auto& [key, value] : *members) elements.push_back(toScript(vm, value, depth + 1));
        return Value::object(vm.newArray(std::move(elements)));
    }
    const Value object = Value::object(vm.newObject(vm.objectClass()));
    for (const auto& [key, value] : *members) vm.setPublic(object, key, toScript(vm, value, depth + 1));
    return object;
}

void openFile(Machine& vm, NetState& s, const std::string& url) {
    // Called first so that a failed open still leaves the feed, times and length empty.
    stopFile(s);
    const display::World& w = display::world(vm);
    std::optional<swf::Flv> flv;
    if (w.files != nullptr) {
        const GateFile file = w.files->read(url);
        if (file.ok()) {
            try {
                flv = swf::readFlv(file.bytes);
                s.bytes = static_cast<double>(file.bytes.size());
            } catch (const swf::ParseError&) {
                flv.reset();
            }
        }
    }
    if (!flv) {
        // Queued straight onto pending, since step sends the pending list right after openFile
        // returns.
        s.pending.push_back({"NetStream.Play.StreamNotFound", "error"});
        return;
    }
    // flvVideoStream also fills s.times with each picture's time.
    s.feed->stream = std::make_shared<swf::VideoStream>(swf::flvVideoStream(*flv, s.times));
    double last = s.times.empty() ? 0.0 : s.times.back();
    for (const swf::FlvAudioTag& a : flv->audio) last = std::max(last, static_cast<double>(a.time));
    const double duration = flv->metaNumber("duration").value_or(0.0) * 1000.0;
    // The length is the largest of the last picture time, the last audio time, and the metadata
    // duration in ms capped at 4e9. For example, duration 12.5 and a last picture at 12000 give
    // 12500. A non-finite duration is ignored.
    s.length = std::isfinite(duration) ? std::max(last, std::min(duration, 4e9)) : last;
    s.startedAt = vm.clockMs;
    s.playing = true;
    if (const swf::FlvValue* meta = flv->metaData()) s.metaData = *meta;
    s.pending.push_back({"NetStream.Play.Start", "status"});
    s.pending.push_back({"NetStream.Buffer.Full", "status"});
}

void sendStatus(Machine& vm, Value target, const Status& status) {
    const Value info = Value::object(vm.newObject(vm.objectClass()));
    vm.setPublic(info, "code", vm.str(status.code));
    vm.setPublic(info, "level", vm.str(status.level));
    const Value args[] = {vm.str("netStatus"), Value::boolean(false), Value::boolean(false), info};
    display::dispatchEvent(vm, target, vm.construct(Value::object(vm.builtin("flash.events.NetStatusEvent")->object), args));
}

void step(Machine& vm, Object* o, std::vector<std::string>& errors) {
    const Value self = Value::object(o);
    NetState& s = state(vm, self);
    const auto record = [&](std::string error) {
        if (!error.empty()) errors.push_back(std::move(error));
    };
    if (s.fileAsked) {
        const std::string url = *std::exchange(s.fileAsked, std::nullopt);
        openFile(vm, s, url);
    }
    // The list is swapped out first, so statuses that handlers queue while these are sent go out
    // on the next tick.
    const std::vector<Status> pending = std::exchange(s.pending, {});
    for (const Status& status : pending) {
        record(vm.run([&] { sendStatus(vm, self, status); }));
        if (status.code == "NetStream.Play.Start" && s.metaData) {
            // Exchanging clears the metadata, so onMetaData runs once per opened file, with the
            // client as this, and only when the client's onMetaData is an object.
            const swf::FlvValue meta = *std::exchange(s.metaData, std::nullopt);
            record(vm.run([&] {
                const Value handler = vm.getPublic(s.client, "onMetaData");
                if (handler.isObject()) {
                    const Value info[] = {toScript(vm, meta, 0)};
                    vm.call(handler, s.client, info);
                }
            }));
        }
    }
    if (!s.playing) return;
    const double t = streamTime(s, vm.clockMs);
    s.time = t;
    const auto due = std::upper_bound(s.times.begin(), s.times.end(), static_cast<std::uint32_t>(t));
    // Picks the last picture whose time is at or before t. With times {0, 40, 80} and t 50,
    // upper_bound finds 80 at index 2, so frame 1 is shown; a t before the first time gives frame
    // 0.
    s.feed->frame = static_cast<std::uint16_t>(due == s.times.begin() ? 0 : due - s.times.begin() - 1);
    s.feed->started = !s.times.empty();
    // playing stays true after the end, so the stream keeps being stepped; a seek back clears
    // stopSent, and Play.Stop and Buffer.Empty are sent again on the next end.
    if (t >= s.length && !s.stopSent) {
        s.stopSent = true;
        record(vm.run([&] { sendStatus(vm, self, {"NetStream.Play.Stop", "status"}); }));
        record(vm.run([&] { sendStatus(vm, self, {"NetStream.Buffer.Empty", "status"}); }));
    }
}

}  // namespace

std::vector<std::string> runStreams(Machine& vm) {
    std::vector<std::string> errors;
    auto& w = display::world(vm);
    // Walks a copy because handlers may call watch and add to netObjects; objects added that way
    // are kept by the erase below and stepped on the next tick.
    const std::vector<Object*> objects = w.netObjects;
    for (Object* o : objects) step(vm, o, errors);
    // Connections only ever have events to send; streams stay while a file is open.
    std::erase_if(w.netObjects, [&](Object* o) {
        const NetState& s = state(vm, Value::object(o));
        return s.pending.empty() && !s.fileAsked && !s.playing;
    });
    return errors;
}

void installMedia(Machine& vm) {
    auto& c = display::world(vm).classes;
    // NetStatusEvent extends Event, with info as an instance slot and NET_STATUS as a class
    // constant.
    Class* status = vm.defineClass("flash.events.NetStatusEvent", c.event, statusInit);
    vm.defineSlot(status->instanceTraits, "info", Value::null());
    vm.defineSlot(status->classTraits, "NET_STATUS", vm.str("netStatus"));

    Class* connection = vm.defineClass("flash.net.NetConnection", c.eventDispatcher, connectionInit);
    vm.defineMethod(connection->instanceTraits, "connect", connect);
    vm.defineMethod(connection->instanceTraits, "close", nothing);

    Class* stream = vm.defineClass("flash.net.NetStream", c.eventDispatcher, streamInit);
    auto& t = stream->instanceTraits;
    vm.defineMethod(t, "play", play);
    vm.defineMethod(t, "pause", pause);
    vm.defineMethod(t, "resume", resume);
    vm.defineMethod(t, "togglePause", togglePause);
    vm.defineMethod(t, "seek", seek);
    vm.defineMethod(t, "close", close);
    vm.defineGetter(t, "time", getTime);
    vm.defineGetter(t, "bufferTime", getBufferTime);
    vm.defineSetter(t, "bufferTime", setBufferTime);
    // Always reads 0.
    vm.defineGetter(t, "bufferLength", zero);
    vm.defineGetter(t, "bytesLoaded", getBytes);
    vm.defineGetter(t, "bytesTotal", getBytes);
    vm.defineGetter(t, "client", getClient);
    vm.defineSetter(t, "client", setClient);

    Class* video = vm.defineClass("flash.media.Video", c.displayObject, videoInit);
    auto& v = video->instanceTraits;
    vm.defineMethod(v, "attachNetStream", attachNetStream);
    vm.defineMethod(v, "attachCamera", nothing);
    vm.defineMethod(v, "clear", clearVideo);
    vm.defineGetter(v, "smoothing", getSmoothing);
    vm.defineSetter(v, "smoothing", setSmoothing);
    vm.defineGetter(v, "deblocking", getDeblocking);
    vm.defineSetter(v, "deblocking", setDeblocking);
    vm.defineGetter(v, "videoWidth", videoWidth);
    vm.defineGetter(v, "videoHeight", videoHeight);
}

}  // namespace lumigrab::player::avm2::media
