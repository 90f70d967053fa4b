/*
 * Tests the Stage3D, Matrix3D and Vector3D classes the way a script sees them. Each test drives a
 * Machine through the Script helper and calls public methods by name inside vm.run. That call
 * returns an empty string when the lambda completes and the error text when the script throws. The
 * first test requests a context, lets dispatchStage3dEvents deliver it, draws one triangle and
 * reads the presented RGBA picture from the layer list, then checks that bad calls come back as
 * script errors. The second checks Matrix3D's append order and how the transpose flag of
 * setProgramConstantsFromMatrix changes a draw. The third covers vector arithmetic, rotation,
 * inversion and raw data copying.
 */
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

// Holds the machine each test drives plus shorthands for building argument Values; every test
// makes its own, so no script state carries over between tests.
struct Script {
    Machine vm;
    // Looks the method up as a public property of object by name and calls it with object as the
    // receiver; the initializer list is copied into a vector to pass to vm.call.
    Value call(Value object, const char* name, std::initializer_list<Value> args = {}) {
        const std::vector<Value> a(args);
        return vm.call(vm.getPublic(object, name), object, a);
    }
    Value num(double d) { return Value::number(d); }
    Value text(const char* s) { return vm.str(s); }
    // Builds a script Array whose elements are the given doubles as number Values, in order; used
    // for vertex, index, constant and raw matrix data.
    Value array(std::initializer_list<double> values) {
        std::vector<Value> e;
        for (const double v : values) e.push_back(Value::number(v));
        return Value::object(vm.newArray(std::move(e)));
    }
};

TEST(Display3DClasses, AContextRequestedByAScriptDrawsIntoTheLayerTheRendererReads) {
    Script s;
    Value stage3D, context;
    // The context is not ready in the same run that requests it: context3D still reads as nullish
    // until the pending Stage3D events are delivered outside the run.
    ASSERT_EQ(s.vm.run([&] {
        stage3D = stage3Ds(s.vm).o->elements.at(0);
        s.call(stage3D, "requestContext3D");
        EXPECT_TRUE(s.vm.getPublic(stage3D, "context3D").isNullish());
    }), "");
    // Delivering the pending Stage3D events returns an empty collection here, and from then on
    // context3D holds the context.
    EXPECT_TRUE(dispatchStage3dEvents(s.vm).empty());
    ASSERT_EQ(s.vm.run([&] {
        context = s.vm.getPublic(stage3D, "context3D");
        s.call(context, "configureBackBuffer", {s.num(32), s.num(32), s.num(0), Value::boolean(true)});
        // Clears to blue (red 0, green 0, blue 1), so a pixel that reads green can only have come
        // from the triangle.
        s.call(context, "clear", {s.num(0), s.num(0), s.num(1)});
        const Value program = s.call(context, "createProgram");
        // The vertex program passes va0 through as the position and copies va1 to v0; the fragment
        // program writes v0 as the colour.
        s.call(program, "upload", {newByteArray(s.vm, assembleAgal(AgalShader::Vertex, "mov op, va0\nmov v0, va1")),
                                   newByteArray(s.vm, assembleAgal(AgalShader::Fragment, "mov oc, v0"))});
        s.call(context, "setProgram", {program});
        const Value vertices = s.call(context, "createVertexBuffer", {s.num(3), s.num(6)});
        // Three vertices of six numbers each, at (-1, 1), (3, 1) and (-1, -3): a triangle that
        // contains the whole square from -1 to 1 in both x and y.
        s.call(vertices, "uploadFromVector", {s.array({-1, 1, 0, 1, 0, 1, 3, 1, 0, 1, 0, 1, -1, -3, 0, 1, 0, 1}), s.num(0), s.num(3)});
        // va0 reads four numbers from word 0 (x, y, z, w) and va1 reads four from word 2, which is
        // (0, 1, 0, 1) for every vertex; the position's z and w overlap the colour's first two
        // words.
        s.call(context, "setVertexBufferAt", {s.num(0), vertices, s.num(0), s.text("float4")});
        s.call(context, "setVertexBufferAt", {s.num(1), vertices, s.num(2), s.text("float4")});
        // Three indices 0, 1, 2 draw the one triangle exactly once.
        const Value indices = s.call(context, "createIndexBuffer", {s.num(3)});
        s.call(indices, "uploadFromVector", {s.array({0, 1, 2}), s.num(0), s.num(3)});
        s.call(context, "drawTriangles", {indices});
        s.call(context, "present");
        // requestContext3D was called with no arguments, and the context then reports the profile
        // baseline.
        EXPECT_EQ(s.vm.toString(s.vm.getPublic(context, "profile")), "baseline");
    }), "");
    const auto* layers = stage3dLayers(s.vm);
    ASSERT_NE(layers, nullptr);
    // The first layer's context keeps the picture shown by the last present call; the checks below
    // read it after the run has finished.
    const auto& picture = layers->layers[0].context->presented();
    ASSERT_EQ(picture.width, 32);
    // The triangle covers the whole buffer with the colour va1 carries: (0, 1, 0, 1) from word 2.
    EXPECT_EQ(picture.rgba[0], 0);
    EXPECT_EQ(picture.rgba[1], 255);
    // Pixel (31, 31) is the last of 32 × 32: byte (31 * 32 + 31) * 4 + 1 = 4093 is its green
    // channel, so the far corner is covered as well.
    EXPECT_EQ(picture.rgba[(31 * 32 + 31) * 4 + 1], 255);

    // Refusals of the pipeline reach the script as its Error, and the machine goes on.
    EXPECT_NE(s.vm.run([&] { s.call(context, "drawTriangles", {Value::null()}); }), "");
    // Reconfiguring at 8 by 8 with only three arguments is refused too.
    EXPECT_NE(s.vm.run([&] { s.call(context, "configureBackBuffer", {s.num(8), s.num(8), s.num(0)}); }), "");
    EXPECT_NE(s.vm.run([&] {
        const Value program = s.call(context, "createProgram");
        // A two-byte array is not a whole shader; the error text is checked to mention AGAL, so
        // the failure comes from the shader check and not from the call itself.
        s.call(program, "upload", {newByteArray(s.vm, {0xa0, 1}), newByteArray(s.vm, {0xa0, 1})});
    }).find("AGAL"), std::string::npos);
    // sideways names no blend factor, so the call fails.
    EXPECT_NE(s.vm.run([&] { s.call(context, "setBlendFactors", {s.text("one"), s.text("sideways")}); }), "");
}

