// Readers of single tag bodies, used by the tag walk of movie_reader.cpp.
#pragma once

#include "bit_reader.h"
#include "display_tags.h"
#include "filter.h"
#include "movie_data.h"
#include "shape.h"

#include <cstdint>

namespace lumigrab::swf {

// DefineShape (2), DefineShape2 (22), DefineShape3 (32), DefineShape4 (83), after the id.
Shape readShape(BitReader& in, int tagCode);
// DefineMorphShape (46) and DefineMorphShape2 (84), after the id.
MorphShape readMorphShape(BitReader& in, int tagCode);
// DefineButton (7) and DefineButton2 (34), after the id.
Button readButton(BitReader& in, int tagCode);

// `version` is the movie's: clip event flags are 16 bits before version 6, 32 from it. A tag
// that ends after the depth is read as far as it goes and sets `cutShort`; one that ends
// before throws ParseError.
PlaceObject readPlaceObject(BitReader& in, int tagCode, int version, bool& cutShort);
RemoveObject readRemoveObject(BitReader& in, int tagCode);
// One filter of PlaceObject3, from its type on; throws ParseError for a type no movie stores.
Filter readFilter(BitReader& in);
// Filter list of PlaceObject3 and DefineButton2 records.
std::vector<Filter> readFilterList(BitReader& in);

// Pieces shared by shapes and morph shapes.
FillStyle readFillStyle(BitReader& in, int shapeTag);
Gradient readGradient(BitReader& in, int shapeTag, bool focal);

}  // namespace lumigrab::swf
