// The string constants of flash.display3D: program types, formats, blend factors and the rest.
#include "display3d_native.h"

#include <initializer_list>
#include <utility>

namespace lumigrab::player::avm2::display3d {

namespace {

using Entries = std::initializer_list<std::pair<const char*, const char*>>;

// Defines a flash.display3D class with one class slot per entry, each holding its string value.
// The slot defaults are copied onto the class object once, after the loop, so the constants can be
// read as soon as the class exists. A slot defined after that copy would not get its value.
void constants(Machine& vm, const char* name, Entries entries) {
    Class* c = vm.defineClass(std::string("flash.display3D.") + name, vm.objectClass(), nullptr);
    for (const auto& [key, value] : entries) vm.defineSlot(c->classTraits, key, vm.str(value));
    c->object->slots = c->classTraits.slotDefaults;
}

}  // namespace

// The strings here are the names that the Context3D tables pick from, such as kBlend, kCompare and
// kFace, so passing these constants to the matching methods is accepted.
void installEnumClasses(Machine& vm) {
    constants(vm, "Context3DProgramType", {{"VERTEX", "vertex"}, {"FRAGMENT", "fragment"}});
    constants(vm, "Context3DVertexBufferFormat",
              {{"BYTES_4", "bytes4"}, {"FLOAT_1", "float1"}, {"FLOAT_2", "float2"}, {"FLOAT_3", "float3"}, {"FLOAT_4", "float4"}});
    constants(vm, "Context3DTextureFormat",
              {{"BGRA", "bgra"}, {"BGRA_PACKED", "bgraPacked4444"}, {"BGR_PACKED", "bgrPacked565"},
               {"COMPRESSED", "compressed"}, {"COMPRESSED_ALPHA", "compressedAlpha"}, {"RGBA_HALF_FLOAT", "rgbaHalfFloat"}});
    constants(vm, "Context3DBlendFactor",
              {{"ZERO", "zero"}, {"ONE", "one"}, {"SOURCE_COLOR", "sourceColor"}, {"ONE_MINUS_SOURCE_COLOR", "oneMinusSourceColor"},
               {"SOURCE_ALPHA", "sourceAlpha"}, {"ONE_MINUS_SOURCE_ALPHA", "oneMinusSourceAlpha"},
               {"DESTINATION_ALPHA", "destinationAlpha"}, {"ONE_MINUS_DESTINATION_ALPHA", "oneMinusDestinationAlpha"},
               {"DESTINATION_COLOR", "destinationColor"}, {"ONE_MINUS_DESTINATION_COLOR", "oneMinusDestinationColor"}});
    constants(vm, "Context3DCompareMode",
              {{"ALWAYS", "always"}, {"EQUAL", "equal"}, {"GREATER", "greater"}, {"GREATER_EQUAL", "greaterEqual"},
               {"LESS", "less"}, {"LESS_EQUAL", "lessEqual"}, {"NEVER", "never"}, {"NOT_EQUAL", "notEqual"}});
    constants(vm, "Context3DStencilAction",
              {{"DECREMENT_SATURATE", "decrementSaturate"}, {"DECREMENT_WRAP", "decrementWrap"},
               {"INCREMENT_SATURATE", "incrementSaturate"}, {"INCREMENT_WRAP", "incrementWrap"}, {"INVERT", "invert"},
               {"KEEP", "keep"}, {"SET", "set"}, {"ZERO", "zero"}});
    constants(vm, "Context3DTriangleFace", {{"BACK", "back"}, {"FRONT", "front"}, {"FRONT_AND_BACK", "frontAndBack"}, {"NONE", "none"}});
    // Only auto and software are offered as render modes.
    constants(vm, "Context3DRenderMode", {{"AUTO", "auto"}, {"SOFTWARE", "software"}});
    constants(vm, "Context3DProfile",
              {{"BASELINE", "baseline"}, {"BASELINE_CONSTRAINED", "baselineConstrained"}, {"BASELINE_EXTENDED", "baselineExtended"},
               {"STANDARD", "standard"}, {"STANDARD_CONSTRAINED", "standardConstrained"}, {"STANDARD_EXTENDED", "standardExtended"},
               {"ENHANCED", "enhanced"}});
    constants(vm, "Context3DWrapMode",
              {{"CLAMP", "clamp"}, {"REPEAT", "repeat"}, {"CLAMP_U_REPEAT_V", "clamp_u_repeat_v"}, {"REPEAT_U_CLAMP_V", "repeat_u_clamp_v"}});
    // setSamplerStateAt accepts every value below but maps all four anisotropic levels to the same
    // filter.
    constants(vm, "Context3DTextureFilter",
              {{"NEAREST", "nearest"}, {"LINEAR", "linear"}, {"ANISOTROPIC2X", "anisotropic2x"}, {"ANISOTROPIC4X", "anisotropic4x"},
               {"ANISOTROPIC8X", "anisotropic8x"}, {"ANISOTROPIC16X", "anisotropic16x"}});
    constants(vm, "Context3DMipFilter", {{"MIPNONE", "mipnone"}, {"MIPNEAREST", "mipnearest"}, {"MIPLINEAR", "miplinear"}});
    constants(vm, "Context3DBufferUsage", {{"STATIC_DRAW", "staticDraw"}, {"DYNAMIC_DRAW", "dynamicDraw"}});
    // The clear-mask values are bit flags rather than strings, and ALL is 7, which is 1 | 2 | 4.
    // clear's default mask of 0xffffffff includes all three.
    Class* mask = vm.defineClass("flash.display3D.Context3DClearMask", vm.objectClass(), nullptr);
    for (const auto& [key, value] : {std::pair{"COLOR", 1}, {"DEPTH", 2}, {"STENCIL", 4}, {"ALL", 7}}) {
        vm.defineSlot(mask->classTraits, key, Value::integer(value));
    }
    // This copy is the same step that constants() performs, repeated here because this class is
    // built by hand.
    mask->object->slots = mask->classTraits.slotDefaults;
}

}  // namespace lumigrab::player::avm2::display3d
