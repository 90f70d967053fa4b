/*
 * Builds a small kernel with the test writer and drives the Shader classes from C++. The first
 * test checks that ShaderData reports the kernel's name, a parameter's type, default and metadata,
 * and an input's channels. It then checks that a ShaderJob with an array input and array target
 * runs using the script-set gain and queues its complete event. The second test checks that
 * truncated byte code surfaces as an ArgumentError.
 */
#include "player/avm2/byte_array.h"
#include "player/avm2/display3d/display3d.h"
#include "player/avm2/shader/shader_classes.h"

#include "pixelbender_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumigrab::player::avm2 {
namespace {

using testing::PixelBenderWriter;

// This kernel is named "gain". It has _OutCoord, a float parameter gain with defaultValue 0.5 and
// maxValue 4, a four-channel input src and the output dst. The first test shows it scaling src
// samples by gain.
std::vector<std::uint8_t> gainKernel() {
    PixelBenderWriter w("gain");
    w.parameter(false, 2, 0x0000, 0xc, "_OutCoord");
    w.parameter(false, 1, 0x0001, 0x8, "gain").floatMeta("defaultValue", 0.5f).floatMeta("maxValue", 4.0f);
    w.input(0, 4, "src");
    w.parameter(true, 4, 0x0002, 0xf, "dst");
    w.op(0x30, 0x0003, 0xf1, 0x0000, 0x10, 0);
    w.op(0x1d, 0x0002, 0xf3, 0x0003, 0x1b);
    w.op(0x03, 0x0002, 0xf3, 0x0001, 0x00);
    return w.bytes();
}

TEST(ShaderClasses, AJobRunsTheKernelWithTheScriptsParametersAndInputs) {
    Machine vm;
    Value out;
    ASSERT_EQ(vm.run([&] {
        const Value code = newByteArray(vm, gainKernel());
        const Value shader = vm.construct(vm.definition("flash.display.Shader"), std::span<const Value>(&code, 1));
        const Value data = vm.getPublic(shader, "data");
        EXPECT_EQ(vm.toString(vm.getPublic(data, "name")), "gain");
        const Value gain = vm.getPublic(data, "gain");
        EXPECT_EQ(vm.toString(vm.getPublic(gain, "type")), "float");
        EXPECT_EQ(vm.toString(vm.getPublic(gain, "value")), "0.5");
        EXPECT_EQ(vm.toString(vm.getPublic(gain, "maxValue")), "4");
        // This replaces the 0.5 default with [2]; start reads this array, not the metadata.
        vm.setPublic(gain, "value", Value::object(vm.newArray({Value::number(2)})));
        const Value src = vm.getPublic(data, "src");
        EXPECT_EQ(vm.toInt32(vm.getPublic(src, "channels")), 4);
        std::vector<Value> pixels;
        // These are two pixels of four channels each, 8 numbers, matching the width of 2 and
        // height of 1 set below.
        for (const double v : {0.25, 0.5, 0.0, 1.0, 0.1, 0.0, 0.2, 0.5}) pixels.push_back(Value::number(v));
        vm.setPublic(src, "input", Value::object(vm.newArray(std::move(pixels))));
        vm.setPublic(src, "width", Value::integer(2));
        vm.setPublic(src, "height", Value::integer(1));
        out = Value::object(vm.newArray());
        // The width and height are given here because start takes a size from the target only when
        // the target is a bitmap.
        const Value jobArgs[] = {shader, out, Value::integer(2), Value::integer(1)};
        const Value job = vm.construct(vm.definition("flash.display.ShaderJob"), jobArgs);
        vm.call(vm.getPublic(job, "start"), job, {});
    }), "");
    std::vector<double> values;
    for (const Value& v : out.o->elements) values.push_back(vm.toNumber(v));
    ASSERT_EQ(values.size(), 8u);
    // With gain 2: 0.25 becomes 0.5, 0.5 becomes 1.0, and the second pixel's third channel 0.2
    // becomes 0.4.
    EXPECT_NEAR(values[0], 0.5, 1e-6);
    EXPECT_NEAR(values[1], 1.0, 1e-6);
    EXPECT_NEAR(values[6], 0.4, 1e-6);
    // Started without waiting: its complete event is due after the frame's scripts.
    ASSERT_TRUE(vm.display3d);
    ASSERT_EQ(vm.display3d->pendingEvents.size(), 1u);
    EXPECT_EQ(vm.display3d->pendingEvents[0].second, "complete");
}

TEST(ShaderClasses, MalformedByteCodeIsAnArgumentError) {
    Machine vm;
    auto bytes = gainKernel();
    // Dropping the last 3 bytes makes readKernel throw a ParseError, which setByteCode reports as
    // ArgumentError 2004.
    bytes.resize(bytes.size() - 3);
    const std::string error = vm.run([&] {
        const Value code = newByteArray(vm, bytes);
        vm.construct(vm.definition("flash.display.Shader"), std::span<const Value>(&code, 1));
    });
    EXPECT_NE(error.find("ArgumentError"), std::string::npos) << error;
}

}  // namespace
}  // namespace lumigrab::player::avm2
