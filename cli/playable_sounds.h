// Playable copies of a movie's sounds, beside the resource library's raw files.
#pragma once

#include "converted_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumigrab::cli {

// Uncompressed, ADPCM, Nellymoser and Speex sounds as WAV files at their own rate, MP3 as
// plain .mp3: folder + base name + "_" + name + "_playable.wav" or ".mp3", where the name is
// "SOUND3" for an event sound and "StreamSound1" for the main timeline's stream, as the
// library names its raw files. `movie` is the uncompressed movie whose file is called
// `movieName`. Throws std::runtime_error when the movie cannot be read.
std::vector<ConvertedFile> writePlayableSounds(std::span<const std::uint8_t> movie, const std::string& movieName,
                                               const std::string& folder);

}  // namespace lumigrab::cli
