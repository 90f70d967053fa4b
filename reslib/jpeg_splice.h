// Cutting and splicing the JPEG data of the movie's JPEG picture tags into whole JPEG files.
// Every search and every piece stays inside the data it is given.
#pragma once

#include "file_io.h"

#include <array>
#include <optional>

namespace kalvex {

// The pieces of a picture file, written one after another; unused pieces stay empty.
using PictureFile = std::array<ByteSpan, 3>;

// DefineBits data with the tables of JPEGTables put in front of its start of scan (FF DA,
// searched from the data's second byte on). None when the data has no start of scan.
std::optional<PictureFile> spliceWithTables(ByteSpan jpeg, ByteSpan tables);

// DefineBitsJPEG2 data from its second start of image (FF D8) on, which skips a tables
// stream in front of the image; from the only one when there is just one; none without.
std::optional<PictureFile> cutAtImage(ByteSpan jpeg);

// DefineBitsJPEG3 data (without its alpha data) as one stream: the image stream's start up
// to its start of scan, the tables stream without its markers, then the scan. None without a
// start of image; throws Failure when the start of scan is missing from the data.
std::optional<PictureFile> spliceTablesIntoImage(ByteSpan jpeg);

}  // namespace kalvex
