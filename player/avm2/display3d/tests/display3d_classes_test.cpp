#include "player/avm2/byte_array.h"
#include "player/avm2/display3d/display3d.h"

#include "agal_assembler.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace lumigrab::player::avm2 {
namespace {

using testing::AgalShader;
using testing::assembleAgal;

struct Script {
    Machine vm;
    Value call(Value object, const char* name, std::initializer_list<Value> args = {}) {
        const std::vector<Value> a(args);
        return vm.call(vm.getPublic(object, name), object, a);
    }
    Value num(double d) { return Value::number(d); }
    Value text(const char* s) { return vm.str(s); }
    Value array(std::initializer_list<double> values) {
        std::vector<Value> e;
        for (const double v : values) e.push_back(Value::number(v));
        return Value::object(vm.newArray(std::move(e)));
    }
};

TEST(Display3DClasses, AContextRequestedByAScriptDrawsIntoTheLayerTheRendererReads) {
    Script s;
    Value stage3D, context;
    ASSERT_EQ(s.vm.run([&] {
        stage3D = stage3Ds(s.vm).o->elements.at(0);
        s.call(stage3D, "requestContext3D");
        EXPECT_TRUE(s.vm.getPublic(stage3D, "context3D").isNullish());
    }), "");
    EXPECT_TRUE(dispatchStage3dEvents(s.vm).empty());
    ASSERT_EQ(s.vm.run([&] {
        context = s.vm.getPublic(stage3D, "context3D");
        s.call(context, "configureBackBuffer", {s.num(32), s.num(32), s.num(0), Value::boolean(true)});
        s.call(context, "clear", {s.num(0), s.num(0), s.num(1)});
        const Value program = s.call(context, "createProgram");
        s.call(program, "upload", {newByteArray(s.vm, assembleAgal(AgalShader::Vertex, "mov op, va0\nmov v0, va1")),
                                   newByteArray(s.vm, assembleAgal(AgalShader::Fragment, "mov oc, v0"))});
        s.call(context, "setProgram", {program});
        const Value vertices = s.call(context, "createVertexBuffer", {s.num(3), s.num(6)});
        s.call(vertices, "uploadFromVector", {s.array({-1, 1, 0, 1, 0, 1, 3, 1, 0, 1, 0, 1, -1, -3, 0, 1, 0, 1}), s.num(0), s.num(3)});
        s.call(context, "setVertexBufferAt", {s.num(0), vertices, s.num(0), s.text("float4")});
        s.call(context, "setVertexBufferAt", {s.num(1), vertices, s.num(2), s.text("float4")});
        const Value indices = s.call(context, "createIndexBuffer", {s.num(3)});
        s.call(indices, "uploadFromVector", {s.array({0, 1, 2}), s.num(0), s.num(3)});
        s.call(context, "drawTriangles", {indices});
        s.call(context, "present");
        EXPECT_EQ(s.vm.toString(s.vm.getPublic(context, "profile")), "baseline");
    }), "");
    const auto* layers = stage3dLayers(s.vm);
    ASSERT_NE(layers, nullptr);
    const auto& picture = layers->layers[0].context->presented();
    ASSERT_EQ(picture.width, 32);
    // The triangle covers the whole buffer with the colour va1 carries: (0, 1, 0, 1) from word 2.
    EXPECT_EQ(picture.rgba[0], 0);
    EXPECT_EQ(picture.rgba[1], 255);
    EXPECT_EQ(picture.rgba[(31 * 32 + 31) * 4 + 1], 255);

    // Refusals of the pipeline reach the script as its Error, and the machine goes on.
    EXPECT_NE(s.vm.run([&] { s.call(context, "drawTriangles", {Value::null()}); }), "");
    EXPECT_NE(s.vm.run([&] { s.call(context, "configureBackBuffer", {s.num(8), s.num(8), s.num(0)}); }), "");
    EXPECT_NE(s.vm.run([&] {
        const Value program = s.call(context, "createProgram");
        s.call(program, "upload", {newByteArray(s.vm, {0xa0, 1}), newByteArray(s.vm, {0xa0, 1})});
    }).find("AGAL"), std::string::npos);
    EXPECT_NE(s.vm.run([&] { s.call(context, "setBlendFactors", {s.text("one"), s.text("sideways")}); }), "");
}

}  // namespace
}  // namespace lumigrab::player::avm2
