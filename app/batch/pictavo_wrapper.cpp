/*
 * Wraps the renderer component so each setter and action goes through one lazily connected object,
 * and turns every failed call into a BatchError. defaultInterface creates the object through the
 * factory on first use and keeps it. The input file name and the background colour go by property
 * name, and the other members have their own calls. Failures from named properties keep the
 * component's text as it is, while the other members trim it first. An empty text falls back to an
 * OLE error string built from one fixed code.
 */
#include "pictavo_wrapper.h"

#include "batch_error.h"

#include <utility>

namespace lumigrab::batch {
namespace {

constexpr std::uint32_t unspecifiedFailure = 0x80004005;

QString oleErrorText(std::uint32_t code)
{
    // The code as eight zero-padded hex digits, so 0x2a reads "OLE error 0000002a".
    return QStringLiteral("OLE error %1").arg(code, 8, 16, QChar('0'));
}

// A description as the component gives it, without the trailing blanks, control characters
// and full stops that would otherwise double up with the error box's own full stop.
QString trimmedDescription(const std::string& description)
{
    QString text = QString::fromStdString(description);
    // Chops only from the end: "Format refused. \r\n" loses the CR, LF, blank and full stop and
    // becomes "Format refused"; inner dots stay.
    while (!text.isEmpty() && (text.back() <= QChar(' ') || text.back() == QChar('.')))
        text.chop(1);
    return text;
}

// A description that trims to nothing, such as "...", also falls back to the fixed code text.
void checkIndexed(const render::CallStatus& status)
{
    if (status.ok)
        return;
    const QString text = trimmedDescription(status.message);
    throw BatchError(text.isEmpty() ? oleErrorText(unspecifiedFailure) : text);
}

// Here the description is raised untrimmed, and only a truly empty one falls back.
void checkByName(const render::CallStatus& status)
{
    if (status.ok)
        return;
    throw BatchError(status.message.empty() ? oleErrorText(unspecifiedFailure)
                                            : QString::fromStdString(status.message));
}

}  // namespace

TPictavoObject::TPictavoObject(PictavoFactory factory) : factory_(std::move(factory)) {}

// Every failure branch throws before object_ is assigned, so object_ stays null and the next
// member call asks the factory again.
render::IPictavoObject& TPictavoObject::defaultInterface()
{
    if (!object_) {
        PictavoConnection connection = factory_();
        if (!connection.object) {
            // A failure code takes precedence over interfaceMissing, and its system text is
            // preferred to the formatted code.
            if (connection.failureCode != 0) {
                throw BatchError(connection.failureText.empty()
                                     ? oleErrorText(connection.failureCode)
                                     : QString::fromStdString(connection.failureText));
            }
            if (connection.interfaceMissing)
                throw BatchError(QStringLiteral("Interface not supported"));
            throw BatchError(QStringLiteral(
                "DefaultInterface is NULL. Component is not connected to Server. You must call "
                "'Connect' or 'ConnectTo' before this operation"));
        }
        object_ = std::move(connection.object);
    }
    return *object_;
}

void TPictavoObject::Set_InputSWFFileName(const QString& name)
{
    // The file name goes by property name, so its failures take the untrimmed message path.
    checkByName(defaultInterface().PutProperty("InputSWFFileName", name.toStdString()));
}

void TPictavoObject::Set_BackgroundColor(const QString& rgbHex)
{
    checkByName(defaultInterface().PutProperty("BackgroundColor", rgbHex.toStdString()));
}

void TPictavoObject::Set_OutputFormat(std::int32_t format)
{
    checkIndexed(defaultInterface().OutputFormat(format));
}

void TPictavoObject::Set_OutputQuality(std::uint8_t quality)
{
    checkIndexed(defaultInterface().OutputQuality(quality));
}

void TPictavoObject::Set_OutputWidth(std::int32_t width)
{
    checkIndexed(defaultInterface().OutputWidth(width));
}

void TPictavoObject::Set_OutputHeight(std::int32_t height)
{
    checkIndexed(defaultInterface().OutputHeight(height));
}

void TPictavoObject::Set_FrameNumber(std::int32_t frame)
{
    checkIndexed(defaultInterface().FrameNumber(frame));
}

void TPictavoObject::Set_AuxSetting(std::int32_t value)
{
    checkIndexed(defaultInterface().AuxSetting(value));
}

// A failed call throws; otherwise the component's result is returned as is, so a zero result
// reaches the caller without an exception.
std::int16_t TPictavoObject::RenderFrame()
{
    std::int16_t result = 0;
    checkIndexed(defaultInterface().RenderFrame(result));
    return result;
}

std::int16_t TPictavoObject::SaveImage(const QString& path)
{
    std::int16_t result = 0;
    // SaveImage can fail in the same two ways: a thrown description, or a returned result for the
    // caller to judge.
    checkIndexed(defaultInterface().SaveImage(path.toStdString(), result));
    return result;
}

}  // namespace lumigrab::batch
