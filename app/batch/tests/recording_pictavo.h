// A stand-in for the renderer component that writes down every member call, and message boxes
// that are written down instead of shown.
#pragma once

#include "pictavo_wrapper.h"
#include "user_notices.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lumigrab::batch::testing {

// Shared between the test and the fake it hands out, so it outlives the window's component.
struct PictavoScript {
    std::vector<std::string> calls;  // "Member=value", in call order
    // "Member" or "Member:movie" → the failure description that member reports.
    std::map<std::string, std::string> failures;
    // "RenderFrame:movie" or "SaveImage:movie" whose 16-bit result is false.
    std::set<std::string> falseResults;
    std::function<void()> onRenderFrame;

    // The calls made for one movie, from its InputSWFFileName to the next movie's.
    std::vector<std::string> callsFor(const std::string& movie) const;
};

class RecordingPictavo final : public render::IPictavoObject {
public:
    explicit RecordingPictavo(std::shared_ptr<PictavoScript> script) : script_(std::move(script)) {}

    render::CallStatus PutProperty(std::string_view name, const std::string& value) override;
    render::CallStatus OutputFormat(std::int32_t format) override;
    render::CallStatus SaveImage(const std::string& path, std::int16_t& result) override;
    render::CallStatus OutputQuality(std::uint8_t quality) override;
    render::CallStatus RenderFrame(std::int16_t& result) override;
    render::CallStatus OutputWidth(std::int32_t width) override;
    render::CallStatus OutputHeight(std::int32_t height) override;
    render::CallStatus FrameNumber(std::int32_t frame) override;
    render::CallStatus AuxSetting(std::int32_t value) override;

private:
    render::CallStatus record(const std::string& member, const std::string& value);
    std::int16_t resultOf(const std::string& member) const;

    std::shared_ptr<PictavoScript> script_;
    std::string movie_;
};

// Hands out recording fakes; the first `failuresLeft` creations fail as `failure` says.
struct RecordingFactory {
    std::shared_ptr<PictavoScript> script = std::make_shared<PictavoScript>();
    std::shared_ptr<int> creations = std::make_shared<int>(0);
    std::shared_ptr<int> failuresLeft = std::make_shared<int>(0);
    std::shared_ptr<PictavoConnection> failure = std::make_shared<PictavoConnection>();

    PictavoFactory factory() const;
};

class RecordingNotices final : public UserNotices {
public:
    QStringList events;  // "error: …", "warning: …", "information: …", "beep", "stop: …"

    void errorBox(QWidget*, const QString& text) override { events << "error: " + text; }
    void warningBox(QWidget*, const QString& text) override { events << "warning: " + text; }
    void informationBox(QWidget*, const QString& text) override { events << "information: " + text; }
    void beep() override { events << "beep"; }
    void applicationErrorBox(QWidget*, const QString& text) override { events << "stop: " + text; }
};

}  // namespace lumigrab::batch::testing
