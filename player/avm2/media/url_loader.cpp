// flash.net.URLLoader and URLVariables: a file beside the movie read through the file gate as
// text, bytes or variables ("a=1&b=2"), with open, progress and complete (or ioError) sent on
// the next tick.
#include "player/loading/form_encoding.h"
#include "media.h"

#include "player/avm2/byte_array.h"
#include "player/avm2/display/display_link.h"
#include "player/loading/file_gate.h"

#include <algorithm>
#include <string>

namespace lumigrab::player::avm2::media {
namespace {

// An index past the end reads as undefined.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }


// Text is split on '&', and each pair on its first '='. Both halves go through form unescaping and
// are set as public string properties. For example, "a=1&b&&c=x=y" sets a="1", b="" and c="x=y",
// and the empty pair is skipped. A name that repeats keeps the last value.
void decodeInto(Machine& vm, Value target, std::string_view text) {
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (!pair.empty()) {
            const std::string name = loading::unescapeForm(pair.substr(0, eq));
            vm.setPublic(target, name, vm.str(eq == std::string_view::npos ? std::string() : loading::unescapeForm(pair.substr(eq + 1))));
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
}

Value variablesInit(Machine& vm, Value self, std::span<const Value> args) {
    // A null or undefined argument leaves the object with no decoded properties.
    if (!args.empty() && !args[0].isNullish()) decodeInto(vm, self, vm.toString(args[0]));
    return Value();
}

Value decode(Machine& vm, Value self, std::span<const Value> args) {
    decodeInto(vm, self, vm.toString(arg(args, 0)));
    return Value();
}

Value loaderInit(Machine& vm, Value self, std::span<const Value> args) {
    // The object's own public load is looked up and called, so a subclass's load override runs
    // when the loader is constructed with a request.
    if (!args.empty() && args[0].isObject()) vm.call(vm.getPublic(self, "load"), self, args);
    return Value();
}

// Nothing is read here. The URL string is kept in urlAsked, and the loader is queued for
// runUrlLoaders on a later tick. A second load before then only replaces urlAsked, because the
// find keeps one queue entry per loader.
Value load(Machine& vm, Value self, std::span<const Value> args) {
    const Value request = arg(args, 0);
    if (!request.isObject()) vm.throwError("TypeError", "URLLoader.load needs a URLRequest");
    vm.setPublic(self, "urlAsked", vm.str(vm.toString(vm.getPublic(request, "url"))));
    auto& waiting = display::world(vm).urlLoaders;
    if (std::find(waiting.begin(), waiting.end(), self.o) == waiting.end()) waiting.push_back(self.o);
    return Value();
}

Value nothing(Machine&, Value, std::span<const Value>) { return Value(); }

// Constructs the event class cls with the arguments (type, false, false), meaning not bubbling and
// not cancelable, and dispatches it on target.
void send(Machine& vm, Value target, const char* cls, const char* type) {
    const Value args[] = {vm.str(type), Value::boolean(false), Value::boolean(false)};
    display::dispatchEvent(vm, target, vm.construct(Value::object(vm.builtin(cls)->object), args));
}

}  // namespace

// The queue is taken and emptied first, so a load called from one of these handlers is queued for
// the next call rather than this loop. Each loader runs in its own vm.run, so an error thrown by
// one handler is recorded and the remaining loaders still run.
std::vector<std::string> runUrlLoaders(Machine& vm) {
    std::vector<std::string> errors;
    const auto record = [&](std::string error) {
        if (!error.empty()) errors.push_back(std::move(error));
    };
    const std::vector<Object*> loaders = std::exchange(display::world(vm).urlLoaders, {});
    for (Object* o : loaders) {
        const Value self = Value::object(o);
        record(vm.run([&] {
            const display::World& w = display::world(vm);
            const std::string url = vm.toString(vm.getPublic(self, "urlAsked"));
            // With no file gate set, the read counts as failed and the loader gets ioError, not
            // open.
            const GateFile file = w.files != nullptr ? w.files->read(url) : GateFile{{}, {}, "no folder"};
            if (!file.ok()) {
                send(vm, self, "flash.events.IOErrorEvent", "ioError");
                return;
            }
            send(vm, self, "flash.events.Event", "open");
            // dataFormat is read after open is dispatched, so an open handler can still change it.
            // Any value other than "binary" or "variables" gives text.
            const std::string format = vm.toString(vm.getPublic(self, "dataFormat"));
            // The whole file arrives at once, so one progress event reports equal counts. For
            // example, a 300-byte file gives bytesLoaded 300 and bytesTotal 300.
            const double size = static_cast<double>(file.bytes.size());
            vm.setPublic(self, "bytesLoaded", Value::number(size));
            vm.setPublic(self, "bytesTotal", Value::number(size));
            send(vm, self, "flash.events.ProgressEvent", "progress");
            const std::string text(file.bytes.begin(), file.bytes.end());
            if (format == "binary") {
                vm.setPublic(self, "data", newByteArray(vm, file.bytes));
            } else if (format == "variables") {
                // Constructed with no arguments; decodeInto then fills it from the file text.
                const Value vars = vm.construct(vm.definition("flash.net.URLVariables"), {});
                decodeInto(vm, vars, text);
                vm.setPublic(self, "data", vars);
            } else {
                vm.setPublic(self, "data", vm.str(text));
            }
            send(vm, self, "flash.events.Event", "complete");
        }));
    }
    return errors;
}

void installUrlLoader(Machine& vm) {
    Class* variables = vm.defineClass("flash.net.URLVariables", vm.objectClass(), variablesInit);
    // Unsealed so that decoded names, which are not declared traits, can be added to instances.
    variables->sealed = false;
    vm.defineMethod(variables->instanceTraits, "decode", decode);

    Class* format = vm.defineClass("flash.net.URLLoaderDataFormat", vm.objectClass(), nullptr);
    vm.defineSlot(format->classTraits, "TEXT", vm.str("text"));
    vm.defineSlot(format->classTraits, "BINARY", vm.str("binary"));
    vm.defineSlot(format->classTraits, "VARIABLES", vm.str("variables"));

    Class* loader = vm.defineClass("flash.net.URLLoader", display::world(vm).classes.eventDispatcher, loaderInit);
    auto& t = loader->instanceTraits;
    vm.defineMethod(t, "load", load);
    vm.defineMethod(t, "close", nothing);
    vm.defineSlot(t, "data", Value());
    vm.defineSlot(t, "dataFormat", vm.str("text"));
    vm.defineSlot(t, "bytesLoaded", Value::integer(0));
    vm.defineSlot(t, "bytesTotal", Value::integer(0));
    // load writes this public slot and runUrlLoaders reads it to pick the file.
    vm.defineSlot(t, "urlAsked", Value());
}

}  // namespace lumigrab::player::avm2::media
