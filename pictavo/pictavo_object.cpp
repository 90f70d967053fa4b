// The frame renderer component. Beyond what the batch window relies on, its choices are:
//  - OutputQuality is the JPEG quality 1-100; 0 means the default, 90.
//  - Without OutputWidth/OutputHeight the frame is drawn at the movie's own size in pixels.
//  - Without BackgroundColor the movie's own background colour is used.
//  - A FrameNumber past the movie's last frame draws the last frame.
//  - AuxSetting is accepted and has no effect: there are no extras.
//  - A relative InputSWFFileName resolves against the current directory when it is put.
//  - Changing the movie, its size, frame or background drops the rendered frame, so SaveImage
//    never writes a picture of other settings.
#include "pictavo_object.h"

#include "render/frame_renderer.h"
#include "codecs/image_file.h"
#include "codecs/bitmap.h"
#include "swf/movie.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace lumigrab::render {

namespace {

constexpr int kDefaultQuality = 90;

std::optional<swf::Rgba> parseHexColour(const std::string& text)
{
    if (text.size() != 6) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return swf::Rgba{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value), 255};
}

// Identifies the file a parsed movie came from, so a rewritten file is read again.
struct FileStamp {
    std::filesystem::path path;
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::optional<FileStamp> stampOf(const std::filesystem::path& path)
{
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return FileStamp{path, modified, size};
}

// The movie read last, with a player that keeps its drawing caches between frames.
struct LoadedMovie {
    FileStamp stamp;
    std::shared_ptr<const swf::Movie> movie;
    FrameRenderer player;
};

class PictavoObject final : public IPictavoObject {
public:
    CallStatus PutProperty(std::string_view name, const std::string& value) override
    {
        if (name == "InputSWFFileName") return putInput(value);
        if (name == "BackgroundColor") return putBackground(value);
        return CallStatus::failure("Method '" + std::string(name) + "' not supported by automation object");
    }

    CallStatus OutputFormat(std::int32_t format) override
    {
        if (format < 0 || format > 3) {
            return CallStatus::failure("OutputFormat " + std::to_string(format) +
                                       " is not one of 0 (BMP), 1 (JPG), 2 (GIF), 3 (PNG)");
        }
        format_ = static_cast<codecs::ImageFormat>(format);
        return CallStatus::success();
    }

    CallStatus OutputQuality(std::uint8_t quality) override
    {
        if (quality > 100) return CallStatus::failure("OutputQuality " + std::to_string(quality) + " is outside 1 to 100");
        quality_ = quality == 0 ? kDefaultQuality : quality;
        return CallStatus::success();
    }

    CallStatus OutputWidth(std::int32_t width) override { return putSide("OutputWidth", width, width_); }
    CallStatus OutputHeight(std::int32_t height) override { return putSide("OutputHeight", height, height_); }

    CallStatus FrameNumber(std::int32_t frame) override
    {
        if (frame < 0) return CallStatus::failure("FrameNumber " + std::to_string(frame) + " is negative: frames count from 0");
        if (frame != frame_) image_.reset();
        frame_ = frame;
        return CallStatus::success();
    }

    CallStatus AuxSetting(std::int32_t) override { return CallStatus::success(); }

    CallStatus RenderFrame(std::int16_t& result) override
    {
        result = 0;
        image_.reset();
        if (input_.empty()) return CallStatus::failure("no movie to render: InputSWFFileName is not set");
        if (const CallStatus loaded = load(); !loaded.ok) return loaded;

        const swf::Movie& movie = *loaded_->movie;
        const int frame = std::min(frame_, swf::frameCount(movie) - 1);
        try {
            loaded_->player.seek(frame);
            const swf::PixelSize stage = stageSize(movie);
            image_ = loaded_->player.draw(width_ > 0 ? width_ : stage.width, height_ > 0 ? height_ : stage.height,
                                          background_);
        } catch (const std::exception& e) {
            return CallStatus::failure("cannot render frame " + std::to_string(frame) + " of movie '" +
                                       input_.string() + "': " + e.what());
        }
        result = 1;
        return CallStatus::success();
    }

    CallStatus SaveImage(const std::string& path, std::int16_t& result) override
    {
        result = 0;
        if (!image_) return CallStatus::failure("no rendered frame to save to '" + path + "': RenderFrame has not succeeded");
        try {
            codecs::writeImageFile(*image_, format_, path, quality_);
        } catch (const codecs::ImageFileError& e) {
            return CallStatus::failure(e.what());
        }
        result = 1;
        return CallStatus::success();
    }

private:
    CallStatus putInput(const std::string& name)
    {
        if (name.empty()) return CallStatus::failure("InputSWFFileName is empty");
        std::error_code error;
        std::filesystem::path path = std::filesystem::absolute(name, error);
        if (error) return CallStatus::failure("cannot resolve movie name '" + name + "': " + error.message());
        if (path != input_) image_.reset();
        input_ = std::move(path);
        return CallStatus::success();
    }

    CallStatus putBackground(const std::string& value)
    {
        const std::optional<swf::Rgba> colour = parseHexColour(value);
        if (!colour) return CallStatus::failure("BackgroundColor '" + value + "' is not a colour of the form RRGGBB");
        if (colour != background_) image_.reset();
        background_ = colour;
        return CallStatus::success();
    }

    CallStatus putSide(const char* member, std::int32_t value, int& side)
    {
        if (value <= 0 || value > codecs::kMaxBitmapSide) {
            return CallStatus::failure(std::string(member) + " " + std::to_string(value) + " is outside 1 to " +
                                       std::to_string(codecs::kMaxBitmapSide));
        }
        if (value != side) image_.reset();
        side = value;
        return CallStatus::success();
    }

    // The movie's stage in pixels, no side past what a bitmap can hold.
    static swf::PixelSize stageSize(const swf::Movie& movie)
    {
        const swf::PixelSize stage = swf::stageSize(swf::header(movie).frameRect);
        return {std::min(stage.width, codecs::kMaxBitmapSide), std::min(stage.height, codecs::kMaxBitmapSide)};
    }

    // Reads the movie unless the same file, unchanged, was read last.
    CallStatus load()
    {
        const std::optional<FileStamp> stamp = stampOf(input_);
        if (loaded_ && stamp && loaded_->stamp == *stamp) return CallStatus::success();
        loaded_.reset();
        try {
            std::shared_ptr<const swf::Movie> movie = swf::readMovieFile(input_);
            FrameRenderer player(movie);
            loaded_.emplace(LoadedMovie{stamp.value_or(FileStamp{input_, {}, 0}), std::move(movie), std::move(player)});
        } catch (const std::exception& e) {
            return CallStatus::failure("cannot read movie '" + input_.string() + "': " + e.what());
        }
        return CallStatus::success();
    }

    std::filesystem::path input_;
    std::optional<swf::Rgba> background_;
    codecs::ImageFormat format_ = codecs::ImageFormat::Jpg;
    int quality_ = kDefaultQuality;
    int width_ = 0;
    int height_ = 0;
    int frame_ = 0;
    std::optional<LoadedMovie> loaded_;
    std::optional<codecs::Image> image_;
};

}  // namespace

std::unique_ptr<IPictavoObject> createPictavoObject()
{
    return std::make_unique<PictavoObject>();
}

}  // namespace lumigrab::render
