// One JSON object on one line, built field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumigrab::cli {

// A JSON string literal of `text`; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

class JsonObject {
public:
    JsonObject& field(std::string_view key, std::string_view value);
    JsonObject& field(std::string_view key, const char* value) { return field(key, std::string_view(value)); }
    JsonObject& field(std::string_view key, std::int64_t value);
    JsonObject& field(std::string_view key, std::uint64_t value);
    JsonObject& field(std::string_view key, int value) { return field(key, std::int64_t{value}); }
    JsonObject& field(std::string_view key, double value);
    JsonObject& field(std::string_view key, bool value);
    JsonObject& null(std::string_view key);
    // A value already in JSON form, such as a nested object.
    JsonObject& raw(std::string_view key, std::string_view json);

    template <typename T>
    JsonObject& optional(std::string_view key, const std::optional<T>& value)
    {
        return value ? field(key, *value) : null(key);
    }

    std::string str() const { return text_ + "}"; }

private:
    JsonObject& key(std::string_view key);
    std::string text_ = "{";
};

}  // namespace lumigrab::cli
