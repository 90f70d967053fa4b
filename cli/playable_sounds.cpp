#include "playable_sounds.h"

#include "codecs/adpcm_decode.h"
#include "image_file_name.h"
#include "codecs/nellymoser_decode.h"
#include "output_folder.h"
#include "codecs/speex_decode.h"
#include "swf/tag_walk.h"
#include "codecs/wav_file.h"

#include "fileio/output_file.h"
#include "swf/tag_codes.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace lumigrab::cli {
namespace {

constexpr int kMp3 = 2;

// The format byte of DefineSound and SoundStreamHead: codec, rate, sample size, channels.
void readFormat(std::uint8_t flags, StoredSound& sound)
{
    constexpr std::uint32_t rates[] = {5512, 11025, 22050, 44100};
    sound.codec = flags >> 4;
    sound.sampleRate = rates[(flags >> 2) & 3u];
    sound.sixteenBit = (flags & 2u) != 0;
    sound.stereo = (flags & 1u) != 0;
}

std::vector<std::uint8_t> from(std::span<const std::uint8_t> body, std::size_t offset)
{
    return offset < body.size() ? std::vector<std::uint8_t>(body.begin() + static_cast<long>(offset), body.end())
                                : std::vector<std::uint8_t>();
}

std::vector<std::uint8_t> pcmOf(const StoredSound& sound)
{
    std::vector<std::uint8_t> pcm;
    for (const auto& block : sound.blocks) pcm.insert(pcm.end(), block.begin(), block.end());
    // Whole sample frames only.
    const std::size_t frame = (sound.stereo ? 2u : 1u) * (sound.sixteenBit ? 2u : 1u);
    pcm.resize(pcm.size() - pcm.size() % frame);
    return pcm;
}

// Nellymoser codec 5 is always 16 kHz and 6 always 8 kHz, Speex always 16 kHz; Nellymoser
// codec 4 takes the rate from the format byte.
std::uint32_t codedRate(const StoredSound& sound)
{
    return sound.codec == 5 || sound.codec == 11 ? 16000 : sound.codec == 6 ? 8000 : sound.sampleRate;
}

// The decoded samples of an ADPCM, Nellymoser or Speex sound; nothing for other codecs, or
// without a decoder in libavcodec.
std::optional<std::vector<std::int16_t>> codedSamples(const StoredSound& sound)
{
    if (sound.codec == 1) return codecs::decodeSwfAdpcm(sound.blocks, static_cast<int>(sound.sampleRate), sound.stereo, sound.framesPerBlock);
    if (sound.codec == 11) return codecs::decodeSwfSpeex(sound.blocks);
    if (sound.codec < 4 || sound.codec > 6) return std::nullopt;
    std::vector<std::uint8_t> data;
    for (const auto& block : sound.blocks) data.insert(data.end(), block.begin(), block.end());
    return codecs::decodeNellymoser(data, static_cast<int>(codedRate(sound)));
}

std::string codecName(int codec)
{
    switch (codec) {
    case 1:
        return "ADPCM";
    case 4:
    case 5:
    case 6:
        return "Nellymoser";
    case 11:
        return "Speex";
    default:
        return "codec " + std::to_string(codec);
    }
}

}  // namespace

std::vector<StoredSound> readStoredSounds(std::span<const std::uint8_t> movie)
{
    std::vector<StoredSound> sounds;
    int streams = 0;
    std::optional<std::size_t> stream;  // the stream that blocks belong to
    swf::forEachTag(movie, [&](std::uint16_t code, std::span<const std::uint8_t> body) {
        if (code == swf::code::DefineSound && body.size() >= 7) {
            StoredSound sound;
            sound.name = "SOUND" + std::to_string(body[0] | body[1] << 8);
            readFormat(body[2], sound);
            sound.framesPerBlock = body[3] | body[4] << 8 | body[5] << 16 | std::size_t{body[6]} << 24;
            // MP3 data begins with a 2-byte seek field that players need and files must not have.
            sound.blocks.push_back(from(body, sound.codec == kMp3 ? 9 : 7));
            sounds.push_back(std::move(sound));
        } else if ((code == swf::code::SoundStreamHead || code == swf::code::SoundStreamHead2) && body.size() >= 4) {
            StoredSound sound;
            sound.name = "StreamSound" + std::to_string(++streams);
            readFormat(body[1], sound);
            sound.framesPerBlock = body[2] | body[3] << 8;
            stream = sounds.size();
            sounds.push_back(std::move(sound));
        } else if (code == swf::code::SoundStreamBlock && stream) {
            StoredSound& sound = sounds[*stream];
            // MP3 blocks begin with a sample count and a seek field.
            sound.blocks.push_back(from(body, sound.codec == kMp3 ? 4 : 0));
        }
    });
    std::erase_if(sounds, [](const StoredSound& s) { return s.blocks.empty(); });
    return sounds;
}

std::vector<ConvertedFile> writePlayableSounds(std::span<const std::uint8_t> movie, const std::string& movieName,
                                               const std::string& folder)
{
    const std::string base = folder + libraryBaseName(movieName) + "_";
    std::vector<ConvertedFile> written;
    for (const StoredSound& sound : readStoredSounds(movie)) {
        ConvertedFile file{base + sound.name + "_playable" + (sound.codec == kMp3 ? ".mp3" : ".wav"), std::nullopt,
                           std::nullopt};
        try {
            if (sound.codec == kMp3) {
                std::vector<std::uint8_t> mp3;
                for (const auto& block : sound.blocks) mp3.insert(mp3.end(), block.begin(), block.end());
                fileio::writeWholeFile(file.path, mp3, fileio::Naming::ChosenByProgram);
            } else if (sound.codec == 0 || sound.codec == 3) {
                const codecs::PcmFormat format{sound.sampleRate, static_cast<std::uint16_t>(sound.stereo ? 2 : 1),
                                       static_cast<std::uint16_t>(sound.sixteenBit ? 16 : 8)};
                fileio::writeWholeFile(file.path, codecs::wavFile(format, pcmOf(sound)), fileio::Naming::ChosenByProgram);
            } else if (const auto samples = codedSamples(sound)) {
                std::vector<std::uint8_t> pcm;
                for (const std::int16_t s : *samples) {
                    pcm.push_back(static_cast<std::uint8_t>(s));
                    pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
                }
                // Only ADPCM keeps the movie's channels; the other codecs are mono.
                const auto channels = static_cast<std::uint16_t>(sound.codec == 1 && sound.stereo ? 2 : 1);
                fileio::writeWholeFile(file.path, codecs::wavFile({codedRate(sound), channels, 16}, pcm), fileio::Naming::ChosenByProgram);
            } else {
                file.notice = codecName(sound.codec) + " sound data has no converter here";
            }
        } catch (const std::exception& e) {
            file.error = e.what();
        }
        written.push_back(std::move(file));
    }
    return written;
}

}  // namespace lumigrab::cli