TEST(Display3DClasses, Matrix3DAppendsInOrderAndUploadsAColumnOrATransposedRow) {
    Script s;
    ASSERT_EQ(s.vm.run([&] {
        const Value m = s.vm.construct(s.vm.definition("flash.geom.Matrix3D"), {});
        s.call(m, "appendScale", {s.num(2), s.num(3), s.num(4)});
        s.call(m, "appendTranslation", {s.num(5), s.num(6), s.num(7)});
        // rawData is laid out column by column: after the scale and then the translation, elements
        // 0 and 5 hold the x and y scales, and elements 12 and 14 hold the x and z translation.
        const Value raw = s.vm.getPublic(m, "rawData");
        // Scaled first, then moved: the translation is not scaled.
        EXPECT_EQ(s.vm.toNumber(raw.o->elements[0]), 2);
        EXPECT_EQ(s.vm.toNumber(raw.o->elements[5]), 3);
        EXPECT_EQ(s.vm.toNumber(raw.o->elements[12]), 5);
        EXPECT_EQ(s.vm.toNumber(raw.o->elements[14]), 7);

        const Value stage3D = stage3Ds(s.vm).o->elements.at(0);
        s.call(stage3D, "requestContext3D");
        dispatchStage3dEvents(s.vm);
        const Value context = s.vm.getPublic(stage3D, "context3D");
        s.call(context, "configureBackBuffer", {s.num(32), s.num(32), s.num(0), Value::boolean(false)});
        s.call(context, "clear", {s.num(0), s.num(0), s.num(0), s.num(1)});
        // m44 with the transposed matrix moves the vertex (0, 0, 0, 1) by the translation's x of 5:
        // off the picture, so nothing is drawn; untransposed, w picks up 5 and x stays 0: drawn.
        const Value program = s.call(context, "createProgram");
        s.call(program, "upload", {newByteArray(s.vm, assembleAgal(AgalShader::Vertex, "m44 op, va0, vc0")),
                                   newByteArray(s.vm, assembleAgal(AgalShader::Fragment, "mov oc, fc0"))});
        s.call(context, "setProgram", {program});
        // fc0 = (1, 1, 1, 1) makes every drawn pixel white, so the red channel alone tells drawn
        // from not drawn.
        s.call(context, "setProgramConstantsFromVector", {s.text("fragment"), s.num(0), s.array({1, 1, 1, 1})});
        const Value vertices = s.call(context, "createVertexBuffer", {s.num(3), s.num(4)});
        // A small triangle within 0.1 of the origin, so only where m sends it decides whether the
        // centre pixel is covered.
        s.call(vertices, "uploadFromVector", {s.array({-0.1, -0.1, 0, 1, 0.1, -0.1, 0, 1, 0, 0.1, 0, 1}), s.num(0), s.num(3)});
        s.call(context, "setVertexBufferAt", {s.num(0), vertices});
        const Value indices = s.call(context, "createIndexBuffer", {s.num(3)});
        s.call(indices, "uploadFromVector", {s.array({0, 1, 2}), s.num(0), s.num(3)});
        // Both passes reuse the same program, buffers and matrix; only the transpose flag on the
        // uploaded vertex constants changes between them.
        for (const bool transposed : {true, false}) {
            s.call(context, "clear", {s.num(0), s.num(0), s.num(0), s.num(1)});
            s.call(context, "setProgramConstantsFromMatrix", {s.text("vertex"), s.num(0), m, Value::boolean(transposed)});
            s.call(context, "drawTriangles", {indices});
            s.call(context, "present");
            const auto& picture = stage3dLayers(s.vm)->layers[0].context->presented();
            // Pixel (16, 16) is the centre: byte (16 * 32 + 16) * 4 = 2112 is its red channel,
            // which is 0 when the triangle left the picture and 255 when it covers the centre.
            EXPECT_EQ(picture.rgba[(16 * 32 + 16) * 4], transposed ? 0 : 255) << transposed;
        }
    }), "");
}

