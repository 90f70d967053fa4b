// flash.display.Loader with its LoaderInfo and flash.net.URLRequest: a picture or movie beside
// the movie, read through the file gate on the next tick and shown as the loader's only child
// (a picture as a movie of one frame showing it), then open, progress, init and complete (or
// ioError) sent to contentLoaderInfo. The loaded movie's own scripts do not run.
#include "media.h"

#include "player/avm2/display/display_classes.h"
#include "player/loading/file_gate.h"
#include "player/loading/loaded_content.h"
#include "swf/movie.h"

#include <algorithm>
#include <optional>

namespace lumigrab::player::avm2::media {
namespace {

// Loads a movie file for a Loader one tick after load() and shows it as the loader's child, with a
// LoaderInfo that reports on it. load() only stores the URL and adds the Loader to the world's
// waiting list, so listeners added just after load() still hear every event. runLoaders takes that
// list once a tick and calls finish for each Loader, which reads and parses the file and builds a
// MovieClip on the loaded movie's main timeline. The LoaderInfo is a separate object whose
// InfoState points back at the Loader, and infoLoader uses that link to reach the LoaderNode.
// Events go to the LoaderInfo as open, progress, init and complete, or as ioError alone; each runs
// in its own vm.run so one handler's script error is recorded and the rest still run.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// fileAsked is set by load and cleared by finish or unload, so a load followed by an unload in the
// same tick ends with nothing loaded.
struct LoaderNode : display::DisplayNode {
    Value info;                            // its LoaderInfo
    std::optional<std::string> fileAsked;  // read on the next tick
    std::string url;
    double bytes = 0;
    std::shared_ptr<const swf::Movie> content;  // kept alive while shown
};

// The LoaderInfo's native state holds a plain pointer back to its Loader and does not own it.
struct InfoState {
    Object* loader = nullptr;
};

LoaderNode& loaderOf(Machine& vm, Value self) {
    auto* n = display::nodeAs<LoaderNode>(vm, self);
    if (n == nullptr) vm.throwError("TypeError", vm.describe(self) + " is not a Loader");
    return *n;
}

// Returns null instead of throwing, so LoaderInfo getters called on an object that no Loader made
// give their null or zero defaults.
LoaderNode* infoLoader(Machine& vm, Value info) {
    if (!info.isObject() || !info.o->native || !vm.isInstance(info, vm.builtin("flash.display.LoaderInfo"))) return nullptr;
    const auto* s = static_cast<const InfoState*>(info.o->native.get());
    return display::nodeAs<LoaderNode>(vm, Value::object(s->loader));
}

// Removes the first child until none are left, then drops the movie and the byte count so content,
// width, height and the byte getters read empty again.
void removeContent(Machine& vm, LoaderNode& n) {
    while (n.childCount() > 0) display::removeChild(vm, *n.child(0));
    n.content.reset();
    n.loaded.reset();
    n.bytes = 0;
}

Value loaderInit(Machine& vm, Value self, std::span<const Value>) {
    LoaderNode& n = display::ensureNode<LoaderNode>(vm, self);
    Object* info = vm.newObject(vm.builtin("flash.display.LoaderInfo"));
    auto s = std::make_shared<InfoState>();
    s->loader = self.o;
    info->native = std::move(s);
    n.info = Value::object(info);
    return Value();
}

// Reading the file waits for the next tick. The duplicate check keeps one waiting entry per
// Loader, and a second load before that tick overwrites fileAsked, so only the last URL is loaded.
Value load(Machine& vm, Value self, std::span<const Value> args) {
    LoaderNode& n = loaderOf(vm, self);
    const Value request = arg(args, 0);
    if (!request.isObject()) vm.throwError("TypeError", "Loader.load needs a URLRequest");
    n.fileAsked = vm.toString(vm.getPublic(request, "url"));
    auto& waiting = display::world(vm).loaders;
    if (std::find(waiting.begin(), waiting.end(), self.o) == waiting.end()) waiting.push_back(self.o);
    return Value();
}

Value unload(Machine& vm, Value self, std::span<const Value>) {
    LoaderNode& n = loaderOf(vm, self);
    n.fileAsked.reset();
    removeContent(vm, n);
    return Value();
}

// Child 0 is the loaded movie's root, because finish adds it at index 0; this returns null until
// complete.
Value content(Machine& vm, Value self, std::span<const Value>) {
    LoaderNode& n = loaderOf(vm, self);
    return n.childCount() > 0 ? Value::object(n.child(0)->script) : Value::null();
}
Value contentLoaderInfo(Machine& vm, Value self, std::span<const Value>) { return loaderOf(vm, self).info; }

Value infoContent(Machine& vm, Value self, std::span<const Value>) {
    LoaderNode* n = infoLoader(vm, self);
    return n != nullptr && n->childCount() > 0 ? Value::object(n->child(0)->script) : Value::null();
}
Value infoLoaderObject(Machine& vm, Value self, std::span<const Value>) {
    LoaderNode* n = infoLoader(vm, self);
    return n != nullptr ? Value::object(n->script) : Value::null();
}
// n->url is set as soon as finish starts, so it still holds the URL after a failed read; it reads
// null only before any load has finished.
Value infoUrl(Machine& vm, Value self, std::span<const Value>) {
    LoaderNode* n = infoLoader(vm, self);
    return n != nullptr && !n->url.empty() ? vm.str(n->url) : Value::null();
}
// Serves both bytesLoaded and bytesTotal. finish sets the size only after the open event, so open
// handlers read 0 and progress handlers read the full size.
Value infoBytes(Machine& vm, Value self, std::span<const Value>) {
    LoaderNode* n = infoLoader(vm, self);
    return Value::number(n != nullptr ? n->bytes : 0);
}
// The loaded movie's stage size, in pixels.
Value infoWidth(Machine& vm, Value self, std::span<const Value>) {
    LoaderNode* n = infoLoader(vm, self);
    if (n == nullptr || !n->content) return Value::integer(0);
    // Frame rects are in twips, 20 to a pixel, and integer division drops any fraction: xMin 0 and
    // xMax 11010 give 550.
    return Value::integer((n->content->header.frameRect.xMax - n->content->header.frameRect.xMin) / 20);
}
Value infoHeight(Machine& vm, Value self, std::span<const Value>) {
    LoaderNode* n = infoLoader(vm, self);
    if (n == nullptr || !n->content) return Value::integer(0);
    return Value::integer((n->content->header.frameRect.yMax - n->content->header.frameRect.yMin) / 20);
}

// A missing, null or undefined argument leaves url null; any other value is stored as its string.
Value requestInit(Machine& vm, Value self, std::span<const Value> args) {
    vm.setPublic(self, "url", args.empty() || args[0].isNullish() ? Value::null() : vm.str(vm.toString(args[0])));
    return Value();
}

Value nothing(Machine&, Value, std::span<const Value>) { return Value(); }

// Builds the event with the Event constructor's type, bubbles and cancelable arguments, the last
// two false, and dispatches it on the LoaderInfo.
void send(Machine& vm, Value target, const char* cls, const char* type) {
    const Value args[] = {vm.str(type), Value::boolean(false), Value::boolean(false)};
    display::dispatchEvent(vm, target, vm.construct(Value::object(vm.builtin(cls)->object), args));
}

void finish(Machine& vm, Object* o, std::vector<std::string>& errors) {
    LoaderNode& n = loaderOf(vm, Value::object(o));
    if (!n.fileAsked) return;
    // fileAsked is cleared before any handler runs, so a load() called from a handler this tick
    // puts the Loader back on the list for the next tick.
    const std::string url = *std::exchange(n.fileAsked, std::nullopt);
    const display::World& w = display::world(vm);
    // The old content is removed before the read, so a failed load leaves the Loader empty rather
    // than showing the previous movie.
    removeContent(vm, n);
    n.url = url;
    std::shared_ptr<const swf::Movie> movie;
    double size = 0;
    if (w.files != nullptr) {
        const GateFile file = w.files->read(url);
        if (file.ok()) {
            try {
                // Parses with the main movie's SWF version, or 10 when there is none, and passes
                // the folder that holds the file inside the gate's folder.
                movie = loadedMovie(file.bytes, w.movie != nullptr ? w.movie->header.version : 10,
                                    w.files->folder() / FileGate::folderOf(file.relative));
                size = static_cast<double>(file.bytes.size());
            } catch (const swf::ParseError&) {
                movie.reset();
            }
        }
    }
    const Value info = n.info;
    const auto record = [&](std::string error) {
        if (!error.empty()) errors.push_back(std::move(error));
    };
    if (!movie) {
        record(vm.run([&] { send(vm, info, "flash.events.IOErrorEvent", "ioError"); }));
        return;
    }
    record(vm.run([&] { send(vm, info, "flash.events.Event", "open"); }));
    n.bytes = size;
    record(vm.run([&] { send(vm, info, "flash.events.ProgressEvent", "progress"); }));
    record(vm.run([&] {
        // The movie's main timeline as the loader's child, drawn with the movie's characters.
        Object* root = vm.newObject(display::world(vm).classes.movieClip);
        auto node = std::make_shared<display::DisplayNode>();
        display::DisplayNode& r = *node;
        r.timeline = std::make_unique<display::TimelineState>();
        r.timeline->timeline = &movie->timeline;
        r.timeline->frame = -1;
        r.movie = movie.get();
        // r.movie is a plain pointer; loaded and n.content hold shared ownership and keep the
        // parsed movie alive while the node exists.
        r.loaded = movie;
        display::link(vm, root, std::move(node));
        n.content = movie;
        display::construct(vm, root);
        // Adding at index 0 keeps the root at child(0), where content reads it, even if a handler
        // added children during open or progress.
        display::addChildAt(vm, n, r, 0);
    }));
    record(vm.run([&] { send(vm, info, "flash.events.Event", "init"); }));
    record(vm.run([&] { send(vm, info, "flash.events.Event", "complete"); }));
}

}  // namespace

std::vector<std::string> runLoaders(Machine& vm) {
    std::vector<std::string> errors;
    // The list is swapped out for an empty one before the loop, so Loaders that call load() from a
    // handler wait for the next tick and do not change the vector being walked.
    const std::vector<Object*> loaders = std::exchange(display::world(vm).loaders, {});
    for (Object* o : loaders) finish(vm, o, errors);
    return errors;
}

void installLoader(Machine& vm) {
    auto& c = display::world(vm).classes;
    Class* request = vm.defineClass("flash.net.URLRequest", vm.objectClass(), requestInit);
    vm.defineSlot(request->instanceTraits, "url", Value::null());
    vm.defineSlot(request->instanceTraits, "method", vm.str("GET"));
    vm.defineSlot(request->instanceTraits, "data", Value::null());
    vm.defineSlot(request->instanceTraits, "contentType", Value::null());

    // Both classes reuse Event's native constructor, so they carry only type, bubbles and
    // cancelable.
    for (const char* name : {"flash.events.IOErrorEvent", "flash.events.ProgressEvent"}) vm.defineClass(name, c.event, c.event->init.native);

    Class* info = vm.defineClass("flash.display.LoaderInfo", c.eventDispatcher, nullptr);
    auto& it = info->instanceTraits;
    vm.defineGetter(it, "content", infoContent);
    vm.defineGetter(it, "loader", infoLoaderObject);
    vm.defineGetter(it, "url", infoUrl);
    vm.defineGetter(it, "bytesLoaded", infoBytes);
    vm.defineGetter(it, "bytesTotal", infoBytes);
    vm.defineGetter(it, "width", infoWidth);
    vm.defineGetter(it, "height", infoHeight);

    // Loader extends the container class, so the loaded root can be its child.
    Class* loader = vm.defineClass("flash.display.Loader", c.container, loaderInit);
    auto& lt = loader->instanceTraits;
    vm.defineMethod(lt, "load", load);
    vm.defineMethod(lt, "loadBytes", nothing);
    vm.defineMethod(lt, "unload", unload);
    vm.defineMethod(lt, "unloadAndStop", unload);
    vm.defineMethod(lt, "close", nothing);
    vm.defineGetter(lt, "content", content);
    vm.defineGetter(lt, "contentLoaderInfo", contentLoaderInfo);

    vm.defineGlobal("flash.net", "navigateToURL", Value::object(vm.newFunction(nothing)));
    vm.defineGlobal("flash.net", "sendToURL", Value::object(vm.newFunction(nothing)));
}

}  // namespace lumigrab::player::avm2::media
