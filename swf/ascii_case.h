// Names in movies that match in any ASCII case: HTML tags, frame labels, and instance and
// export names in movies before version 7.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace lumigrab::swf {

inline std::string asciiLower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace lumigrab::swf
