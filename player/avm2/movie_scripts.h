// The ActionScript 3 of one playing movie: its byte code blocks run when the main timeline
// first reaches their frame, then the stage is built with the main timeline's object (of the
// document class, the class linked to the main timeline) and plays tick by tick
// (display/display_classes.h). A script error ends that script run only: the error is kept
// and the frame is still drawn.
#pragma once

#include "machine.h"

#include "player/display_list.h"
#include "swf/movie_data.h"

#include <optional>
#include <string>
#include <vector>

namespace lumigrab::player {
class FileGate;
}

namespace lumigrab::player::avm2 {

class MovieScripts {
public:
    explicit MovieScripts(const swf::Movie& movie, Budget budget = {});

    // Plays tick `tick` of the playback (the clock scripts read): the first builds the stage,
    // each later one runs the due timers and calls and the stage's frame cycle.
    void runFrame(int tick);

    // Dispatches the Stage3D context3DCreate events the frame's scripts asked for.
    void runStage3dEvents();

    // Script errors in the order they happened (at most a hundred are kept).
    const std::vector<std::string>& errors() const { return errors_; }
    // The tick (from 0, as runFrame counts) of each of errors().
    const std::vector<int>& errorTicks() const { return errorTicks_; }
    Machine& machine() { return vm_; }
    const Machine& machine() const { return vm_; }
    // The main timeline's object (of the document class) once made.
    Value documentObject() const;
    // The files the movie's scripts may read (null: none).
    void setFiles(const FileGate* files);
    // The stage's node, the root of what is drawn; null before the first tick.
    const player::DisplayObject* stage() const;
    // The colour a script set on stage.color; none while no script set it.
    std::optional<swf::Rgba> stageColor() const;

private:
    void record(const std::string& error);

    const swf::Movie& movie_;
    Machine vm_;
    void loadBlocks(int frame);

    std::size_t nextBlock_ = 0;
    bool built_ = false;
    int tick_ = 0;
    std::vector<std::string> errors_;
    std::vector<int> errorTicks_;
};

}  // namespace lumigrab::player::avm2
