/*
 * Reads a whole file into a byte vector sized from the file system's reported size, and checks
 * that exactly that many bytes arrived.
 */
#include "file_bytes.h"

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace lumigrab::cli {

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string() + ": " + std::generic_category().message(errno));
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw std::runtime_error("cannot read " + path.string() + ": " + ec.message());
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // If the file shrinks between file_size and the read, the short count throws instead of
    // returning a vector padded with zeros.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

}  // namespace lumigrab::cli
