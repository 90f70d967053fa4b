/*
 * Tests the AGAL interpreter by assembling short shader texts, decoding them with readProgram and
 * running an AgalMachine over one lane or a four-lane quad, then checking each lane's output, kill
 * flag or thrown error. Most cases go through runFragment, which binds up to three constant
 * registers and one varying. The tests that need a quad, relative addressing or version-2
 * conditionals build their machines directly so they can set every lane.
 */
#include "player/stage3d/agal_machine.h"
#include "player/stage3d/stage3d_error.h"

#include "agal_assembler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lumigrab::player::stage3d {
namespace {

using testing::AgalShader;
using testing::assembleAgal;

// Fragment constants come from `constants`, sampler units are empty and only v0 is set, so a
// program that reads anything else sees zeros.
Vec4 runFragment(const char* text, std::vector<Vec4> constants, Vec4 v0 = {}, std::uint32_t version = 1) {
    const auto program = swf::agal::readProgram(assembleAgal(AgalShader::Fragment, text, version));
    // Pads the file to the 64 fragment registers so every fc the program names exists; the ones
    // not given read zero.
    constants.resize(64);
    AgalMachine m(program, constants, {});
    std::array<AgalLane, 1> lane{};
    lane[0].varyings[0] = v0;
    m.run(lane);
    return lane[0].output;
}

TEST(AgalMachine, EveryArithmeticOpcode) {
    const Vec4 a{4, -2, 0.25f, 1.5f};
    const Vec4 b{2, 3, -1, 1.5f};
    struct Case {
        const char* code;
        Vec4 expected;
    } const cases[] = {
        {"mov oc, fc0", {4, -2, 0.25f, 1.5f}},
        {"add oc, fc0, fc1", {6, 1, -0.75f, 3}},
        {"sub oc, fc0, fc1", {2, -5, 1.25f, 0}},
        {"mul oc, fc0, fc1", {8, -6, -0.25f, 2.25f}},
        {"div oc, fc0, fc1", {2, -2.0f / 3, -0.25f, 1}},
        {"rcp oc, fc0", {0.25f, -0.5f, 4, 1 / 1.5f}},
        {"min oc, fc0, fc1", {2, -2, -1, 1.5f}},
        {"max oc, fc0, fc1", {4, 3, 0.25f, 1.5f}},
        {"frc oc, fc0", {0, 0, 0.25f, 0.5f}},
        {"sqt oc, fc0.xxzz", {2, 2, 0.5f, 0.5f}},
        {"rsq oc, fc0.xxzz", {0.5f, 0.5f, 2, 2}},
        {"pow oc, fc0.xxxx, fc1.xyxx", {16, 64, 16, 16}},
        {"log oc, fc0.xxzz", {2, 2, -2, -2}},
        {"exp oc, fc1", {4, 8, 0.5f, std::exp2(1.5f)}},
        {"sin oc, fc2", {0, 1, 0, -1}},
        {"cos oc, fc2", {1, 0, -1, 0}},
        {"abs oc, fc0", {4, 2, 0.25f, 1.5f}},
        {"neg oc, fc0", {-4, 2, -0.25f, -1.5f}},
        {"sat oc, fc0", {1, 0, 0.25f, 1}},
        {"dp3 oc, fc0, fc1", {1.75f, 1.75f, 1.75f, 1.75f}},
        {"dp4 oc, fc0, fc1", {4, 4, 4, 4}},
        {"sge oc, fc0, fc1", {1, 0, 1, 1}},
        {"slt oc, fc0, fc1", {0, 1, 0, 0}},
        {"seq oc, fc0, fc1", {0, 0, 0, 1}},
        {"sne oc, fc0, fc1", {1, 1, 1, 0}},
        {"mov ft0, fc1\nmov ft0.yw, fc0.xxxx\nmov oc, ft0", {2, 4, -1, 4}},
    };
    // sin and cos of 0, pi/2, pi and 3pi/2 land on 0, 1, -1 exactly, up to float rounding.
    const float pi = 3.14159265f;
    for (const Case& c : cases) {
        const Vec4 r = runFragment(c.code, {a, b, {0, pi / 2, pi, 3 * pi / 2}});
        // The 1e-5 tolerance absorbs rounding in the transcendental opcodes.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.expected[i], 1e-5) << c.code << " lane " << i;
    }
}

TEST(AgalMachine, VectorAndMatrixOpcodes) {
    // (3, 0, 4) has length 5, so nrm gives (0.6, 0, 0.8); w comes from fc1.x because nrm writes
    // only xyz here.
    const Vec4 nrm = runFragment("nrm ft0.xyz, fc0\nmov ft0.w, fc1.x\nmov oc, ft0", {{3, 0, 4, 9}, {7, 0, 0, 0}});
    EXPECT_FLOAT_EQ(nrm[0], 0.6f);
    EXPECT_FLOAT_EQ(nrm[2], 0.8f);
    EXPECT_FLOAT_EQ(nrm[3], 7);
    const Vec4 crs = runFragment("crs ft0.xyz, fc0, fc1\nmov ft0.w, fc0.w\nmov oc, ft0", {{1, 0, 0, 0}, {0, 1, 0, 0}});
    EXPECT_EQ(crs, (Vec4{0, 0, 1, 0}));
    // Rows of the matrix are the registers after the second source.
    const std::vector<Vec4> rows{{1, 2, 3, 1}, {1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}, {0, 0, 0, 1}};
    // Each row dotted with fc0 = (1, 2, 3, 1): (1,0,0,10) gives 11, (0,1,0,20) gives 22,
    // (0,0,1,30) gives 33, (0,0,0,1) gives 1. m34 uses the first three rows and m33 drops the
    // fourth component, leaving (1, 2, 3).
    EXPECT_EQ(runFragment("m44 oc, fc0, fc1", rows), (Vec4{11, 22, 33, 1}));
    EXPECT_EQ(runFragment("m34 ft0.xyz, fc0, fc1\nmov ft0.w, fc4.w\nmov oc, ft0", rows), (Vec4{11, 22, 33, 1}));
    EXPECT_EQ(runFragment("m33 ft0.xyz, fc0, fc1\nmov ft0.w, fc4.w\nmov oc, ft0", rows), (Vec4{1, 2, 3, 1}));
}

TEST(AgalMachine, KilAndConditionalsWorkPerLane) {
    // Version 2 is assembled because the program uses ifg, els and eif.
    const auto program = swf::agal::readProgram(assembleAgal(AgalShader::Fragment,
                                                             "kil v0.x\n"
                                                             "ifg v0.y, fc0.x\n"
                                                             "mov oc, fc1\n"
                                                             "els\n"
                                                             "mov oc, fc2\n"
                                                             "eif\n",
                                                             2));
    std::vector<Vec4> constants(64);
    constants[0] = {0.5f, 0, 0, 0};
    constants[1] = {1, 1, 1, 1};
    constants[2] = {2, 2, 2, 2};
    AgalMachine m(program, constants, {});
    // Lane 2 has a negative v0.x and is killed; lane 3 has x = 0 and is not. By v0.y against fc0.x
    // = 0.5, lanes 0 and 3 take the first branch (output 1) and lane 1 the els branch (output 2).
    std::array<AgalLane, 4> lanes{};
    lanes[0].varyings[0] = {1, 1, 0, 0};
    lanes[1].varyings[0] = {1, 0, 0, 0};
    lanes[2].varyings[0] = {-1, 1, 0, 0};
    lanes[3].varyings[0] = {0, 0.5f, 0, 0};
    m.run(lanes);
    EXPECT_FALSE(lanes[0].killed);
    EXPECT_TRUE(lanes[2].killed);
    EXPECT_EQ(lanes[0].output[0], 1);
    EXPECT_EQ(lanes[1].output[0], 2);
    EXPECT_EQ(lanes[3].output[0], 1);
}

TEST(AgalMachine, DerivativesComeFromTheQuadAndRelativeConstantsFromTheIndex) {
    const auto program = swf::agal::readProgram(assembleAgal(AgalShader::Fragment, "ddx ft0.x, v0.x\nddy ft0.y, v0.x\nmov oc, ft0"));
    std::vector<Vec4> constants(64);
    AgalMachine m(program, constants, {});
    std::array<AgalLane, 4> lanes{};
    // Each lane holds 3 * column + 5 * row, with l & 1 as the column and l >> 1 as the row, so the
    // x difference is 3 and the y difference 5.
    for (int l = 0; l < 4; ++l) lanes[static_cast<std::size_t>(l)].varyings[0][0] = static_cast<float>(3 * (l & 1) + 5 * (l >> 1));
    m.run(lanes);
    EXPECT_EQ(lanes[3].output[0], 3);
    EXPECT_EQ(lanes[3].output[1], 5);

    const auto vertex = swf::agal::readProgram(assembleAgal(AgalShader::Vertex, "mov op, vc[va0.y+2]"));
    std::vector<Vec4> vc(250);
    // va0.y = 3.7 plus 2 must select vc5, so the fractional part of the index is dropped.
    vc[5] = {9, 8, 7, 6};
    AgalMachine vm(vertex, vc, {});
    std::array<AgalLane, 1> one{};
    one[0].attributes[0] = {0, 3.7f, 0, 0};
    vm.run(one);
    EXPECT_EQ(one[0].output, (Vec4{9, 8, 7, 6}));
    one[0].attributes[0] = {0, 1000, 0, 0};  // past the file: zeros, not a stray read
    vm.run(one);
    EXPECT_EQ(one[0].output, (Vec4{0, 0, 0, 0}));
}

TEST(AgalMachine, TexWithoutATextureIsAnError) {
    // Sixteen default units have no texture bound, so the first tex must throw rather than return
    // a colour.
    const auto program = swf::agal::readProgram(assembleAgal(AgalShader::Fragment, "tex oc, v0, fs0 <2d>"));
    std::vector<Vec4> constants(64);
    std::vector<TextureUnit> units(16);
    AgalMachine m(program, constants, units);
    std::array<AgalLane, 1> lane{};
    EXPECT_THROW(m.run(lane), Stage3dError);
}

}  // namespace
}  // namespace lumigrab::player::stage3d
