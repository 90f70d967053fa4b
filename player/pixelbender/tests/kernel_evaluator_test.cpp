/*
 * Builds small kernels as bytecode with PixelBenderWriter, decodes them with readKernel, and
 * checks what KernelEvaluator computes for each pixel, along with the errors it throws.
 */
#include "player/pixelbender/kernel_evaluator.h"

#include "pixelbender_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::player::pixelbender {
namespace {

using swf::pixelbender::readKernel;
using testing::PixelBenderWriter;

// With 4 channels, pixel 0 is values 0..3 and pixel 1 is values 4..7.
FloatImage ramp() {
    // 2x1: a red pixel and a half-transparent green one.
    return {2, 1, 4, {1, 0, 0, 1, 0, 1, 0, 0.5f}};
}

TEST(KernelEvaluator, SamplesScalesAndWritesEveryPixel) {
    PixelBenderWriter w("gain");
    w.parameter(false, 2, 0x0000, 0xc, "_OutCoord");
    w.parameter(false, 1, 0x0001, 0x8, "gain").floatMeta("defaultValue", 0.5f);
    w.input(0, 4, "src");
    w.parameter(true, 4, 0x0002, 0xf, "dst");
    // These three instructions together leave the input pixel times gain in dst, as the expected
    // values below show.
    w.op(0x30, 0x0003, 0xf1, 0x0000, 0x10, 0);
    w.op(0x1d, 0x0002, 0xf3, 0x0003, 0x1b);
    w.op(0x03, 0x0002, 0xf3, 0x0001, 0x00);
    const auto kernel = readKernel(w.bytes());
    KernelEvaluator e(kernel);
    const FloatImage in = ramp();
    e.setInput(0, &in);
    FloatImage out = e.run(3, 1);
    ASSERT_EQ(out.channels, 4);
    // Centres 0.5 and 1.5 hit red and green, halved by the default gain of 0.5. The third centre,
    // 2.5, lies past the 2-pixel-wide input and samples 0.
    EXPECT_EQ(out.values, (std::vector<float>{0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0.25f, 0, 0, 0, 0}));  // past the input: clear
    const double two[] = {2};
    e.setParameter("gain", two);
    // Red's 1 times the new gain of 2.
    EXPECT_EQ(e.run(1, 1).values[0], 2);
    // gain holds one value, so two values throw, and so does an unknown name.
    EXPECT_THROW(e.setParameter("gain", std::vector<double>{1, 2}), KernelError);
    EXPECT_THROW(e.setParameter("nothing", two), KernelError);
    e.setInput(0, nullptr);
    EXPECT_THROW(e.run(1, 1), KernelError);
}

TEST(KernelEvaluator, ComparesBranchesSelectsAndRotatesWithAMatrix) {
    PixelBenderWriter w("branches");
    w.parameter(false, 2, 0x0000, 0xc, "_OutCoord");
    w.parameter(true, 4, 0x0001, 0xf, "dst");
    w.loadFloat(0x0002, 0x80, 1.0f);             // f2.x = 1
    w.op(0x2a, 0x0000, 0x80, 0x0002, 0x00);      // i0.x = f0.x < f2.x
    w.op(0x34, 0x0000, 0x00, 0x8000, 0x00);      // if i0.x
    w.loadFloat(0x0001, 0x80, 10.0f);            //   f1.x = 10
    w.op(0x35, 0, 0, 0, 0);                      // else
    w.loadFloat(0x0001, 0x80, 20.0f);            //   f1.x = 20
    w.op(0x36, 0, 0, 0, 0);                      // endif
    // f1.y = i0.x ? f2.x : f0.x
    w.raw({0x33, 0x01, 0x00, 0x40, 0x00, 0x80, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    // f3 = rotation by 90 degrees as a float2x2 (columns (0, 1) and (-1, 0)); f1.zw = f3 * (1, 0)
    w.loadFloat(0x0003, 0x80, 0.0f).loadFloat(0x0003, 0x40, 1.0f).loadFloat(0x0003, 0x20, -1.0f).loadFloat(0x0003, 0x10, 0.0f);
    w.loadFloat(0x0001, 0x20, 1.0f).loadFloat(0x0001, 0x10, 0.0f);
    // f1.zw was just set to (1, 0), and f3 holds the rotation, so the product is the first column,
    // (0, 1).
    w.op(0x22, 0x0001, 0x34, 0x0003, 0x00);      // f1.zw = mat2(f3) * f1.zw
    const auto kernel = readKernel(w.bytes());
    KernelEvaluator e(kernel);
    const FloatImage out = e.run(2, 1);
    // Pixel 0 has f0.x = 0.5 < 1, so the if branch stores 10 and select takes f2.x = 1. Pixel 1
    // has 1.5, so the else branch stores 20 and select takes f0.x = 1.5.
    EXPECT_EQ(out.values, (std::vector<float>{10, 1, 0, 1, 20, 1.5f, 0, 1}));
}

}  // namespace
}  // namespace lumigrab::player::pixelbender
