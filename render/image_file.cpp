/*
 * Writes a picture to a file without ever leaving a partial one behind. The image is checked and
 * encoded into a new temporary file beside the target. That file is flushed and synced, then
 * renamed over the target. Any failure removes the temporary file and becomes an ImageFileError
 * naming the path, with a reason from reasonFor for system errors.
 */
#include "image_file.h"

#include "image_file_encoders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

namespace lumigrab::render {

namespace {

// Why a file operation failed, in words a user can act on.
std::string reasonFor(int error, const std::filesystem::path& folder)
{
    // Errors with a known cause get a sentence naming the folder; any other code falls back to the
    // system's own message.
    switch (error) {
    case ENOENT:
        return "the folder '" + folder.string() + "' does not exist";
    case ENOTDIR:
        return "'" + folder.string() + "' is not a folder";
    case EACCES:
    case EPERM:
    case EROFS:
        return "no permission to write in '" + folder.string() + "'";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    default:
        return std::generic_category().message(error);
    }
}

// A file beside the target that becomes the target on commit() and is removed otherwise.
class TempFile {
public:
    explicit TempFile(const std::filesystem::path& target) : target_(target)
    {
        std::random_device random;
        // O_EXCL makes creation fail when the name exists, so a clash tries a new random name, up
        // to 100 times; any other open error is final.
        for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
            path_ = target;
            path_ += "." + std::to_string(random()) + ".tmp";
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                throw std::system_error(errno, std::generic_category());
            }
            file_ = ::fdopen(fd, "wb");
            // Cleanup happens here because a destructor does not run for a constructor that
            // throws.
            if (!file_) {
                const int error = errno;
                ::close(fd);
                ::unlink(path_.c_str());
                throw std::system_error(error, std::generic_category());
            }
        }
        // If every attempt found its name taken, the error is EEXIST.
        if (!file_) throw std::system_error(EEXIST, std::generic_category());
    }
    ~TempFile()
    {
        if (file_) std::fclose(file_);
        // Without commit the temporary file is removed, so a failure while encoding leaves the
        // target untouched.
        if (!committed_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::FILE* stream() const { return file_; }

    // Flushes everything to the disk, then renames over the target.
    void commit()
    {
        // The data is synced to the disk before the rename points the name at it; errno 0 becomes
        // EIO, so a stream error without a code still throws.
        if (std::fflush(file_) != 0 || std::ferror(file_) || ::fsync(::fileno(file_)) != 0) {
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
        }
        std::FILE* file = file_;
        // file_ is cleared before fclose, so the destructor never closes the stream again, even
        // when fclose fails.
        file_ = nullptr;
        if (std::fclose(file) != 0) throw std::system_error(errno, std::generic_category());
        if (::rename(path_.c_str(), target_.c_str()) != 0) throw std::system_error(errno, std::generic_category());
        // Set only after the rename succeeds, so a failed rename still removes the temporary file.
        committed_ = true;
    }

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

void checkImage(const Image& image, ImageFormat format, int quality)
{
    if (image.width <= 0 || image.height <= 0) throw ImageFileError("the picture is empty");
    // One pixel per point: a 3 x 2 picture needs exactly 6.
    if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height)) {
        throw ImageFileError("the picture's pixel count does not match its size");
    }
    if (format == ImageFormat::Jpg && (quality < 1 || quality > 100)) {
        throw ImageFileError("JPEG quality " + std::to_string(quality) + " is outside 1 to 100");
    }
}

void encode(const Image& image, ImageFormat format, std::FILE* file, int quality)
{
    switch (format) {
    case ImageFormat::Bmp:
        return detail::writeBmp(image, file);
    case ImageFormat::Jpg:
        return detail::writeJpeg(image, file, quality);
    case ImageFormat::Gif:
        return detail::writeGif(image, file);
    case ImageFormat::Png:
        return detail::writePng(image, file);
    }
    // Reached only for a value outside the enumerators, such as one cast from a number.
    throw ImageFileError("unknown image format " + std::to_string(static_cast<int>(format)));
}

}  // namespace

void writeImageFile(const Image& image, ImageFormat format, const std::filesystem::path& path, int quality)
{
    const std::string prefix = "cannot write image '" + path.string() + "': ";
    // A path ending in a separator has no file name and is refused before any file is created.
    if (path.empty() || !path.has_filename()) throw ImageFileError(prefix + "no file name given");
    // A bare file name is written in the current folder, which is also the folder reasonFor names.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    try {
        checkImage(image, format, quality);
        TempFile temp(path);
        // errno is cleared so that a value left by earlier calls is not mistaken for the encoder's
        // failure.
        errno = 0;
        try {
            encode(image, format, temp.stream(), quality);
        } catch (const ImageFileError&) {
            // An encoder stopped by a failed write knows only that; the stream and errno know why.
            if (std::ferror(temp.stream()) && errno != 0) throw std::system_error(errno, std::generic_category());
            throw;
        }
        temp.commit();
    } catch (const std::system_error& e) {
        // The system_error thrown from the inner catch lands here too, so every system failure
        // gets a readable reason, while encoder errors only gain the prefix.
        throw ImageFileError(prefix + reasonFor(e.code().value(), folder));
    } catch (const ImageFileError& e) {
        throw ImageFileError(prefix + e.what());
    }
}

}  // namespace lumigrab::render
