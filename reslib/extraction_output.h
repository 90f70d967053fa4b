// The output folder of an extraction: the files it writes and their log "Exlog.txt".
#pragma once

#include "file_io.h"

#include <span>
#include <string>
#include <string_view>

namespace kalvex {

class ExtractionOutput {
public:
    // Creates the log empty, or empties an existing one; throws when it cannot.
    explicit ExtractionOutput(std::string folder);

    // Writes `pieces` one after another as the file `name` of the folder; a file that exists
    // is overwritten.
    void writeFile(std::string_view name, std::span<const ByteSpan> pieces) const;
    // Appends the name of a file written to the log.
    void log(std::string_view name) const;

private:
    std::string folder_;
    std::string logPath_;
};

}  // namespace kalvex
