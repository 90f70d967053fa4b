// Playable copies of a movie's sounds, beside the resource library's raw files.
#pragma once

#include "converted_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumigrab::cli {

// A sound as the movie stores it: an event sound or one stream's blocks.
struct StoredSound {
    std::string name;  // "SOUND3" or "StreamSound1", as the library names its raw files
    int codec = 0;     // 0, 3 uncompressed; 1 ADPCM; 2 MP3; 4-6 Nellymoser; 11 Speex
    std::uint32_t sampleRate = 44100;
    bool sixteenBit = true;
    bool stereo = false;
    std::vector<std::vector<std::uint8_t>> blocks;  // the data, one block per tag, without MP3 seek fields
    std::size_t framesPerBlock = 0;                 // sample frames each block holds, as the tags say
};

// The event sounds (by id) and the streams (numbered from 1) of the movie's main timeline.
std::vector<StoredSound> readStoredSounds(std::span<const std::uint8_t> movie);

// Uncompressed and ADPCM sounds as WAV, MP3 as plain .mp3: folder + base name + "_" + name +
// "_playable.wav" or ".mp3", for the uncompressed movie `movie` whose file is called
// `movieName`. Throws std::runtime_error when the movie cannot be read.
std::vector<ConvertedFile> writePlayableSounds(std::span<const std::uint8_t> movie, const std::string& movieName,
                                               const std::string& folder);

}  // namespace lumigrab::cli
