// A movie played from its start into a video file: pictures from the frame renderer, sound
// from the mixer, encoded with libavcodec and written with libavformat.
#pragma once

#include "player/playback.h"
#include "swf/movie.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumigrab::cli {

enum class VideoContainer { Mp4, Webm, Gif, Apng };

// The container a file extension ("mp4", "webm", "gif", "apng"; any case) names.
std::optional<VideoContainer> videoContainerNamed(const std::string& extension);
std::string videoExtension(VideoContainer container);

struct VideoSettings {
    VideoContainer container = VideoContainer::Mp4;
    int width = 0;  // pixels, even for MP4 and WebM
    int height = 0;
    std::optional<double> fps;       // the movie's own frame rate when empty
    std::optional<double> duration;  // seconds; one pass of the main timeline when empty
    // How the main timeline moves: as a player plays it, or on to its next frame every tick.
    player::Timing timing = player::Timing::Scripted;
    int firstFrame = 0;              // the frame the video starts at: the stage after firstFrame + 1 ticks
    std::optional<int> lastFrame;    // the frame it ends with, instead of `duration`
    int quality = 75;                // 1-100
    bool audio = true;               // MP4 and WebM only
    bool transparent = false;        // APNG only
};

struct VideoOutcome {
    int frames = 0;          // pictures written
    double seconds = 0;      // the video's length
    std::string videoCodec;  // the encoders used
    std::string audioCodec;  // empty without sound
};

// Plays `movie` and writes the video to `target` as a whole file (nothing under its name until
// it is complete). Calls `progress(done, total)` after every picture. Memory stays flat in the
// movie's length: each picture and each tick's sound is encoded as soon as it is made. Throws
// std::runtime_error (fileio::WriteError for the file) when the video cannot be made.
VideoOutcome exportVideo(std::shared_ptr<const swf::Movie> movie, const std::filesystem::path& target,
                         const VideoSettings& settings, const std::function<void(int, int)>& progress = {});

}  // namespace lumigrab::cli
