// The frame renderer component the batch window drives: one movie name, one frame, one size
// and one format at a time, then RenderFrame and SaveImage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lumigrab::render {

// What every member reports: success, or a failure with the component's own description.
struct CallStatus {
    bool ok = true;
    std::string message;  // UTF-8; empty on success

    static CallStatus success() { return {}; }
    static CallStatus failure(std::string text) { return {false, std::move(text)}; }
};

class IPictavoObject {
public:
    virtual ~IPictavoObject() = default;

    // Members set by name: "InputSWFFileName" and "BackgroundColor" (hex "RRGGBB").
    // Any other name fails with "Method '<name>' not supported by automation object".
    virtual CallStatus PutProperty(std::string_view name, const std::string& value) = 0;

    virtual CallStatus OutputFormat(std::int32_t format) = 0;  // 0 BMP, 1 JPG, 2 GIF, 3 PNG
    virtual CallStatus SaveImage(const std::string& path, std::int16_t& result) = 0;
    virtual CallStatus OutputQuality(std::uint8_t quality) = 0;
    virtual CallStatus RenderFrame(std::int16_t& result) = 0;
    virtual CallStatus OutputWidth(std::int32_t width) = 0;
    virtual CallStatus OutputHeight(std::int32_t height) = 0;
    virtual CallStatus FrameNumber(std::int32_t frame) = 0;
    virtual CallStatus AuxSetting(std::int32_t value) = 0;
};

// Our component, rendering with the movie renderer of this folder.
std::unique_ptr<IPictavoObject> createPictavoObject();

}  // namespace lumigrab::render
