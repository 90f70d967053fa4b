// The ActionScript 3 of one playing movie: its byte code blocks run when the main timeline
// first reaches their frame, then the document class (the class linked to the main timeline)
// is constructed. A script error ends that script run only: the error is kept and the frame is
// still drawn.
#pragma once

#include "machine.h"

#include "swf/movie_data.h"

#include <string>
#include <vector>

namespace lumigrab::player::avm2 {

class MovieScripts {
public:
    explicit MovieScripts(const swf::Movie& movie, Budget budget = {});

    // Runs what the main timeline's frame `frame` (0-based) starts, on tick `tick` of the
    // playback (the clock scripts read).
    void runFrame(int frame, int tick);

    // Dispatches the Stage3D context3DCreate events the frame's scripts asked for.
    void runStage3dEvents();

    // Script errors in the order they happened (at most a hundred are kept).
    const std::vector<std::string>& errors() const { return errors_; }
    Machine& machine() { return vm_; }
    const Machine& machine() const { return vm_; }
    // The document class's instance once constructed.
    Value documentObject() const { return document_; }

private:
    void record(const std::string& error);

    const swf::Movie& movie_;
    Machine vm_;
    std::size_t nextBlock_ = 0;
    bool documentTried_ = false;
    Value document_;
    std::vector<std::string> errors_;
};

}  // namespace lumigrab::player::avm2
