#include "movie_scripts.h"

namespace lumigrab::player::avm2 {

MovieScripts::MovieScripts(const swf::Movie& movie, Budget budget) : movie_(movie), vm_(budget) {
    vm_.linkedPictures = &movie_;
}

void MovieScripts::record(const std::string& error) {
    if (!error.empty() && errors_.size() < 100) errors_.push_back(error);
}

void MovieScripts::runFrame(int frame, int tick) {
    const double rate = movie_.header.frameRate > 0 ? movie_.header.frameRate : 12.0;
    vm_.clockMs = tick * 1000.0 / rate;
    // Blocks run once, the first time the timeline reaches them; a loop back does not rerun them.
    while (nextBlock_ < movie_.abc.size() && movie_.abc[nextBlock_].frame <= frame) {
        const auto& block = movie_.abc[nextBlock_++];
        const std::string error = vm_.load(block.abc);
        if (!error.empty()) record((block.name.empty() ? std::string("byte code block") : block.name) + ": " + error);
    }
    for (const std::string& error : vm_.runDueCalls()) record(error);
    if (documentTried_ || nextBlock_ == 0) return;
    for (const auto& link : movie_.symbolClasses) {
        if (link.characterId != 0) continue;
        documentTried_ = true;
        record(vm_.run([&] {
            const Value cls = vm_.definition(link.className);
            if (cls.isUndefined()) vm_.throwError("ReferenceError", "document class " + link.className + " is not defined");
            document_ = vm_.construct(cls, {});
        }));
        return;
    }
}

}  // namespace lumigrab::player::avm2
