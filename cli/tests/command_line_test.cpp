/*
 * Checks parseArguments and the numeric option helpers against a small option table. The cases
 * cover long and short forms, attached and separate values, operands kept in order, and malformed
 * or out-of-range values rejected as UsageError.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace lumigrab::cli {
namespace {

// frame and out take a value and json does not; only out has a short form.
const std::vector<OptionDef> kOptions{{"frame", '\0', true}, {"out", 'o', true}, {"json", '\0', false}};

Arguments parse(std::vector<std::string> args) { return parseArguments(args, kOptions); }

TEST(CommandLine, OptionsInEveryFormAndOperandsInOrder)
{
    // Operands keep their order around the options. Everything after -- is an operand, including
    // --c.swf and -.
    const Arguments a = parse({"a.swf", "--frame", "3", "-o", "x.png", "--json", "b.swf", "--", "--c.swf", "-"});
    EXPECT_EQ(a.value("frame"), "3");
    EXPECT_EQ(a.value("out"), "x.png");
    EXPECT_TRUE(a.has("json"));
    EXPECT_FALSE(a.help);
    EXPECT_EQ(a.operands, (std::vector<std::string>{"a.swf", "b.swf", "--c.swf", "-"}));

    // --name=value and -oVALUE attach the value. --help sets the help flag rather than counting as
    // an option.
    const Arguments b = parse({"--frame=7", "-oy.png", "--help"});
    EXPECT_EQ(b.value("frame"), "7");
    EXPECT_EQ(b.value("out"), "y.png");
    EXPECT_TRUE(b.help);
}

TEST(CommandLine, WrongOptionsAreUsageErrors)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--frames", "1"}, {"-x"}, {"--json=yes"}, {"a.swf", "--frame"}}) {
        EXPECT_THROW(parse(args), UsageError) << args[0];
    }
}

TEST(CommandLine, NumbersAreCheckedAgainstTheirRange)
{
    const Arguments a = parse({"--frame", "12"});
    EXPECT_EQ(intOption(a, "frame", 0, 0, 65535), 12);
    // An option that was not given returns the supplied default.
    EXPECT_EQ(intOption(a, "out", 5, 0, 9), 5);
    // Negative values, trailing text, empty values, numbers too large and fractions are all
    // refused for an integer option.
    for (const char* bad : {"-1", "1x", "", "99999999999", "1.5"}) {
        EXPECT_THROW(intOption(parse({"--frame", bad}), "frame", 0, 0, 65535), UsageError) << bad;
    }
    EXPECT_DOUBLE_EQ(doubleOption(parse({"--frame", "1.25"}), "frame", 1, 0.1, 10), 1.25);
    EXPECT_THROW(doubleOption(parse({"--frame", "nan"}), "frame", 1, 0.1, 10), UsageError);
    // nan is refused, and 0 lies below the minimum of 0.1.
    EXPECT_THROW(doubleOption(parse({"--frame", "0"}), "frame", 1, 0.1, 10), UsageError);
}

}  // namespace
}  // namespace lumigrab::cli
