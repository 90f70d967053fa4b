#include "extraction_output.h"

#include "names.h"

#include <utility>

namespace kalvex {

ExtractionOutput::ExtractionOutput(std::string folder)
    : folder_(std::move(folder)), logPath_(folder_ + std::string(logFileName))
{
}

void ExtractionOutput::writeFile(std::string_view name, std::span<const ByteSpan> pieces) const
{
    writeWholeFile(folder_ + std::string(name), pieces);
}

// The log is written whole each time, never emptied first: a call that fails before its first
// file leaves the previous log as it was, one that fails later leaves the lines it had.
void ExtractionOutput::log(std::string_view name)
{
    lines_ += name;
    lines_ += "\r\n";
    writeLog();
}

void ExtractionOutput::finish()
{
    if (lines_.empty()) writeLog();
}

void ExtractionOutput::writeLog() const
{
    const ByteSpan pieces[] = {{reinterpret_cast<const std::uint8_t*>(lines_.data()), lines_.size()}};
    writeWholeFile(logPath_, pieces);
}

}  // namespace kalvex
