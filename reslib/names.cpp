/*
 * Builds the names of extracted files from the movie's file name, a kind word, a number and an
 * extension.
 */
#include "names.h"

#include "file_io.h"

namespace kalvex {

std::string baseName(std::string_view moviePath)
{
    const std::string_view name = fileNameOf(moviePath);
    // With no '.' find gives npos, and substr then keeps the whole file name.
    return std::string(name.substr(0, name.find('.')));
}

std::string extractedFileName(std::string_view base, std::string_view kind, std::uint32_t number,
                              std::string_view extension)
{
    std::string name(base);
    name += kind;
    name += std::to_string(number);
    name += extension;
    return name;
}

}  // namespace kalvex
