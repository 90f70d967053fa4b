// Movies a real compiler made from the programs in tests/haxe (built with the tests when haxe
// is installed): byte code as compilers emit it, with their start-up code and runtime classes.
#include "render/frame_renderer.h"

#include "player/avm2/movie_scripts.h"
#include "swf/movie.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lumigrab::render {
namespace {

std::filesystem::path haxeMovie(const std::string& name) { return std::filesystem::path(LUMIGRAB_HAXE_DIR) / (name + ".swf"); }

// Has to open the test body: GTEST_SKIP and ASSERT_TRUE both return from the test function, the
// first when haxe was not found at configure time, the second when the named movie was not built.
#define REQUIRE_HAXE_MOVIE(name)                                                                          \
    if (!LUMIGRAB_HAXE_FOUND) GTEST_SKIP() << "haxe was not found when the build was configured "        \
                                              "(scripts/setup.sh installs it): no compiled fixtures";   \
    ASSERT_TRUE(std::filesystem::exists(haxeMovie(name))) << haxeMovie(name)

// Without ActionScript 3 playback this returns a one-entry list instead of an empty one, so an
// emptiness check fails and printing front() has a message to show.
std::vector<std::string> scriptErrors(const FrameRenderer& player) {
    const auto* scripts = player.playback().actionScript3();
    return scripts != nullptr ? scripts->errors() : std::vector<std::string>{"no ActionScript 3"};
}

// The mean x of the pixels that `match`, -1 when none does.
template <typename Match>
double meanX(const codecs::Image& image, Match match) {
    // Summing x as a double lets the mean fall between pixels: matches at x = 10 and x = 13 give
    // 11.5.
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.at(x, y);
            // Reads red from bits 16 to 23, green from bits 8 to 15 and blue from bits 0 to 7;
            // alpha is ignored.
            if (match(static_cast<int>(p >> 16 & 255), static_cast<int>(p >> 8 & 255), static_cast<int>(p & 255))) {
                sum += x;
                ++count;
            }
        }
    }
    // Every real mean is at least 0, so -1 cannot be mistaken for a position.
    return count == 0 ? -1 : sum / count;
}

// A blue rectangle drawn once, a red circle moved 10 pixels a frame by an enter-frame listener,
// and a text field.
TEST(HaxeFixtures, TheDrawingProgramDrawsAndItsCircleMovesEveryFrame) {
    REQUIRE_HAXE_MOVIE("drawing");
    FrameRenderer player(swf::readMovieFile(haxeMovie("drawing")), player::Timing::Scripted);
    // Loose bounds keep matching the circle's and rectangle's interiors while leaving out the
    // other colours.
    const auto red = [](int r, int g, int b) { return r > 180 && g < 90 && b < 90; };
    const auto blue = [](int r, int g, int b) { return b > 160 && r < 90; };
    player.seek(0);
    const codecs::Image first = player.draw(550, 400);
    // Frame index 4 is the fifth frame: four frames on at 10 pixels each moves the circle 40
    // pixels right, while the rectangle stays at x = 120.
    player.seek(4);
    const codecs::Image fifth = player.draw(550, 400);
    EXPECT_TRUE(scriptErrors(player).empty()) << scriptErrors(player).front();
    EXPECT_NEAR(meanX(first, blue), 120, 2);
    EXPECT_NEAR(meanX(fifth, blue), 120, 2);
    const double start = meanX(first, red);
    // Stops here when no red was found, since -1 would make the difference meaningless.
    ASSERT_GT(start, 0) << "no circle";
    EXPECT_NEAR(meanX(fifth, red) - start, 40, 2);
}

TEST(HaxeFixtures, TheLanguageProgramTracesWhatItsClassesClosuresAndHandlersWorkedOut) {
    REQUIRE_HAXE_MOVIE("language");
    FrameRenderer player(swf::readMovieFile(haxeMovie("language")), player::Timing::Scripted);
    // Seeking to index 1 lets the program's scripts run before their traces are read.
    player.seek(1);
    EXPECT_TRUE(scriptErrors(player).empty()) << scriptErrors(player).front();
    // Casts away the const of the pointer actionScript3() returns so machine() can be reached.
    auto& scripts = const_cast<player::avm2::MovieScripts&>(*player.playback().actionScript3());
    EXPECT_EQ(scripts.machine().traces(), (std::vector<std::string>{
                                              "area 19",
                                              "rectangle of square",
                                              "is Shape true false",
                                              "counter 3",
                                              "caught bad input",
                                              "caught null",
                                              "1,3,5,9",
                                              "3 7 11 19",
                                              "3 THREE 2 4",
                                              "map 2 false",
                                              "7 42 2.5 1 16",
                                              "012",
                                          }));
}

}  // namespace
}  // namespace lumigrab::render
