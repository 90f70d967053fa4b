// What the flash.display3D classes share between their files: the native side of their
// objects, argument readers, and turning a refusal of the pipeline into the script's Error.
#pragma once

#include "display3d.h"

#include "player/stage3d/context3d.h"
#include "player/stage3d/stage3d_error.h"
#include "swf/movie.h"

#include <memory>
#include <span>
#include <string>

namespace lumigrab::player::avm2::display3d {

struct Native3D {
    std::shared_ptr<stage3d::Context3D> context;  // of every resource: the context that made it
    std::shared_ptr<stage3d::VertexBuffer> vertices;
    std::shared_ptr<stage3d::IndexBuffer> indices;
    std::shared_ptr<stage3d::ShaderProgram> program;
    std::shared_ptr<stage3d::Texture> texture;
    std::string profile;
    std::size_t charged = 0;  // bytes counted against the context
    bool enableErrorChecking = false;
};

// The native side of an object of class `className` (or null for any other value).
Native3D* nativeOf(Machine& vm, Value v, std::string_view className);
Native3D& required(Machine& vm, Value v, std::string_view className, const char* what);
Value make(Machine& vm, std::string_view className, std::shared_ptr<Native3D> native);

double number(Machine& vm, std::span<const Value> args, std::size_t i, double fallback);
int integer(Machine& vm, std::span<const Value> args, std::size_t i, int fallback);
bool flag(Machine& vm, std::span<const Value> args, std::size_t i, bool fallback);
std::string text(Machine& vm, std::span<const Value> args, std::size_t i, const std::string& fallback);
Value arg(std::span<const Value> args, std::size_t i);

// Runs `f`, turning the pipeline's and the readers' refusals into a script Error.
template <typename F>
Value guarded(Machine& vm, F f) {
    std::string message;
    try {
        return f();
    } catch (const stage3d::Stage3dError& e) {
        message = e.what();
    } catch (const swf::ParseError& e) {
        message = e.what();
    }
    vm.throwError("Error", message);
}

Display3DState& state(Machine& vm);

void installResourceClasses(Machine& vm);
void installEnumClasses(Machine& vm);
void installContext3D(Machine& vm);
void installMatrix3D(Machine& vm);

}  // namespace lumigrab::player::avm2::display3d
