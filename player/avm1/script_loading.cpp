// Files beside the movie, as scripts load them: movies and pictures into clips (loadMovie,
// MovieClipLoader), variables into clips (loadVariables) and into LoadVars objects, and the
// text of XML objects. Every file comes through the playback's FileGate and arrives on a later
// tick, as a local file does in players; then the loader's events fire in players' order.
#include "player/loading/form_encoding.h"
#include "player/loading/file_gate.h"
#include "player/loading/loaded_content.h"
#include "player/player_error.h"
#include "script_machine.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <cmath>
#include <utility>

namespace lumigrab::player::avm1 {
namespace {

// GetUrl2's flags.
constexpr int kLoadTarget = 0x40;     // the target is a clip, not a window or level
constexpr int kLoadVariables = 0x80;  // the file holds variables for the target

// The i-th argument, or a shared undefined when the script passed fewer. Returning a reference to
// a static keeps the result valid after the call.
const Value& argument(const std::vector<Value>& args, std::size_t i) {
    static const Value none = Undefined{};
    return i < args.size() ? args[i] : none;
}

// Percent-encodes every byte except ASCII letters, digits and `-`, `_`, `.`, `~`, with uppercase
// hex. For example, a space (0x20) becomes %20 and "a&b" becomes "a%26b".
std::string escapeForm(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        // The cast to unsigned char keeps bytes above 127 from reaching isalnum as negative
        // values, which it does not accept.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            // High nibble first, then low: byte 0xE9 gives 'E' from 0xE9 >> 4 and '9' from 0xE9 &
            // 15.
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// The name=value pairs of a form-encoded text, in order.
std::vector<std::pair<std::string, std::string>> decodeVariables(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start < text.size()) {
        // With no further '&', find gives npos, and the min clamps it to the text's end, so the
        // last pair runs to the end.
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string_view pair = text.substr(start, end - start);
        // Empty pairs, as in "a=1&&b=2" or after a trailing '&', are skipped.
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            // A pair without '=' gives its whole text as the name and an empty value: "flag&x=1"
            // yields ("flag", "") and ("x", "1").
            pairs.emplace_back(loading::unescapeForm(pair.substr(0, eq)),
                               eq == std::string_view::npos ? std::string() : loading::unescapeForm(pair.substr(eq + 1)));
        }
        // Steps past the '&'. After the last pair this becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return pairs;
}

}  // namespace

// Keeps a loader's listeners as a script array in its member "_listeners", so scripts can read and
// change the list too.
struct LoadMethods {
    // The loader object's own members for its events, or its listeners'.
    static std::vector<Value> listeners(Machine& m, ObjectRef loader) {
        // At most 256 listeners are read, and each costs a step inside elementsOf.
        return m.elementsOf(m.getMember(loader, "_listeners"), 256);
    }
    static void setListeners(Machine& m, ObjectRef loader, std::vector<Value> list) {
        // Each change stores a whole new array rather than editing the old one.
        m.setMember(loader, "_listeners", m.newArray(std::move(list)));
    }
};

Value Machine::newLoader(ObjectKind kind, const std::vector<Value>& args) {
    const ObjectRef made = newObject(kind);
    if (kind == ObjectKind::ClipLoader) {
        // A broadcaster from the start, itself its first listener.
        LoadMethods::setListeners(*this, made, {made});
    } else {
        // LoadVars and XML objects start unloaded; finishLoad sets `loaded` to the outcome.
        setMember(made, "loaded", false);
    }
    return made;
}

bool Machine::requestLoad(LoadKind kind, DisplayPath target, std::optional<ObjectRef> owner, const std::string& url) {
    // Returns false without charging a step.
    if (url.empty() || s_.loads.size() >= kMaxPendingLoads) {
        return false;
    }
    // Can throw Halt when the tick's step budget is spent.
    step(1);
    std::string base;
    // When the target clip shows a loaded movie rather than the main one, the URL resolves against
    // that movie's folder; otherwise `base` stays empty.
    if (const auto clip = resolve(root_, target); clip && clip->timeline != nullptr && s_.files != nullptr &&
                                                   &clip->timeline->movie() != &root_.movie()) {
        base = s_.files->baseOf(clip->timeline->movie().folder);
    }
    // A clip takes the last file asked for it.
    if (kind == LoadKind::Movie) {
        // Only a movie load that is still waiting is dropped. A load already placed and waiting
        // for onLoadInit stays queued, so two loadMovie calls on one clip in one tick fetch only
        // the second URL.
        std::erase_if(s_.loads, [&](const PendingLoad& l) { return l.kind == kind && !l.placed && l.target == target; });
    }
    // The last field is `placed`: false until the movie is put in its clip.
    s_.loads.push_back({kind, std::move(target), owner, url, std::move(base), false});
    return true;
}

std::optional<DisplayPath> Machine::loadTarget(const Value& target) {
    // A clip gives its path directly; a string is looked up as a target path; any other value
    // names no clip.
    if (const auto* clip = std::get_if<ClipRef>(&target)) {
        return clip->path;
    }
    if (const auto* path = std::get_if<std::string>(&target)) {
        if (const Value found = targetClip(*path); const auto* clip = std::get_if<ClipRef>(&found)) {
            return clip->path;
        }
    }
    return std::nullopt;
}

std::optional<int> levelNumber(const std::string& name) {
    constexpr std::string_view kPrefix = "_level";
    // Accepts "_level" plus one to three characters, which must all be digits and come to at most
    // kMaxLevel. "_level12" gives 12, "_level007" gives 7, "_level256" is too high, and
    // "_level1000" is too long.
    if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 3 || !name.starts_with(kPrefix)) {
        return std::nullopt;
    }
    int n = 0;
    for (std::size_t i = kPrefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::nullopt;
        }
        n = n * 10 + (name[i] - '0');
    }
    return n <= kMaxLevel ? std::optional<int>(n) : std::nullopt;
}

