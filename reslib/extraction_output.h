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

    // Writes `pieces` one after another as the file `name` of the folder, then appends the
    // name to the log. A file that exists is overwritten.
    void write(std::string_view name, std::span<const ByteSpan> pieces) const;

private:
    std::string folder_;
    std::string logPath_;
};

}  // namespace kalvex
