// Frame lists of render --frames: "0-9,15,20-" or "all"; tick lists of render --ticks:
// "1,10,20-30".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumigrab::cli {

struct FrameRange {
    int first = 0;
    std::optional<int> last;  // empty: up to the movie's last frame
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

struct FrameList {
    std::vector<FrameRange> ranges;
};

// Throws UsageError.
FrameList parseFrameList(std::string_view text);

// The highest tick --ticks may ask for: a movie plays on for ever, so a list needs an end.
inline constexpr int kMaxTick = 100'000;

// Ticks count from 1 and every range is closed, up to kMaxTick. Throws UsageError.
FrameList parseTickList(std::string_view text);

// The frames the list names, ascending and each once, none past `lastFrame`.
std::vector<int> framesOf(const FrameList& list, int lastFrame);

// NAME_007.png: the frame number zero-padded to `digits`.
std::string frameFileName(std::string_view base, int frame, int digits, std::string_view extension);
int decimalDigits(int value);

}  // namespace lumigrab::cli
