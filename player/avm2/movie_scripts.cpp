#include "movie_scripts.h"

#include "display/display_classes.h"
#include "display3d/display3d.h"
#include "events/events.h"
#include "media/media.h"

namespace lumigrab::player::avm2 {

MovieScripts::MovieScripts(const swf::Movie& movie, Budget budget) : movie_(movie), vm_(budget) {
    display::world(vm_).movie = &movie_;
    vm_.linkedPictures = &movie_;
}

void MovieScripts::record(const std::string& error) {
    if (!error.empty() && errors_.size() < 100) {
        errors_.push_back(error);
        errorTicks_.push_back(tick_);
    }
}

void MovieScripts::runStage3dEvents() {
    for (const std::string& error : dispatchStage3dEvents(vm_)) record(error);
}

// Blocks run once, the first time the main timeline reaches them; a loop back does not rerun
// them. The blocks of a frame are all known before the first runs: compilers put a class in
// one block and the class it names in its static initialiser (an embedded asset) in a later one.
void MovieScripts::loadBlocks(int frame) {
    const auto nameOf = [](const swf::abc::AbcTag& block) {
        return block.name.empty() ? std::string("byte code block") : block.name;
    };
    std::vector<std::pair<std::size_t, const swf::abc::AbcTag*>> loaded;
    while (nextBlock_ < movie_.abc.size() && movie_.abc[nextBlock_].frame <= frame) {
        const auto& block = movie_.abc[nextBlock_++];
        const std::size_t index = vm_.blockCount();
        const std::string error = vm_.load(block.abc, false);
        if (!error.empty()) record(nameOf(block) + ": " + error);
        if (vm_.blockCount() > index) loaded.emplace_back(index, &block);
    }
    for (const auto& [index, block] : loaded) {
        // A lazy block (flag 1) only declares its definitions: each of its scripts runs when a
        // name it defines is first looked up.
        if ((block->flags & swf::abc::kLazyInitialize) != 0) continue;
        const std::string error = vm_.runEntryScript(index);
        if (!error.empty()) record(nameOf(*block) + ": " + error);
    }
}

void MovieScripts::runFrame(int tick) {
    tick_ = tick;
    const double rate = movie_.header.frameRate > 0 ? movie_.header.frameRate : 12.0;
    vm_.clockMs = tick * 1000.0 / rate;
    auto& world = display::world(vm_);
    std::vector<std::string> errors;
    if (!built_) {
        built_ = true;
        loadBlocks(0);
        record(display::buildStage(vm_, movie_));
        display::runFrameScripts(vm_, errors);
    } else {
        for (std::string& e : vm_.runDueCalls()) errors.push_back(std::move(e));
        for (std::string& e : media::runUrlLoaders(vm_)) errors.push_back(std::move(e));
        for (std::string& e : media::runStreams(vm_)) errors.push_back(std::move(e));
        for (std::string& e : events::runTimers(vm_)) errors.push_back(std::move(e));
        for (std::string& e : display::tickStage(vm_)) errors.push_back(std::move(e));
    }
    // A local file is in before the frame is drawn.
    for (std::string& e : media::runLoaders(vm_)) errors.push_back(std::move(e));
    text::settleFields(vm_);
    for (const std::string& e : errors) record(e);
    if (world.root != nullptr && world.root->timeline) loadBlocks(world.root->timeline->frame);
}

Value MovieScripts::documentObject() const {
    const auto& world = *vm_.world;
    return world.root != nullptr ? Value::object(world.root->script) : Value();
}

void MovieScripts::setFiles(const FileGate* files) { display::world(vm_).files = files; }

const player::DisplayObject* MovieScripts::stage() const { return vm_.world ? vm_.world->stage : nullptr; }

std::optional<swf::Rgba> MovieScripts::stageColor() const {
    if (!vm_.world || vm_.world->stage == nullptr) return std::nullopt;
    for (const auto& [name, value] : vm_.world->stage->kept) {
        if (*name != "color" || !value.isNumeric()) continue;
        const auto rgb = static_cast<std::uint32_t>(value.asNumber());
        return swf::Rgba{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb), 255};
    }
    return std::nullopt;
}

}  // namespace lumigrab::player::avm2