// Level 0 is the empty path, the main timeline. Level n lives at depth kLevelDepth + n (level 3 at
// 0xff03) and exists only if the main display list holds an object there.
std::optional<ClipRef> Machine::level(int n) const {
    if (n == 0) {
        return ClipRef{};
    }
    const auto depth = static_cast<std::uint16_t>(kLevelDepth + n);
    if (!root_.objects().contains(depth)) {
        return std::nullopt;
    }
    return ClipRef{{depth}};
}

// loadMovieNum, loadVariablesNum and unloadMovieNum: a movie goes into an empty clip above
// everything of _level0, made the first time the level is named; an empty URL takes it away.
// Level 0, the movie itself, stays as it is.
void Machine::loadLevel(int n, const std::string& url, bool variables) {
    if (n == 0) {
        return;
    }
    const auto depth = static_cast<std::uint16_t>(kLevelDepth + n);
    const auto top = resolve(root_, {});
    if (!top || top->list == nullptr || top->timeline == nullptr) {
        return;
    }
    // An empty movie URL unloads the level by removing its clip.
    if (url.empty() && !variables) {
        top->list->erase(depth);
        return;
    }
    // Variables go only into a level that already exists; a load into an unused level is ignored.
    if (variables) {
        if (level(n)) {
            requestLoad(LoadKind::Variables, {depth}, std::nullopt, url);
        }
        return;
    }
    // The first movie load into a level makes an empty clip named "_levelN" to receive it.
    if (!level(n)) {
        try {
            top->timeline->attach(std::nullopt, depth, "_level" + std::to_string(n));
        } catch (const PlayerError&) {
            // Past the object budget, attach throws PlayerError, which here ends the running
            // script.
            throw Halt{};  // past the budget of objects
        }
    }
    requestLoad(LoadKind::Movie, {depth}, std::nullopt, url);
}

void Machine::getUrl(const std::string& url, const std::string& target, int flags) {
    // Without the clip flag, only "_levelN" targets load anything; other targets are ignored.
    if ((flags & kLoadTarget) == 0) {
        if (const std::optional<int> n = levelNumber(target)) {
            loadLevel(*n, url, (flags & kLoadVariables) != 0);
        }
        return;  // a window or fscommand: closed
    }
    // An empty target means the clip the script acts on (`target_`).
    const std::optional<DisplayPath> path = loadTarget(target.empty() ? Value(ClipRef{target_}) : Value(target));
    if (!path) {
        return;
    }
    if ((flags & kLoadVariables) != 0) {
        requestLoad(LoadKind::Variables, *path, std::nullopt, url);
    } else if (url.empty()) {
        if (!path->empty()) {
            if (const auto parent = resolve(root_, DisplayPath(path->begin(), path->end() - 1));
                parent && parent->timeline != nullptr) {
                parent->timeline->load(path->back(), nullptr);
            }
        }
    } else {
        requestLoad(LoadKind::Movie, *path, std::nullopt, url);
    }
}

