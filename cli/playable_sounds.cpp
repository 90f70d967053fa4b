/*
 * Writes playable copies of a movie's sounds: storedSounds gathers the event sounds and the main
 * timeline's stream blocks, and writePlayableSounds writes each as concatenated MP3 frames or,
 * through wavOf and the sound decoder, as a 16-bit WAV. Every sound gives one ConvertedFile entry
 * carrying its path and either an error or a notice, so one bad sound does not stop the rest.
 */
#include "playable_sounds.h"

#include "image_file_name.h"
#include "output_folder.h"

#include "codecs/sound_decode.h"
#include "codecs/wav_file.h"
#include "fileio/output_file.h"
#include "swf/movie_data.h"

#include <algorithm>
#include <stdexcept>

namespace lumigrab::cli {
namespace {

// The codec number of MP3 sound data.
constexpr int kMp3 = 2;

// A sound as the movie stores it: an event sound or the blocks of the main timeline's stream.
struct StoredSound {
    std::string name;
    swf::SoundFormat format;
    std::vector<std::span<const std::uint8_t>> blocks;
    // Samples per block, passed to the decoder with each block.
    std::size_t framesPerBlock = 0;
};

std::vector<StoredSound> storedSounds(const swf::Movie& movie)
{
    std::vector<StoredSound> sounds;
    for (const auto& [id, character] : movie.characters) {
        if (const auto* sound = std::get_if<swf::Sound>(&character)) {
            sounds.push_back({"SOUND" + std::to_string(id), sound->format, {*sound->data}, sound->sampleCount});
        }
    }
    // Shorter names first, so SOUND9 comes before SOUND10, matching the numeric order of ids.
    std::sort(sounds.begin(), sounds.end(), [](const StoredSound& a, const StoredSound& b) {
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    if (const auto& head = movie.timeline.streamHead) {
        StoredSound stream{"StreamSound1", head->stream, {}, head->samplesPerBlock};
        for (const auto& frame : movie.timeline.frames) {
            if (frame.streamBlock) stream.blocks.emplace_back(frame.streamBlock->data);
        }
        // The stream sound goes last, and only when some frame carries a block.
        if (!stream.blocks.empty()) sounds.push_back(std::move(stream));
    }
    return sounds;
}

std::vector<std::uint8_t> wavOf(const StoredSound& sound)
{
    codecs::SoundDecoder decoder({sound.format.codec, sound.format.rate, sound.format.sixteenBit, sound.format.stereo});
    std::vector<std::int16_t> samples;
    // Blocks are decoded in timeline order into one buffer; flush adds what the decoder still
    // holds.
    for (const auto block : sound.blocks) decoder.decode(block, samples, sound.framesPerBlock);
    decoder.flush(samples);
    std::vector<std::uint8_t> pcm;
    pcm.reserve(samples.size() * 2);
    // Each sample as two bytes, low byte first: -2 (0xFFFE) becomes FE FF.
    for (const std::int16_t s : samples) {
        pcm.push_back(static_cast<std::uint8_t>(s));
        pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    // Rate and channels come from the decoder rather than the stored format.
    const codecs::PcmFormat format{static_cast<std::uint32_t>(decoder.rate()), static_cast<std::uint16_t>(decoder.channels()), 16};
    return codecs::wavFile(format, pcm);
}

}  // namespace

std::vector<ConvertedFile> writePlayableSounds(std::span<const std::uint8_t> movie, const std::string& movieName,
                                               const std::string& folder)
{
    // A movie that cannot be read throws here, before any file is written.
    const auto read = swf::readMovie(movie);
    const std::string base = folder + libraryBaseName(movieName) + "_";
    std::vector<ConvertedFile> written;
    for (const StoredSound& sound : storedSounds(*read)) {
        const bool mp3 = sound.format.codec == kMp3;
        ConvertedFile file{base + sound.name + "_playable" + (mp3 ? ".mp3" : ".wav"), std::nullopt, std::nullopt};
        try {
            if (mp3) {
                // The frames as they stand make an MP3 file; the seek fields are left behind.
                std::vector<std::uint8_t> data;
                for (const auto block : sound.blocks) data.insert(data.end(), block.begin(), block.end());
                fileio::writeWholeFile(file.path, data, fileio::Naming::ChosenByProgram);
            } else if (codecs::canDecode(sound.format.codec)) {
                fileio::writeWholeFile(file.path, wavOf(sound), fileio::Naming::ChosenByProgram);
            } else {
                file.notice = "codec " + std::to_string(sound.format.codec) + " sound data has no converter here";
            }
        } catch (const std::exception& e) {
            // The entry is still listed, with the reason in place of a written file.
            file.error = e.what();
        }
        written.push_back(std::move(file));
    }
    return written;
}

}  // namespace lumigrab::cli
