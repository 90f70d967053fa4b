// TPictavoObject: the batch window's hold on the frame renderer component. The component is
// created on the first operation and kept for every later one; a failed creation leaves the
// wrapper unconnected, so the next operation tries again.
#pragma once

#include "pictavo/pictavo_object.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumigrab::batch {

// What creating the component gave: the object, or why there is none.
struct PictavoConnection {
    std::unique_ptr<render::IPictavoObject> object;
    // When there is no object: the creation's failure code (0 when creation itself worked)
    // and the system's text for that code (empty when it has none).
    std::uint32_t failureCode = 0;
    std::string failureText;
    // The created object does not offer the component's interface.
    bool interfaceMissing = false;
};

using PictavoFactory = std::function<PictavoConnection()>;

// Creates our renderer-backed component.
PictavoConnection connectRenderer();

class TPictavoObject {
public:
    explicit TPictavoObject(PictavoFactory factory);

    bool connected() const { return object_ != nullptr; }

    // Every member throws BatchError with the component's description when it fails,
    // and with the connection's message when the component cannot be had.
    void Set_InputSWFFileName(const QString& name);
    void Set_BackgroundColor(const QString& rgbHex);
    void Set_OutputFormat(std::int32_t format);
    void Set_OutputQuality(std::uint8_t quality);
    void Set_OutputWidth(std::int32_t width);
    void Set_OutputHeight(std::int32_t height);
    void Set_FrameNumber(std::int32_t frame);
    void Set_AuxSetting(std::int32_t value);
    std::int16_t RenderFrame();
    std::int16_t SaveImage(const QString& path);

private:
    render::IPictavoObject& defaultInterface();

    PictavoFactory factory_;
    std::unique_ptr<render::IPictavoObject> object_;
};

}  // namespace lumigrab::batch
