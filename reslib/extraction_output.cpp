#include "extraction_output.h"

#include "names.h"

#include <utility>

namespace kalvex {

ExtractionOutput::ExtractionOutput(std::string folder)
    : folder_(std::move(folder)), logPath_(folder_ + std::string(logFileName))
{
    writeWholeFile(logPath_, {});
}

void ExtractionOutput::writeFile(std::string_view name, std::span<const ByteSpan> pieces) const
{
    writeWholeFile(folder_ + std::string(name), pieces);
}

void ExtractionOutput::log(std::string_view name) const
{
    std::string line(name);
    line += "\r\n";
    appendToFile(logPath_, {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
}

}  // namespace kalvex
