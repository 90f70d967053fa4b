// The edge records shared by shapes and morph shapes.
#pragma once

#include "bit_reader.h"
#include "shape.h"

#include <vector>

namespace lumigrab::swf {

struct ShapeRecordHooks {
    bool allowNewStyles = true;
    // Morph end shapes carry no styles: indices are checked against the start's counts.
    bool styleCounts = false;
    std::size_t fillCount = 0;
    std::size_t lineCount = 0;
};

// Fill and line style lists of a shape or of a new-styles record.
void readStyleArrays(BitReader& in, int shapeTag, StyleGroup& group);

// Reads bit counts and records up to the end record, appending edges to groups.back() and a
// new group for every new-styles record.
void readShapeRecords(BitReader& in, int shapeTag, std::vector<StyleGroup>& groups,
                      const ShapeRecordHooks& hooks);

}  // namespace lumigrab::swf