std::optional<Value> Machine::callClipLoadMethod(const DisplayPath& path, const std::string& name,
                                                 const std::vector<Value>& args) {
    // Video objects' methods are tried first, so their names take precedence over the load methods
    // below.
    if (std::optional<Value> video = callVideoMethod(path, name, args)) {
        return video;
    }
    const auto clip = resolve(root_, path);
    if (!clip || clip->timeline == nullptr) {
        return std::nullopt;
    }
    if (name == "loadMovie") {
        requestLoad(LoadKind::Movie, path, std::nullopt, toString(argument(args, 0)));
        return Value(Undefined{});
    }
    if (name == "loadVariables") {
        requestLoad(LoadKind::Variables, path, std::nullopt, toString(argument(args, 0)));
        return Value(Undefined{});
    }
    if (name == "unloadMovie") {
        if (!path.empty()) {
            if (const auto parent = resolve(root_, DisplayPath(path.begin(), path.end() - 1));
                parent && parent->timeline != nullptr) {
                parent->timeline->load(path.back(), nullptr);
            }
        }
        return Value(Undefined{});
    }
    const swf::Movie& movie = clip->timeline->movie();
    if (name == "getBytesLoaded" || name == "getBytesTotal") {
        // Both report the movie's full file length: a load is complete the moment it is placed, so
        // loaded always equals total.
        return Value(static_cast<double>(movie.header.fileLength));
    }
    if (name == "getSWFVersion") {
        return Value(static_cast<double>(movie.header.version));
    }
    return std::nullopt;
}

Value Machine::callLoaderMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args) {
    const ObjectKind kind = s_.objects[owner.index].kind;
    if (kind == ObjectKind::ClipLoader) {
        if (name == "loadClip") {
            const std::optional<DisplayPath> target = loadTarget(argument(args, 1));
            // False when the target clip is not found or the request is rejected.
            return target && requestLoad(LoadKind::Movie, *target, owner, toString(argument(args, 0)));
        }
        if (name == "unloadClip") {
            const std::optional<DisplayPath> target = loadTarget(argument(args, 0));
            // The main timeline, with its empty path, cannot be unloaded.
            if (!target || target->empty()) {
                return false;
            }
            if (const auto parent = resolve(root_, DisplayPath(target->begin(), target->end() - 1));
                parent && parent->timeline != nullptr) {
                return parent->timeline->load(target->back(), nullptr) != nullptr;
            }
            return false;
        }
        // Both fields hold the target movie's file length, or 0 when the target does not resolve
        // to a timeline.
        if (name == "getProgress") {
            const ObjectRef progress = newObject(ObjectKind::Plain);
            double bytes = 0;
            if (const std::optional<DisplayPath> target = loadTarget(argument(args, 0))) {
                if (const auto clip = resolve(root_, *target); clip && clip->timeline != nullptr) {
                    bytes = clip->timeline->movie().header.fileLength;
                }
            }
            setMember(progress, "bytesLoaded", bytes);
            setMember(progress, "bytesTotal", bytes);
            return progress;
        }
        if (name == "addListener" || name == "removeListener") {
            const Value& listener = argument(args, 0);
            std::vector<Value> list = LoadMethods::listeners(*this, owner);
            // Erasing before adding means a listener added twice moves to the end instead of being
            // listed twice. removeListener reports whether the listener was present.
            const bool had = std::erase(list, listener) > 0;
            if (name == "addListener") {
                list.push_back(listener);
            }
            LoadMethods::setListeners(*this, owner, std::move(list));
            // addListener always answers true.
            return name == "addListener" || had;
        }
        // The first argument is the event name and the rest go to the handlers. With no arguments,
        // nothing is sent.
        if (name == "broadcastMessage" && !args.empty()) {
            broadcast(owner, toString(args.front()), std::vector<Value>(args.begin() + 1, args.end()));
        }
        return Undefined{};
    }
    // LoadVars and XML.
    if (name == "load") {
        // Cleared before queuing, so it stays false if the request is rejected.
        setMember(owner, "loaded", false);
        // The owner object receives the result, so the target path stays empty.
        return requestLoad(kind == ObjectKind::Xml ? LoadKind::Xml : LoadKind::VarsObject, {}, owner,
                           toString(argument(args, 0)));
    }
    if (name == "send" || name == "sendAndLoad") {
        return false;  // nothing leaves the movie
    }
    if (kind == ObjectKind::LoadVars && name == "decode") {
        // Each pair becomes a member in order, so a repeated name keeps its last value.
        for (auto& [key, value] : decodeVariables(toString(argument(args, 0)))) {
            setMember(owner, key, std::move(value));
        }
        return Undefined{};
    }
    if (kind == ObjectKind::LoadVars && name == "toString") {
        std::string out;
        // Skips `loaded`, members starting with "on", and functions, then joins escaped pairs with
        // '&'. Members a = "x y" and b = 1 give "a=x%20y&b=1", in memberNames' order.
        for (const std::string& key : memberNames(owner)) {
            const Value value = getMember(owner, key);
            if (key == "loaded" || key.starts_with("on") || std::holds_alternative<FunctionRef>(value)) {
                continue;
            }
            out += (out.empty() ? "" : "&") + escapeForm(key) + "=" + escapeForm(toString(value));
        }
        return out;
    }
    if (name == "getBytesLoaded" || name == "getBytesTotal") {
        // `_bytes` is set by finishLoad, so these are undefined before the first load ends.
        return getMember(owner, "_bytes");
    }
    return Undefined{};
}

