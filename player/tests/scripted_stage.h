// A movie's main timeline and its scripts, played tick by tick, for tests that look at the
// display list the scripts leave.
#pragma once

#include "player/avm1/script_engine.h"
#include "player/display_list.h"
#include "player/playback.h"
#include "swf/movie_data.h"

#include "swf_writer.h"

#include <cstdint>
#include <memory>

namespace lumigrab::player {

struct ScriptedStage {
    explicit ScriptedStage(const testing::SwfWriter& w)
        : movie(swf::readMovie(w.fws())), engine(movie->header.version, movie->header.frameRate),
          root(*movie, movie->timeline, budget, 0, &engine.queue()) {
        root.enter();
        tick(root, engine, nullptr, 0, false);
    }
    void play(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            tick(root, engine);
        }
    }
    const DisplayObject& at(std::uint16_t depth) const { return root.objects().at(depth); }
    int spriteFrame(std::uint16_t depth) const { return at(depth).sprite->objects().begin()->first - 1; }

    std::shared_ptr<const swf::Movie> movie;
    ObjectBudget budget;
    avm1::ScriptEngine engine;
    TimelinePlayer root;
};

}  // namespace lumigrab::player
