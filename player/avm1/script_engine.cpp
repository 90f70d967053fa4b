#include "script_engine.h"

#include "script_machine.h"
#include "script_state.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace lumigrab::player::avm1 {

ScriptEngine::ScriptEngine(int movieVersion, double frameRate, bool movesMainTimeline)
    : state_(std::make_unique<State>(movieVersion, frameRate)) {
    state_->movesMainTimeline = movesMainTimeline;
}
ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::setBitmapPainter(bitmap::BitmapPainter* painter) { state_->bitmapPainter = painter; }

void ScriptEngine::beginTick(TimelinePlayer& root) {
    state_->steps = 0;
    state_->soundsStarted.clear();
    Machine(*state_, root, {}).describeStage();
}

void ScriptEngine::runInitScripts(TimelinePlayer& root) {
    const auto& frames = root.movie().timeline.frames;
    const int reached = std::min(root.frame(), static_cast<int>(frames.size()) - 1);
    for (; state_->initFramesRun <= reached; ++state_->initFramesRun) {
        for (const swf::ActionList& script : frames[static_cast<std::size_t>(state_->initFramesRun)].initScripts) {
            try {
                Machine(*state_, root, {}).run(script);
            } catch (const Halt&) {
                // the script ends here; the tick goes on
            }
        }
    }
}

void ScriptEngine::setFiles(const FileGate* gate) { state_->files = gate; }

void ScriptEngine::runLoads(TimelinePlayer& root) {
    if (state_->loads.empty() && state_->streams.empty()) {
        return;
    }
    try {
        Machine(*state_, root, {}).completeLoads();
    } catch (const Halt&) {
        // out of steps: the callbacks left wait for nothing, their files are in place
    }
}

void ScriptEngine::runEnterFrame(TimelinePlayer& root) {
    try {
        Machine(*state_, root, {}).enterFrame(queue_.clipEvents);
    } catch (const Halt&) {
        // out of steps: this tick's frame scripts are dropped next
    }
}

void ScriptEngine::runFrameScripts(TimelinePlayer& root) {
    while (!queue_.pending.empty()) {
        const ScriptQueue::Entry entry = std::move(queue_.pending.front());
        queue_.pending.pop_front();
        if (const auto clip = resolve(root, entry.timeline); !clip || clip->timeline == nullptr) {
            continue;  // removed before its turn, or the load event of a placement that is no sprite
        }
        try {
            Machine machine(*state_, root, entry.timeline);
            ++state_->steps;
            machine.run(*entry.script);
        } catch (const Halt&) {
            // the script ends here; the tick goes on
        }
        if (state_->steps > kMaxScriptSteps) {
            queue_.pending.clear();
        }
    }
}

void ScriptEngine::showVariables(TimelinePlayer& root) {
    if (!state_->boundFields) {
        const auto& characters = root.movie().characters;
        state_->boundFields = std::any_of(characters.begin(), characters.end(), [](const auto& entry) {
            const auto* field = std::get_if<swf::EditText>(&entry.second);
            return field != nullptr && !field->variableName.empty();
        });
    }
    if (*state_->boundFields) {
        try {
            Machine(*state_, root, {}).showVariables(root.objects());
        } catch (const Halt&) {
            // out of steps: fields keep what they showed
        }
    }
}

const std::vector<swf::StartSound>& ScriptEngine::startedSounds() const { return state_->soundsStarted; }

void ScriptEngine::endTick() { ++state_->ticks; }

}  // namespace lumigrab::player::avm1