void Machine::callHandler(const Value& owner, const std::string& name, const std::vector<Value>& args) {
    // Only a function member is called; other values are silently ignored. A Halt inside the
    // handler is contained unless the step budget is spent.
    const Value handler = getMember(owner, name);
    if (const auto* f = std::get_if<FunctionRef>(&handler)) {
        untilOutOfSteps([&] { call(*f, owner, args); });
    }
}

// A script's own broadcastMessage replaces the loader's, as players call it by name.
void Machine::broadcast(ObjectRef loader, const std::string& event, std::vector<Value> args) {
    // The script's function receives the event name as its first argument, followed by the event's
    // own arguments.
    const Value own = getMember(loader, "broadcastMessage");
    if (const auto* f = std::get_if<FunctionRef>(&own)) {
        args.insert(args.begin(), event);
        untilOutOfSteps([&] { call(*f, loader, args); });
        return;
    }
    // Otherwise each listener's member named after the event is called. The loader is its own
    // first listener, so its own handlers fire too.
    for (const Value& listener : LoadMethods::listeners(*this, loader)) {
        callHandler(listener, event, args);
    }
}

void Machine::completeLoads() {
    // Loads asked for while these complete wait for the next tick.
    std::vector<PendingLoad> due = std::exchange(s_.loads, {});
    // Taking the whole queue first means a load requested by a handler during this loop waits for
    // the next tick.
    for (PendingLoad& load : due) {
        finishLoad(load);
        // A placed movie with a loader is queued again, so onLoadInit fires on the next tick,
        // after the clip's first frame has played.
        if (load.kind == LoadKind::Movie && load.placed && load.owner) {
            s_.loads.push_back(std::move(load));  // onLoadInit follows its first frame
        }
    }
    // Streams advance after the loads, so a stream started in this tick moves on at once.
    advanceStreams();
}

