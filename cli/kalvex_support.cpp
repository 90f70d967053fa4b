#include "kalvex_support.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace lumigrab::cli {

Signature signatureOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {"", std::error_code(errno, std::generic_category()).message()};
    std::string bytes(3, '\0');
    in.read(bytes.data(), 3);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return {bytes, std::nullopt};
}

int fail(Console& io, const std::string& message)
{
    io.out.flush();
    io.err << "lumigrab-cli: " << message << '\n';
    return kExitFailed;
}

void requireOperands(const Arguments& a, std::size_t min, std::size_t max, const char* command)
{
    if (a.operands.size() < min || a.operands.size() > max) {
        throw UsageError(std::string(command) + " takes " +
                         (min == max ? std::to_string(min) : std::to_string(min) + " or " + std::to_string(max)) +
                         " operands, not " + std::to_string(a.operands.size()));
    }
}

std::optional<int> missingFolder(Console& io, const std::string& folder)
{
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        return fail(io, "output folder " + folder + " does not exist");
    }
    return std::nullopt;
}

}  // namespace lumigrab::cli
