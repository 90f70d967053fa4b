/*
 * Implements the recording renderer and its factory. Each member call appends "Member=value" to
 * the shared PictavoScript and then looks up a scripted failure. RenderFrame and SaveImage take
 * their 16-bit result from falseResults. The object remembers the last InputSWFFileName, so keys
 * of the form "Member:movie" aim at a single movie. factory() returns a closure over the factory's
 * shared counters, so the test still sees creations after the window has taken the object.
 */
#include "recording_pictavo.h"

namespace lumigrab::batch::testing {

std::vector<std::string> PictavoScript::callsFor(const std::string& movie) const
{
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string& call : calls) {
        // Each InputSWFFileName opens a new section, and only sections naming `movie` are kept.
        // Calls before the first such call never appear. For example, [X, InputSWFFileName=a.swf,
        // RenderFrame=, InputSWFFileName=b.swf] gives the middle two for "a.swf".
        if (call.starts_with("InputSWFFileName="))
            inside = call == "InputSWFFileName=" + movie;
        if (inside)
            out.push_back(call);
    }
    return out;
}

render::CallStatus RecordingPictavo::record(const std::string& member, const std::string& value)
{
    // The call is recorded before the failure lookup, so failed calls still appear in `calls`.
    script_->calls.push_back(member + "=" + value);
    // The movie-specific key is checked first, so it overrides a plain member key.
    for (const std::string& key : {member + ":" + movie_, member}) {
        if (const auto it = script_->failures.find(key); it != script_->failures.end())
            return render::CallStatus::failure(it->second);
    }
    return render::CallStatus::success();
}

std::int16_t RecordingPictavo::resultOf(const std::string& member) const
{
    // -1 is returned as the true result and 0 as false.
    return script_->falseResults.contains(member + ":" + movie_) ? 0 : -1;
}

render::CallStatus RecordingPictavo::PutProperty(std::string_view name, const std::string& value)
{
    // movie_ is set before record, so a "InputSWFFileName:movie" failure already matches this
    // call.
    if (name == "InputSWFFileName")
        movie_ = value;
    return record(std::string(name), value);
}

render::CallStatus RecordingPictavo::OutputFormat(std::int32_t format)
{
    return record("OutputFormat", std::to_string(format));
}

render::CallStatus RecordingPictavo::SaveImage(const std::string& path, std::int16_t& result)
{
    // The result is written even when a failure is scripted for the call.
    result = resultOf("SaveImage");
    return record("SaveImage", path);
}

render::CallStatus RecordingPictavo::OutputQuality(std::uint8_t quality)
{
    return record("OutputQuality", std::to_string(quality));
}

render::CallStatus RecordingPictavo::RenderFrame(std::int16_t& result)
{
    // The hook runs before the result is looked up and recorded, so script changes it makes apply
    // to this very call.
    if (script_->onRenderFrame)
        script_->onRenderFrame();
    result = resultOf("RenderFrame");
    return record("RenderFrame", "");
}

render::CallStatus RecordingPictavo::OutputWidth(std::int32_t width)
{
    return record("OutputWidth", std::to_string(width));
}

render::CallStatus RecordingPictavo::OutputHeight(std::int32_t height)
{
    return record("OutputHeight", std::to_string(height));
}

render::CallStatus RecordingPictavo::FrameNumber(std::int32_t frame)
{
    return record("FrameNumber", std::to_string(frame));
}

render::CallStatus RecordingPictavo::AuxSetting(std::int32_t value)
{
    return record("AuxSetting", std::to_string(value));
}

PictavoFactory RecordingFactory::factory() const
{
    // The closure copies the shared pointers, which keeps the script and counters alive for as
    // long as the window holds the factory.
    return [script = script, creations = creations, failuresLeft = failuresLeft,
            failure = failure]() {
        ++*creations;
        PictavoConnection connection;
        // A failing creation returns a connection with no object, carrying only the scripted code,
        // text and interface flag.
        if (*failuresLeft > 0) {
            --*failuresLeft;
            connection.failureCode = failure->failureCode;
            connection.failureText = failure->failureText;
            connection.interfaceMissing = failure->interfaceMissing;
            return connection;
        }
        connection.object = std::make_unique<RecordingPictavo>(script);
        return connection;
    };
}

}  // namespace lumigrab::batch::testing