void Machine::finishLoad(PendingLoad& load) {
    // Second pass for a placed movie: fire onLoadInit and clear `placed`, so completeLoads does
    // not queue it again.
    if (load.placed) {
        broadcast(*load.owner, "onLoadInit", {ClipRef{load.target}});
        load.placed = false;
        return;
    }
    const ClipRef target{load.target};
    GateFile file;
    if (s_.files == nullptr) {
        file.error = "the movie loads no files";
    } else if (s_.loadsDone >= kMaxScriptLoads || s_.bytesLoaded >= kMaxScriptLoadedBytes) {
        file.error = "the movie has loaded all the files it may";
    } else {
        ++s_.loadsDone;
        file = s_.files->read(load.url, load.base);
        s_.bytesLoaded += file.bytes.size();
    }
    // 0 for a failed read, whose bytes are empty.
    const double size = static_cast<double>(file.bytes.size());
    switch (load.kind) {
    case LoadKind::Movie: {
        std::shared_ptr<const swf::Movie> movie;
        // The main timeline has no parent, so a movie load aimed at the empty path always fails.
        const auto parent = load.target.empty()
                                ? std::nullopt
                                : resolve(root_, DisplayPath(load.target.begin(), load.target.end() - 1));
        if (file.ok() && parent && parent->timeline != nullptr) {
            try {
                // The loaded movie gets the main movie's version and the folder of its own file
                // under the gate's folder.
                movie = loadedMovie(file.bytes, root_.movie().header.version,
                                    s_.files->folder() / FileGate::folderOf(file.relative));
            } catch (const swf::ParseError&) {
                // A file that does not parse fails the same way as one that was not found.
                movie = nullptr;
            }
        }
        if (!movie) {
            if (load.owner) {
                // Every failure reports the same code, "URLNotFound", with HTTP status 0.
                broadcast(*load.owner, "onLoadError", {target, std::string("URLNotFound"), 0.0});
            }
            return;
        }
        if (load.owner) {
            broadcast(*load.owner, "onLoadStart", {target});
            // Progress fires once, with loaded and total bytes both equal to the size: a 5000-byte
            // file reports (5000, 5000).
            broadcast(*load.owner, "onLoadProgress", {target, size, size});
        }
        // Found again: the handlers may have removed the clip or its parent.
        const auto into = resolve(root_, DisplayPath(load.target.begin(), load.target.end() - 1));
        try {
            if (!into || into->timeline == nullptr ||
                into->timeline->load(load.target.back(), std::move(movie)) == nullptr) {
                return;  // the clip went away while its file was read
            }
        } catch (const PlayerError&) {
            return;  // past the budget of objects: the clip stays empty
        }
        if (load.owner) {
            // The events so far, in order: onLoadStart, onLoadProgress, onLoadComplete. Setting
            // `placed` leads completeLoads to send onLoadInit on the next tick.
            broadcast(*load.owner, "onLoadComplete", {target, 0.0});
            load.placed = true;
        }
        return;
    }
    case LoadKind::Variables:
        if (file.ok()) {
            // Each pair becomes a variable of the target clip. A failed read changes nothing and
            // fires no event.
            for (auto& [key, value] : decodeVariables(std::string(file.bytes.begin(), file.bytes.end()))) {
                setMember(target, key, std::move(value));
            }
        }
        return;
    // A NetStream's play() queued this load; the stream starts with whatever was read, failed or
    // not.
    case LoadKind::Stream: startStream(*load.owner, file); return;
    case LoadKind::VarsObject:
    case LoadKind::Xml: {
        const ObjectRef owner = *load.owner;
        // Undefined when the read failed, so onData can tell a failure from an empty file.
        const Value text = file.ok() ? Value(std::string(file.bytes.begin(), file.bytes.end())) : Value(Undefined{});
        setMember(owner, "_bytes", size);
        // An onData handler takes over completely: the text is not parsed, `loaded` is not set and
        // onLoad is not called.
        if (std::holds_alternative<FunctionRef>(getMember(owner, "onData"))) {
            callHandler(owner, "onData", {text});
            return;
        }
        if (file.ok()) {
            if (load.kind == LoadKind::Xml) {
                // The text is known to be a string here because the read succeeded.
                parseXml(owner.index, std::get<std::string>(text));
            } else {
                callLoaderMethod(owner, "decode", {text});
            }
        }
        // After a failure, `loaded` is false and onLoad receives false, with the object's earlier
        // contents left as they were.
        setMember(owner, "loaded", file.ok());
        callHandler(owner, "onLoad", {file.ok()});
        return;
    }
    }
}

}  // namespace lumigrab::player::avm1
