// The one way a movie reaches files: those beside it, in its folder and the folders below,
// read-only. Scripts are outside input, so every name they give is checked here before a byte
// is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumigrab::player {

// Largest file a movie may load.
inline constexpr std::uintmax_t kMaxLoadedFileBytes = std::uintmax_t{64} << 20;

// A file read through the gate, or why it was not.
struct GateFile {
    std::vector<std::uint8_t> bytes;
    // Where it sits, relative to the gate's folder with `/` separators ("pics/a.png").
    std::string relative;
    // Why nothing was read; empty when the file was read.
    std::string error;

    bool ok() const { return error.empty(); }
};

class FileGate {
public:
    // `folder` is the folder of the movie file; empty for a movie read from memory, which
    // loads nothing.
    explicit FileGate(std::filesystem::path folder = {});

    // Reads the file `url` names. The URL is relative ("a.png", "./pics/b.jpg"), resolved
    // against `base`, the folder (relative, `/` separators) of the movie asking, itself inside
    // the gate's folder. Its query string and fragment are dropped and it is percent-decoded.
    // Refused: no folder, a scheme ("http:", "file:" ...), an absolute path, backslashes, `..`
    // above the folder, a link leading outside it, anything but a regular file, and files
    // over kMaxLoadedFileBytes.
    GateFile read(std::string_view url, std::string_view base = {}) const;

    // The gate's folder (canonical); empty when the movie has none.
    const std::filesystem::path& folder() const { return folder_; }
    // Where `movieFolder`, a folder inside the gate's, sits relative to it: the `base` of the
    // loads of a movie loaded from there. Empty for the gate's own folder or one outside it.
    std::string baseOf(const std::filesystem::path& movieFolder) const;

    // The folder part of a relative path the gate gave: the base of that file's own loads.
    static std::string folderOf(std::string_view relative);

private:
    std::filesystem::path folder_;  // canonical; empty when the movie has none
};

}  // namespace lumigrab::player
