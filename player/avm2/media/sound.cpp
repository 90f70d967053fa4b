// flash.media.Sound, SoundChannel, SoundTransform and SoundMixer as scripts see them: the
// player makes no sound, so play() gives a channel that stands at 0 and loads read nothing.
#include "media.h"

#include "player/avm2/display/display_link.h"

namespace lumigrab::player::avm2::media {
namespace {

// Shared stubs: nothing returns undefined, zero returns the integer 0 and none returns null,
// whatever the arguments.
Value nothing(Machine&, Value, std::span<const Value>) { return Value(); }
Value zero(Machine&, Value, std::span<const Value>) { return Value::integer(0); }
Value none(Machine&, Value, std::span<const Value>) { return Value::null(); }

// The arguments are ignored. The result is a fresh SoundChannel, whose position and peak getters
// always read 0. SoundChannel is found by name when play is called, so it must already be defined
// by then.
Value play(Machine& vm, Value, std::span<const Value>) {
    return Value::object(vm.newObject(vm.builtin("flash.media.SoundChannel")));
}

// A missing volume defaults to 1 and a missing pan to 0. For example, new SoundTransform(0.5)
// gives volume 0.5 and pan 0. The four channel-mix slots keep the 0 default set in installSound.
Value transformInit(Machine& vm, Value self, std::span<const Value> args) {
    vm.setPublic(self, "volume", args.empty() ? Value::number(1) : Value::number(vm.toNumber(args[0])));
    vm.setPublic(self, "pan", args.size() < 2 ? Value::number(0) : Value::number(vm.toNumber(args[1])));
    return Value();
}

}  // namespace

void installSound(Machine& vm) {
    // Sound and SoundChannel extend the display world's event dispatcher class, so that class must
    // be set up before this runs.
    Class* dispatcher = display::world(vm).classes.eventDispatcher;
    Class* transform = vm.defineClass("flash.media.SoundTransform", vm.objectClass(), transformInit);
    for (const char* name : {"volume", "pan", "leftToLeft", "leftToRight", "rightToLeft", "rightToRight"}) {
        vm.defineSlot(transform->instanceTraits, name, Value::number(0));
    }

    Class* sound = vm.defineClass("flash.media.Sound", dispatcher, nullptr);
    auto& s = sound->instanceTraits;
    vm.defineMethod(s, "play", play);
    vm.defineMethod(s, "load", nothing);
    vm.defineMethod(s, "close", nothing);
    for (const char* name : {"length", "bytesLoaded", "bytesTotal"}) vm.defineGetter(s, name, zero);
    vm.defineGetter(s, "url", none);
    vm.defineGetter(s, "id3", none);

    Class* channel = vm.defineClass("flash.media.SoundChannel", dispatcher, nullptr);
    auto& c = channel->instanceTraits;
    vm.defineMethod(c, "stop", nothing);
    for (const char* name : {"position", "leftPeak", "rightPeak"}) vm.defineGetter(c, name, zero);
    vm.defineSlot(c, "soundTransform", Value::null());

    // SoundMixer's members are put on classTraits, so scripts reach them as statics
    // (SoundMixer.stopAll) and never through an instance.
    Class* mixer = vm.defineClass("flash.media.SoundMixer", vm.objectClass(), nullptr);
    vm.defineMethod(mixer->classTraits, "stopAll", nothing);
    vm.defineSlot(mixer->classTraits, "soundTransform", Value::null());
    vm.defineSlot(mixer->classTraits, "bufferTime", Value::integer(0));
}

}  // namespace lumigrab::player::avm2::media