TEST(Display3DClasses, Vector3DAndMatrix3DRotateInvertAndTransformPoints) {
    Script s;
    ASSERT_EQ(s.vm.run([&] {
        auto& vm = s.vm;
        // Constructs a Vector3D from x, y and z, the way a script's new Vector3D(x, y, z) would.
        const auto vec = [&](double x, double y, double z) -> Value {
            const std::vector<Value> a{s.num(x), s.num(y), s.num(z)};
            return vm.construct(vm.definition("flash.geom.Vector3D"), a);
        };
        const auto xyz = [&](Value v) {
            return std::vector<double>{vm.toNumber(vm.getPublic(v, "x")), vm.toNumber(vm.getPublic(v, "y")), vm.toNumber(vm.getPublic(v, "z"))};
        };
        // Compares the three components within 1e-9, and on a mismatch reports which index
        // differs.
        const auto near = [](std::vector<double> got, std::vector<double> want) {
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
        };
        const Value zAxis = vm.getPublic(vm.definition("flash.geom.Vector3D"), "Z_AXIS");
        // X_AXIS × Y_AXIS gives (0, 0, 1), the right-handed cross product.
        near(xyz(s.call(vm.getPublic(vm.definition("flash.geom.Vector3D"), "X_AXIS"), "crossProduct",
                        {vm.getPublic(vm.definition("flash.geom.Vector3D"), "Y_AXIS")})), {0, 0, 1});
        const Value v = vec(3, 0, 4);
        // normalize returns the length the vector had, sqrt(9 + 16) = 5, and scales the vector in
        // place to (3/5, 0, 4/5).
        EXPECT_EQ(vm.toNumber(s.call(v, "normalize")), 5);
        near(xyz(v), {0.6, 0, 0.8});
        near(xyz(s.call(vec(1, 2, 3), "subtract", {vec(1, 1, 1)})), {0, 1, 2});

        // A quarter turn about z takes x to y (y points down the screen: clockwise); about a
        // pivot at (1, 0, 0), the point (2, 0, 0) goes to (1, 1, 0).
        const Value m = vm.construct(vm.definition("flash.geom.Matrix3D"), {});
        s.call(m, "appendRotation", {s.num(90), zAxis});
        near(xyz(s.call(m, "transformVector", {vec(1, 0, 0)})), {0, 1, 0});
        s.call(m, "identity");
        s.call(m, "appendRotation", {s.num(90), zAxis, vec(1, 0, 0)});
        near(xyz(s.call(m, "transformVector", {vec(2, 0, 0)})), {1, 1, 0});

        // Inverting undoes a scale and a translation; a singular matrix refuses and stays.
        s.call(m, "identity");
        s.call(m, "appendScale", {s.num(2), s.num(3), s.num(4)});
        s.call(m, "appendTranslation", {s.num(5), s.num(6), s.num(7)});
        // The determinant comes from the scale alone, 2 * 3 * 4 = 24; position reads back the
        // translation.
        EXPECT_EQ(vm.toNumber(vm.getPublic(m, "determinant")), 24);
        near(xyz(vm.getPublic(m, "position")), {5, 6, 7});
        const Value moved = s.call(m, "transformVector", {vec(1, 1, 1)});
        // (1, 1, 1) scaled to (2, 3, 4) and then moved by (5, 6, 7) gives (7, 9, 11);
        // deltaTransformVector leaves the translation out.
        near(xyz(moved), {7, 9, 11});
        near(xyz(s.call(m, "deltaTransformVector", {vec(1, 1, 1)})), {2, 3, 4});
        // invert returns true and replaces m with its inverse, so transforming (7, 9, 11) gives
        // back (1, 1, 1).
        EXPECT_TRUE(toBoolean(s.call(m, "invert")));
        near(xyz(s.call(m, "transformVector", {moved})), {1, 1, 1});
        // Scaling x by 0 makes the determinant 0, so there is no inverse.
        s.call(m, "appendScale", {s.num(0), s.num(1), s.num(1)});
        EXPECT_FALSE(toBoolean(s.call(m, "invert")));

        // Raw data from an offset; rows read across the columns.
        s.call(m, "copyRawDataFrom", {s.array({9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), s.num(1)});
        const Value row = vec(0, 0, 0);
        s.call(m, "copyRowTo", {s.num(1), row});
        near(xyz(row), {2, 6, 10});
        EXPECT_EQ(vm.getPublic(m, "rawData").o->elements.size(), 16u);
    }), "");
    EXPECT_NE(s.vm.run([&] {
        // Three values cannot fill the sixteen entries, and the call fails as a script error.
        s.call(s.vm.construct(s.vm.definition("flash.geom.Matrix3D"), {}), "copyRawDataFrom", {s.array({1, 2, 3})});
    }), "");
}

}  // namespace
}  // namespace lumigrab::player::avm2
