// The output folder of an extraction: the files it writes and their log "Exlog.txt".
#pragma once

#include "file_io.h"

#include <span>
#include <string>
#include <string_view>

namespace kalvex {

// Every file, the log included, is written whole under a temporary name and renamed into
// place, so that a failure or a kill leaves each name with its old file or its new one; a
// link standing at one of these names is replaced, never written through.
class ExtractionOutput {
public:
    explicit ExtractionOutput(std::string folder);

    // Writes `pieces` one after another as the file `name` of the folder, replacing a file
    // of that name.
    void writeFile(std::string_view name, std::span<const ByteSpan> pieces) const;
    // Appends the name of a file written to the log, which then lists this call's files so far.
    void log(std::string_view name);
    // Ends a call that went through its movie: the log lists its files, none when it found none.
    void finish();

private:
    std::string folder_;
    LogFile log_;
};

}  // namespace kalvex
