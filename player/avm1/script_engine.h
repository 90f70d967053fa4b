// Runs the frame scripts of a movie: a small, closed part of the movie scripting language,
// the part that decides what a frame shows. Sprite playheads (stop, play, the gotos, by
// number or label), display properties (_x, _y, _xscale, _yscale, _rotation, _alpha,
// _visible, _width, _height, _name, scrollRect), text fields' text and bound variables,
// variables, functions and the closures they make, onEnterFrame handlers, objects with
// prototypes, classes registered for sprites (DoInitAction) with super and addProperty,
// arrays, rectangles and matrices, Math, Color, Sound, XML, Stage, an idle Key and Mouse,
// getTimer, the drawing methods and the operators.
// Scripts reach nothing outside the display tree but the files beside the movie, read-only
// through the playback's FileGate (loadMovie, loadMovieNum, LoadVars, XML, NetStream ...): no
// network, no calls out. An action outside that part ends its script there; every tick has a budget of steps.
#pragma once

#include "player/bitmap/bitmap_painter.h"
#include "player/display_list.h"
#include "swf/sound.h"

#include <cstddef>
#include <memory>

namespace lumigrab::player {
class FileGate;
}

namespace lumigrab::player::avm1 {

// Steps (actions run, objects measured) all scripts of one tick may take.
inline constexpr std::size_t kMaxScriptSteps = 1'000'000;
// Objects scripts may make, variables and members they may hold, values on the stack and
// the length of a string, over a whole playback.
inline constexpr std::size_t kMaxScriptObjects = 100'000;
inline constexpr std::size_t kMaxScriptValues = 200'000;
inline constexpr std::size_t kMaxScriptStack = 10'000;
inline constexpr int kMaxScriptCallDepth = 64;
inline constexpr std::size_t kMaxScriptString = std::size_t{1} << 20;
inline constexpr std::size_t kMaxScriptStoredBytes = std::size_t{16} << 20;  // text in variables and members
// Files scripts may load over a whole playback, loads waiting at once, and their bytes.
inline constexpr std::size_t kMaxScriptLoads = 1'000;
inline constexpr std::size_t kMaxPendingLoads = 64;
inline constexpr std::size_t kMaxScriptLoadedBytes = std::size_t{256} << 20;

class ScriptEngine {
public:
    // Text and number rules follow the movie's version, as players do. Scripts' clock runs
    // at the movie's frame rate, one frame per tick, and their random numbers come from a
    // fixed seed: the same frame of a movie is drawn the same every time. Scripts move the
    // main timeline's playhead only when `movesMainTimeline`; otherwise which of its frames
    // is shown is the caller's choice.
    ScriptEngine(int movieVersion, double frameRate, bool movesMainTimeline = false);
    ~ScriptEngine();
    // Timelines keep the address of the queue.
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // What BitmapData.draw and applyFilter paint with; null leaves their pixels alone.
    void setBitmapPainter(bitmap::BitmapPainter* painter);

    // Where timelines queue the scripts of the frames they show.
    ScriptQueue& queue() { return queue_; }
    // The files scripts may load (loadMovie, MovieClipLoader, LoadVars ...); without a gate,
    // every load fails as a missing file does. The gate must outlive the engine.
    void setFiles(const FileGate* gate);

    // One tick's scripts against the tree under `root`, phase by phase; player::tick calls
    // them in this order. Budgets start afresh and the Stage is described.
    void beginTick(TimelinePlayer& root);
    // DoInitAction scripts of the main timeline's frames reached for the first time.
    void runInitScripts(TimelinePlayer& root);
    // Files asked for on earlier ticks arrive: loaded movies and pictures go into their clips,
    // variables into theirs, and the loaders' events and callbacks fire.
    void runLoads(TimelinePlayer& root);
    // Clip events (load, enterFrame) and the onEnterFrame handlers sprites hold.
    void runEnterFrame(TimelinePlayer& root);
    // Every queued frame script, and the scripts of the frames their gotos reach.
    void runFrameScripts(TimelinePlayer& root);
    // Text fields bound to variables show their values.
    void showVariables(TimelinePlayer& root);
    // The scripts' clock moves on by a frame.
    void endTick();
    // The Sound objects' starts and stops of the last tick, in order, for the mixer.
    const std::vector<swf::StartSound>& startedSounds() const;

    struct State;  // what scripts made and hold, kept from tick to tick

private:
    ScriptQueue queue_;
    std::unique_ptr<State> state_;
};

}  // namespace lumigrab::player::avm1
