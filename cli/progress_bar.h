// A one-line progress bar, redrawn in place on a terminal.
#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

namespace lumigrab::cli {

class ProgressBar {
public:
    // Draws nothing unless `enabled`.
    ProgressBar(std::ostream& out, std::size_t total, bool enabled);

    void step(std::string_view label);
    // Clears the bar's line so that what follows starts on a clean one.
    void clear();

private:
    std::ostream& out_;
    std::size_t total_;
    std::size_t done_ = 0;
    bool enabled_;
};

}  // namespace lumigrab::cli
