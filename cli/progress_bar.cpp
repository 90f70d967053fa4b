/*
 * Draws a one-line text bar that each step redraws in place: a carriage return goes back to the
 * line's start and "\x1b[K" erases the rest of the old line. clear wipes that line so that other
 * output starts on a clean one.
 */
#include "progress_bar.h"

#include "swf/utf8.h"

#include <string>

namespace lumigrab::cli {
namespace {

constexpr std::size_t kBarWidth = 30;
constexpr std::size_t kLabelWidth = 40;

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, std::size_t total, bool enabled)
    : out_(out), total_(total), enabled_(enabled)
{
}

void ProgressBar::step(std::string_view label)
{
    ++done_;
    if (!enabled_ || total_ == 0) return;
    // With a total of 4 and 2 steps done, filled is 2 * 30 / 4 = 15 '#' characters followed by 15
    // '-' characters.
    const std::size_t filled = done_ * kBarWidth / total_;
    std::string line = "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                       std::to_string(done_) + "/" + std::to_string(total_) + " ";
    // Keep the end of the label, where the file name is.
    if (label.size() > kLabelWidth) label = label.substr(label.size() - kLabelWidth);
    while (!label.empty() && swf::isUtf8Continuation(label.front())) label.remove_prefix(1);
    line += label;
    out_ << line << "\x1b[K" << std::flush;
}

void ProgressBar::clear()
{
    if (enabled_ && done_ > 0) out_ << "\r\x1b[K" << std::flush;
}

}  // namespace lumigrab::cli
