// The display API's install function and the stage's frame cycle: each tick sends
// enterFrame, moves every playing timeline on (frame construction), sends frameConstructed,
// runs the frame scripts of the frames shown and sends exitFrame, as players do.
#include "display_classes.h"

#include "player/avm2/events/events.h"
#include "player/avm2/geom/geom.h"
#include "player/avm2/media/media.h"

#include <algorithm>

namespace lumigrab::player::avm2::display {
namespace {

void record(std::vector<std::string>& errors, std::string error) {
    if (!error.empty() && errors.size() < 100) errors.push_back(std::move(error));
}

bool listensFor(World& w, const Object* o, const std::string* type) {
    const auto found = w.listeners.find(o);
    if (found == w.listeners.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [&](const Listener& l) { return l.type == type; });
}

// Sends a frame event to every object listening for it, on or off the stage.
void broadcast(Machine& vm, std::string_view type, std::vector<std::string>& errors) {
    auto& w = world(vm);
    const std::string* key = vm.intern(type);
    const std::vector<Object*> targets = w.broadcastListeners;
    for (Object* o : targets) {
        if (!listensFor(w, o, key)) continue;
        record(errors, vm.run([&] { dispatchEvent(vm, Value::object(o), makeEvent(vm, type)); }));
    }
}

// The MovieClips of the stage tree, parents first.
void clipsOf(DisplayNode& n, std::vector<DisplayNode*>& out) {
    if (n.timeline && n.timeline->timeline != nullptr) out.push_back(&n);
    for (std::size_t i = 0; i < n.childCount(); ++i) clipsOf(*n.child(i), out);
}

}  // namespace

void installDisplay(Machine& vm) {
    vm.world = std::make_shared<World>();
    events::installEvents(vm);
    events::installTimer(vm);
    geom::installGeom(vm);
    geom::installVector3D(vm);
    installDisplayObject(vm);
    installContainers(vm);
    installMovieClip(vm);
    installShape(vm);
    text::installTextField(vm);
    media::installMedia(vm);
    media::installLoader(vm);
    media::installSound(vm);
    media::installUrlLoader(vm);
}

std::string buildStage(Machine& vm, const swf::Movie& movie) {
    auto& w = world(vm);
    w.movie = &movie;
    return vm.run([&] {
        Object* stage = vm.newObject(w.classes.stage);
        auto stageNode = std::make_shared<DisplayNode>();
        stageNode->depth = kStageDepth;
        w.stage = stageNode.get();
        link(vm, stage, std::move(stageNode));

        Class* document = linkedClass(vm, 0);
        for (const auto& link : movie.symbolClasses) {
            if (link.characterId == 0 && document == nullptr) {
                vm.throwError("ReferenceError", "document class " + link.className + " is not defined");
            }
        }
        Object* root = vm.newObject(document != nullptr ? document : w.classes.movieClip);
        auto rootNode = std::make_shared<DisplayNode>();
        DisplayNode& r = *rootNode;
        r.timeline = std::make_unique<TimelineState>();
        r.timeline->timeline = &movie.timeline;
        r.timeline->frame = -1;
        r.name = "root1";
        link(vm, root, std::move(rootNode));
        w.root = &r;
        r.parent = w.stage;
        w.stage->children.push_back(&r);
        construct(vm, root);
        // The main timeline was on the stage before its constructor ran; players tell it so
        // once constructed, as they tell any child a timeline places.
        sendEvent(vm, root, "added", true);
        sendEvent(vm, root, "addedToStage");
    });
}

void runFrameScripts(Machine& vm, std::vector<std::string>& errors) {
    auto& w = world(vm);
    if (w.stage == nullptr) return;
    // A script that moves a playhead queues the new frame's script: run passes until none is
    // left, a few at most.
    for (int pass = 0; pass < 16; ++pass) {
        std::vector<DisplayNode*> clips;
        clipsOf(*w.stage, clips);
        bool ran = false;
        for (DisplayNode* c : clips) {
            TimelineState& t = *c->timeline;
            if (t.scriptDoneFor == t.frame) continue;
            const auto found = t.frameScripts.find(t.frame);
            if (found == t.frameScripts.end()) continue;
            t.scriptDoneFor = t.frame;
            ran = true;
            const Value f = found->second;
            record(errors, vm.run([&] { vm.call(f, Value::object(c->script), {}); }));
        }
        if (!ran) return;
    }
}

std::vector<std::string> tickStage(Machine& vm) {
    std::vector<std::string> errors;
    auto& w = world(vm);
    if (w.stage == nullptr) return errors;
    broadcast(vm, "enterFrame", errors);
    std::vector<DisplayNode*> clips;
    clipsOf(*w.stage, clips);
    for (DisplayNode* c : clips) {
        TimelineState& t = *c->timeline;
        if (!t.playing || t.frameCount() <= 1) continue;
        record(errors, vm.run([&] { gotoFrame(vm, *c, t.frame + 1 >= t.frameCount() ? 0 : t.frame + 1); }));
    }
    broadcast(vm, "frameConstructed", errors);
    runFrameScripts(vm, errors);
    broadcast(vm, "exitFrame", errors);
    return errors;
}

}  // namespace lumigrab::player::avm2::display
