// The JSON lines the commands print: fields in the order they were set, one object per line.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace lumigrab::cli {

using JsonObject = nlohmann::ordered_json;

template <typename T>
JsonObject orNull(const std::optional<T>& value)
{
    return value ? JsonObject(*value) : JsonObject(nullptr);
}

// Bytes of names that are not UTF-8 become U+FFFD rather than failing the line.
inline std::string jsonLine(const JsonObject& o)
{
    return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumigrab::cli
