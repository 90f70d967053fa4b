#include "extraction_output.h"

#include "names.h"

#include <utility>

namespace kalvex {

ExtractionOutput::ExtractionOutput(std::string folder)
    : folder_(std::move(folder)), log_(folder_ + std::string(logFileName))
{
}

void ExtractionOutput::writeFile(std::string_view name, std::span<const ByteSpan> pieces) const
{
    writeWholeFile(folder_ + std::string(name), pieces);
}

// The log is replaced with the call's first line, not emptied first: a call that fails before
// its first file leaves the previous log as it was, one that fails later the lines it had.
void ExtractionOutput::log(std::string_view name)
{
    std::string line(name);
    line += "\r\n";
    log_.append({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
}

void ExtractionOutput::finish() { log_.finish(); }

}  // namespace kalvex
