// Frame lists of render --frames: "0-9,15,20-" or "all".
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

// The frames the list names, ascending and each once, none past `lastFrame`.
std::vector<int> framesOf(const FrameList& list, int lastFrame);

// NAME_007.png: the frame number zero-padded to `digits`.
std::string frameFileName(std::string_view base, int frame, int digits, std::string_view extension);
int decimalDigits(int value);

}  // namespace lumigrab::cli
