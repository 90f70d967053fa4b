/*
 * Exposes Pixel Bender kernels to scripts as the Shader family of classes. Setting a Shader's
 * byteCode, in its constructor or later, parses the bytes into a kernel held as the object's
 * native data. It also builds a fresh ShaderData describing that kernel's parameters and inputs. A
 * ShaderJob's start reads the kernel back from its shader and takes every input image and
 * parameter value from that ShaderData. It then runs the evaluator and writes the result into a
 * ByteArray, an array-kind object, or a bitmap-like target through its setVector.
 */
#include "shader_classes.h"

#include "player/avm2/byte_array.h"
#include "player/avm2/display3d/display3d.h"
#include "player/pixelbender/kernel_evaluator.h"
#include "swf/movie.h"
#include "swf/pixelbender/pixelbender.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string>

namespace lumigrab::player::avm2 {

namespace {

namespace pb = swf::pixelbender;

const char* typeName(pb::Type t) {
    static const char* const names[] = {"float", "float2", "float3", "float4", "matrix2x2", "matrix3x3", "matrix4x4",
                                        "int", "int2", "int3", "int4", "string", "bool", "bool2", "bool3", "bool4"};
    // The enum value n selects table entry n - 1; for example, a type whose value is 1 gives
    // "float".
    return names[static_cast<int>(t) - 1];
}

// A missing argument reads as a default Value (undefined), so callers can test it with
// isUndefined.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value{}; }

// Builds a new script array of Numbers. Both numeric metadata and every parameter's value array
// pass through here.
Value numbers(Machine& vm, const std::vector<double>& values) {
    std::vector<Value> e;
    for (const double v : values) e.push_back(Value::number(v));
    return Value::object(vm.newArray(std::move(e)));
}

// String metadata becomes a script string. Every other type becomes an array of its numbers, even
// a single float: a defaultValue of 0.5 becomes [0.5], which the test reads back as "0.5".
Value metaValue(Machine& vm, const pb::MetaValue& v) {
    if (v.type == pb::Type::String) return vm.str(v.text);
    return numbers(vm, v.numbers);
}

// Walks the class chain, so a subclass of Shader also yields its kernel. Any other object with
// native data gives null. The cast depends on a Shader's native data being set only by
// setByteCode.
const pb::Kernel* kernelOf(Value shader) {
    if (!shader.isObject() || shader.o->cls == nullptr || !shader.o->native) return nullptr;
    for (const Class* c = shader.o->cls; c != nullptr; c = c->base) {
        if (c->name == "flash.display.Shader") return static_cast<const pb::Kernel*>(shader.o->native.get());
    }
    return nullptr;
}

// The ShaderData of a kernel: its metadata, a ShaderParameter for each parameter and a
// ShaderInput for each input, each under its name.
Value shaderData(Machine& vm, const pb::Kernel& k) {
    // A new ShaderData is built on every byteCode set, so parameter and input objects from an
    // earlier kernel are not reused.
    const Value data = vm.construct(vm.definition("flash.display.ShaderData"), {});
    // Metadata is written before the name, so a metadata key "name" is overwritten whenever the
    // kernel has a name.
    for (const auto& m : k.metadata) vm.setPublic(data, m.key, metaValue(vm, m.value));
    if (!k.name.empty()) vm.setPublic(data, "name", vm.str(k.name));
    // The index counts only exposed parameters. _OutCoord and outputs take no index, so in the
    // test kernel "gain" gets index 0.
    int index = 0;
    for (const auto& p : k.parameters) {
        if (p.name == "_OutCoord" || p.output) continue;
        const Value param = vm.construct(vm.definition("flash.display.ShaderParameter"), {});
        vm.setPublic(param, "type", vm.str(typeName(p.type)));
        vm.setPublic(param, "index", Value::integer(index++));
        // The value starts as zeros, one per component of the type. A defaultValue replaces it
        // only when its count matches: a float2 with a one-number default keeps [0, 0].
        std::vector<double> initial(static_cast<std::size_t>(pb::valueCount(p.type)), 0.0);
        for (const auto& m : p.metadata) {
            // Every metadata entry becomes a property of the parameter, defaultValue included,
            // next to type, index and value.
            vm.setPublic(param, m.key, metaValue(vm, m.value));
            if (m.key == "defaultValue" && m.value.numbers.size() == initial.size()) initial = m.value.numbers;
        }
        // The value is a new array, separate from defaultValue's. Scripts replace or edit it, and
        // jobStart reads it back.
        vm.setPublic(param, "value", numbers(vm, initial));
        vm.setPublic(data, p.name, param);
    }
    // An input's index is its position in the kernel's input list, the same order jobStart uses
    // for setInput. The width, height and input properties stay 0, 0 and null until a script fills
    // them.
    for (std::size_t i = 0; i < k.inputs.size(); ++i) {
        const auto& in = k.inputs[i];
        const Value input = vm.construct(vm.definition("flash.display.ShaderInput"), {});
        vm.setPublic(input, "channels", Value::integer(in.channels));
        vm.setPublic(input, "index", Value::integer(static_cast<int>(i)));
        vm.setPublic(input, "width", Value::integer(0));
        vm.setPublic(input, "height", Value::integer(0));
        vm.setPublic(input, "input", Value::null());
        vm.setPublic(data, in.name, input);
    }
    return data;
}

// A null or undefined byteCode leaves the shader as it was. Anything other than a ByteArray is a
// TypeError. A parse failure becomes ArgumentError 2004 carrying the parser's message.
void setByteCode(Machine& vm, Value self, Value code) {
    if (code.isNullish()) return;
    ByteArrayData* bytes = byteArrayOf(code);
    if (bytes == nullptr) vm.throwError("TypeError", "byteCode is not a ByteArray");
    std::shared_ptr<pb::Kernel> kernel;
    try {
        kernel = std::make_shared<pb::Kernel>(pb::readKernel(bytes->bytes));
    } catch (const swf::ParseError& e) {
        throwCoded(vm, "ArgumentError", 2004, std::string("One of the parameters is invalid: ") + e.what());
    }
    // The native kernel is a shared_ptr, so kernelOf's raw pointer stays valid for as long as the
    // object holds it.
    self.o->native = kernel;
    vm.setPublic(self, "data", shaderData(vm, *kernel));
}

Value shaderInit(Machine& vm, Value self, std::span<const Value> args) {
    // The precision hint is set before the byte code so it is present even when no byte code is
    // given.
    vm.setPublic(self, "precisionHint", vm.str("full"));
    setByteCode(vm, self, arg(args, 0));
    return Value{};
}

Value shaderSetByteCode(Machine& vm, Value self, std::span<const Value> args) {
    setByteCode(vm, self, arg(args, 0));
    return Value{};
}

// An input's pixels as floats: a BitmapData through its public methods (unmultiplied colour),
// or a ByteArray or Vector.<Number> of floats with the ShaderInput's width and height.
pixelbender::FloatImage inputImage(Machine& vm, Value input, int channels) {
    // The pixels come from the ShaderInput's own input property; a null or undefined value is an
    // Error.
    const Value source = vm.getPublic(input, "input");
    pixelbender::FloatImage im;
    if (source.isNullish()) vm.throwError("Error", "a shader input has no image");
    // Each side must lie in 0 .. kMaxOutputSide; the ByteArray and Vector branches then also
    // reject zero.
    const auto checkSize = [&] {
        if (im.width < 0 || im.height < 0 || im.width > pixelbender::kMaxOutputSide || im.height > pixelbender::kMaxOutputSide) {
            vm.throwError("ArgumentError", "a shader input of " + std::to_string(im.width) + "x" + std::to_string(im.height));
        }
    };
    // For a ByteArray, width and height come from the ShaderInput and the channel count from the
    // kernel. Each sample is 4 bytes read from offset 0, whatever the array's position. A 2x1
    // four-channel input needs 8 floats, or 32 bytes; any extra bytes are ignored.
    if (ByteArrayData* bytes = byteArrayOf(source)) {
        im.width = vm.toInt32(vm.getPublic(input, "width"));
        im.height = vm.toInt32(vm.getPublic(input, "height"));
        im.channels = channels;
        checkSize();
        const std::size_t n = static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height) * static_cast<std::size_t>(channels);
        if (im.width <= 0 || im.height <= 0 || n * 4 > bytes->bytes.size()) vm.throwError("Error", "a shader input's ByteArray is too short");
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* b = &bytes->bytes[i * 4];
            // The word is assembled in the ByteArray's endianness and reinterpreted as a float.
            // For example, big-endian bytes 3f 80 00 00 give 0x3f800000, which is 1.0f.
            const std::uint32_t w = bytes->littleEndian ? (b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24))
                                                        : ((static_cast<std::uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
            im.values.push_back(std::bit_cast<float>(w));
        }
        return im;
    }
    // For an array-kind source, each of the first width * height * channels elements goes through
    // toNumber; later elements are ignored.
    if (source.isObject() && source.o->kind == ObjectKind::Array) {
        im.width = vm.toInt32(vm.getPublic(input, "width"));
        im.height = vm.toInt32(vm.getPublic(input, "height"));
        im.channels = channels;
        checkSize();
        const std::size_t n = static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height) * static_cast<std::size_t>(channels);
        if (im.width <= 0 || im.height <= 0 || n > source.o->elements.size()) vm.throwError("Error", "a shader input's Vector is too short");
        for (std::size_t i = 0; i < n; ++i) im.values.push_back(static_cast<float>(vm.toNumber(source.o->elements[i])));
        return im;
    }
    // Any other source is treated as a BitmapData: its own width, height, rect and getVector are
    // used, so any object with those members works.
    im.width = vm.toInt32(vm.getPublic(source, "width"));
    im.height = vm.toInt32(vm.getPublic(source, "height"));
    checkSize();
    const Value rect = vm.getPublic(source, "rect");
    const Value words = vm.call(vm.getPublic(source, "getVector"), source, std::span<const Value>(&rect, 1));
    if (!words.isObject()) vm.throwError("TypeError", "a shader input is not a BitmapData");
    // A bitmap always yields 4 channels, whatever the kernel declares for this input.
    im.channels = 4;
    for (const Value& w : words.o->elements) {
        const std::uint32_t argb = vm.toUint32(w);
        // ARGB becomes r, g, b, a in 0..1. For example, 0x80ff0000 gives 1, 0, 0, 128/255 ≈ 0.502.
        im.values.insert(im.values.end(), {((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f,
                                           (argb >> 24) / 255.0f});
    }
    // This pads with zeros or truncates to exactly width * height * 4 floats, so a short getVector
    // result still gives a full image.
    im.values.resize(static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height) * 4, 0.0f);
    return im;
}

std::uint8_t channelByte(float v) {
    // NaN fails v > 0 and becomes 0. Values are clamped to 0..255 and rounded: 0.5 gives
    // lround(127.5) = 128.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

Value jobInit(Machine& vm, Value self, std::span<const Value> args) {
    // An undefined shader or target is stored as null, so jobStart's nullish checks report both
    // the same way.
    vm.setPublic(self, "shader", arg(args, 0).isUndefined() ? Value::null() : arg(args, 0));
    vm.setPublic(self, "target", arg(args, 1).isUndefined() ? Value::null() : arg(args, 1));
    // An omitted width or height becomes 0. For a bitmap target, start then takes the target's own
    // size.
    vm.setPublic(self, "width", args.size() > 2 ? Value::integer(vm.toInt32(args[2])) : Value::integer(0));
    vm.setPublic(self, "height", args.size() > 3 ? Value::integer(vm.toInt32(args[3])) : Value::integer(0));
    vm.setPublic(self, "progress", Value::number(0));
    return Value{};
}

// Runs the job at once; without waitForCompletion its complete event follows after the frame's
// scripts, as a job finished in the background would.
Value jobStart(Machine& vm, Value self, std::span<const Value> args) {
    const Value shader = vm.getPublic(self, "shader");
    const pb::Kernel* kernel = kernelOf(shader);
    // kernelOf is also null for a Shader that never got byte code, so that case reports the same
    // 2007 error.
    if (kernel == nullptr) throwCoded(vm, "ArgumentError", 2007, "Parameter shader must be non-null.");
    const Value target = vm.getPublic(self, "target");
    if (target.isNullish()) throwCoded(vm, "ArgumentError", 2007, "Parameter target must be non-null.");
    int width = vm.toInt32(vm.getPublic(self, "width"));
    int height = vm.toInt32(vm.getPublic(self, "height"));
    // Only a target that is neither a ByteArray nor array-kind counts as a bitmap. Only a bitmap
    // target falls back to its own size; other targets pass a 0 width or height straight to run.
    const bool toBitmap = byteArrayOf(target) == nullptr && !(target.isObject() && target.o->kind == ObjectKind::Array);
    if (toBitmap && width <= 0) width = vm.toInt32(vm.getPublic(target, "width"));
    if (toBitmap && height <= 0) height = vm.toInt32(vm.getPublic(target, "height"));

    pixelbender::KernelEvaluator eval(*kernel);
    const Value data = vm.getPublic(shader, "data");
    // The vector is sized before setInput takes element addresses; growing it afterwards would
    // leave the evaluator with dangling pointers.
    std::vector<pixelbender::FloatImage> images(kernel->inputs.size());
    for (std::size_t i = 0; i < kernel->inputs.size(); ++i) {
        // Each input is found in ShaderData by the kernel's input name. An input whose image was
        // never set throws here, before the evaluator runs.
        images[i] = inputImage(vm, vm.getPublic(data, kernel->inputs[i].name), kernel->inputs[i].channels);
        eval.setInput(i, &images[i]);
    }
    pixelbender::FloatImage out;
    try {
        for (const auto& p : kernel->parameters) {
            if (p.name == "_OutCoord" || p.output) continue;
            const Value param = vm.getPublic(data, p.name);
            const Value value = param.isObject() ? vm.getPublic(param, "value") : Value{};
            // A parameter whose value is not an array gets no setParameter call.
            if (!value.isObject() || value.o->kind != ObjectKind::Array) continue;
            std::vector<double> values;
            for (const Value& v : value.o->elements) values.push_back(vm.toNumber(v));
            eval.setParameter(p.name, values);
        }
        out = eval.run(width, height);
    } catch (const pixelbender::KernelError& e) {
        vm.throwError("Error", e.what());
    }

    if (ByteArrayData* bytes = byteArrayOf(target)) {
        // The ByteArray is resized to 4 bytes per output float and written from offset 0 in its
        // own endianness, mirroring inputImage's reading.
        resizeByteArray(vm, *bytes, out.values.size() * 4);
        for (std::size_t i = 0; i < out.values.size(); ++i) {
            const std::uint32_t w = std::bit_cast<std::uint32_t>(out.values[i]);
            for (int k = 0; k < 4; ++k) {
                bytes->bytes[i * 4 + static_cast<std::size_t>(k)] =
                    static_cast<std::uint8_t>(bytes->littleEndian ? w >> (8 * k) : w >> (24 - 8 * k));
            }
        }
    } else if (!toBitmap) {
        // The array target's old elements are replaced by one Number per output channel; a 2x1
        // four-channel run gives 8 elements.
        target.o->elements.clear();
        for (const float v : out.values) target.o->elements.push_back(Value::number(v));
    } else {
        std::vector<Value> words;
        // One ARGB word is made per whole pixel of out.channels floats; a trailing partial pixel
        // is dropped.
        for (std::size_t p = 0; p + static_cast<std::size_t>(out.channels) <= out.values.size(); p += static_cast<std::size_t>(out.channels)) {
            const float* c = &out.values[p];
            const float a = out.channels >= 4 ? c[3] : 1.0f;
            // Missing channels are filled as follows. One channel is grey, copied into r, g and b.
            // Two channels take b from the first. Fewer than four make alpha 1.
            const float r = c[0], g = out.channels >= 2 ? c[1] : c[0], b = out.channels >= 3 ? c[2] : c[0];
            const std::uint32_t argb = (static_cast<std::uint32_t>(channelByte(a)) << 24) | (channelByte(r) << 16) |
                                       (channelByte(g) << 8) | channelByte(b);
            words.push_back(Value::number(argb));
        }
        const Value rect = vm.getPublic(target, "rect");
        const Value vec = Value::object(vm.newArray(std::move(words)));
        const Value setArgs[] = {rect, vec};
        // setVector is called with the target's own rect, so the words are laid out over that rect
        // in row order.
        vm.call(vm.getPublic(target, "setVector"), target, setArgs);
    }
    vm.setPublic(self, "progress", Value::number(1));
    // With a nonzero waitForCompletion argument no event is queued. Otherwise a "complete" event
    // for this job goes on the Display3D state's pendingEvents, and that state is created if the
    // machine has none yet.
    const bool wait = !args.empty() && vm.toNumber(args[0]) != 0;
    if (!wait) {
        if (!vm.display3d) vm.display3d = std::make_shared<Display3DState>();
        vm.display3d->pendingEvents.emplace_back(self.o, "complete");
    }
    return Value{};
}

// start finishes synchronously before returning, so a job is never still running when cancel is
// called.
Value jobCancel(Machine&, Value, std::span<const Value>) { return Value{}; }

Value filterInit(Machine& vm, Value self, std::span<const Value> args) {
    // The shader is stored as given, undefined becoming null; the four extension properties start
    // at 0.
    vm.setPublic(self, "shader", arg(args, 0).isUndefined() ? Value::null() : arg(args, 0));
    for (const char* side : {"leftExtension", "rightExtension", "topExtension", "bottomExtension"}) {
        vm.setPublic(self, side, Value::integer(0));
    }
    return Value{};
}

Class* dynamicClass(Machine& vm, const char* name, Class* base, NativeFn init) {
    Class* c = vm.defineClass(name, base, init);
    // Unsealed, so setPublic and scripts can add the data, value, input and metadata-named
    // properties these classes rely on.
    c->sealed = false;
    return c;
}

}  // namespace

void installShaderClasses(Machine& vm) {
    Class* shader = dynamicClass(vm, "flash.display.Shader", vm.objectClass(), shaderInit);
    vm.defineSetter(shader->instanceTraits, "byteCode", shaderSetByteCode);
    dynamicClass(vm, "flash.display.ShaderData", vm.objectClass(), nullptr);
    dynamicClass(vm, "flash.display.ShaderInput", vm.objectClass(), nullptr);
    dynamicClass(vm, "flash.display.ShaderParameter", vm.objectClass(), nullptr);
    Class* precision = vm.defineClass("flash.display.ShaderPrecision", vm.objectClass(), nullptr);
    vm.defineSlot(precision->classTraits, "FULL", vm.str("full"));
    vm.defineSlot(precision->classTraits, "FAST", vm.str("fast"));
    // The class object's slots are set from the defaults just defined, so FULL and FAST read as
    // "full" and "fast".
    precision->object->slots = precision->classTraits.slotDefaults;
    Class* dispatcher = vm.builtin("flash.events.EventDispatcher");
    // ShaderJob extends EventDispatcher only if that class is already defined when this runs,
    // otherwise Object. Installing this after the event classes is what gives jobs
    // addEventListener. ShaderFilter below depends on BitmapFilter in the same way.
    Class* job = dynamicClass(vm, "flash.display.ShaderJob", dispatcher != nullptr ? dispatcher : vm.objectClass(), jobInit);
    vm.defineMethod(job->instanceTraits, "start", jobStart);
    vm.defineMethod(job->instanceTraits, "cancel", jobCancel);
    Class* filterBase = vm.builtin("flash.filters.BitmapFilter");
    dynamicClass(vm, "flash.filters.ShaderFilter", filterBase != nullptr ? filterBase : vm.objectClass(), filterInit);
}

}  // namespace lumigrab::player::avm2
