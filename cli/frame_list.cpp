/*
 * Parses comma-separated frame and tick lists into ranges, and turns such a list into concrete
 * frame numbers and zero-padded file names. parseRanges does the splitting for both kinds of list.
 * parseFrameList adds the "all" shorthand, and parseTickList tightens the bounds afterwards.
 * framesOf clips open ranges to the movie's last frame, sorts the frames and removes duplicates.
 */
#include "frame_list.h"

#include "command_line.h"

#include <algorithm>
#include <charconv>

namespace lumigrab::cli {
namespace {

// The whole text must be one decimal number of at least 0. Empty text, a '+' sign, trailing
// characters or overflow all throw `wants`.
int frameNumber(std::string_view text, const std::string& wants)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) {
        throw UsageError(wants);
    }
    return value;
}

// "a,b-c,d-" with `wants` as the complaint about a malformed number.
FrameList parseRanges(std::string_view text, std::string_view option, const std::string& wants)
{
    FrameList list;
    std::size_t start = 0;
    // The loop runs while start <= size, so a trailing comma makes an empty last item, which
    // frameNumber rejects.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        // The first dash splits the item. "20-" gives first 20 and no last, so the range is open.
        // "3-1" runs backwards, and "-5" has an empty first part and fails.
        const std::size_t dash = item.find('-');
        FrameRange range;
        if (dash == std::string_view::npos) {
            range.first = frameNumber(item, wants);
            range.last = range.first;
        } else {
            range.first = frameNumber(item.substr(0, dash), wants);
            if (dash + 1 < item.size()) range.last = frameNumber(item.substr(dash + 1), wants);
            if (range.last && *range.last < range.first) {
                throw UsageError(std::string(option) + ": the range " + std::string(item) + " runs backwards");
            }
        }
        list.ranges.push_back(range);
        start = comma + 1;
    }
    return list;
}

}  // namespace

FrameList parseFrameList(std::string_view text)
{
    if (text == "all") {
        // "all" is a single open range from frame 0.
        return FrameList{{{0, std::nullopt}}};
    }
    return parseRanges(text, "--frames",
                       "--frames wants ranges such as 0-9,15,20- or \"all\", not \"" + std::string(text) + "\"");
}

FrameList parseTickList(std::string_view text)
{
    const std::string wants = "--ticks wants ticks from 1 to " + std::to_string(kMaxTick) +
                              " such as 1,10,20-30, not \"" + std::string(text) + "\"";
    FrameList list = parseRanges(text, "--ticks", wants);
    for (const FrameRange& r : list.ranges) {
        // Ticks reuse the frame grammar. Each range must then start at 1 or more and be closed at
        // or below kMaxTick, so "5-" and "0" are refused.
        if (r.first < 1 || !r.last || *r.last > kMaxTick) throw UsageError(wants);
    }
    return list;
}

std::vector<int> framesOf(const FrameList& list, int lastFrame)
{
    std::vector<int> frames;
    for (const auto& r : list.ranges) {
        // An open range runs to lastFrame, and a closed one is clipped to it. With lastFrame 9,
        // "5-20,3,5" gives 3,5,6,7,8,9.
        const int last = std::min(r.last.value_or(lastFrame), lastFrame);
        for (int f = r.first; f <= last; ++f) frames.push_back(f);
    }
    std::ranges::sort(frames);
    const auto [first, last] = std::ranges::unique(frames);
    frames.erase(first, last);
    return frames;
}

int decimalDigits(int value)
{
    // decimalDigits(0) is 1 and decimalDigits(120) is 3; a negative value gives 1.
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

std::string frameFileName(std::string_view base, int frame, int digits, std::string_view extension)
{
    std::string number = std::to_string(frame);
    // This only pads: ("intro", 7, 3, "png") gives intro_007.png, and a number longer than
    // `digits` is kept whole.
    if (static_cast<int>(number.size()) < digits) number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
    return std::string(base) + "_" + number + "." + std::string(extension);
}

}  // namespace lumigrab::cli
