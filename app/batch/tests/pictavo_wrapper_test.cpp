/*
 * Tests TPictavoObject against RecordingFactory. A failed connection must turn into a BatchError
 * text and be tried again on the next member call. A member failure must carry the component's
 * description, trimmed, or a code when there is none. failureOf runs one operation and returns the
 * caught BatchError text, or an empty string when nothing was thrown.
 */
#include "pictavo_wrapper.h"

#include "batch_error.h"
#include "recording_pictavo.h"

#include <gtest/gtest.h>

namespace lumigrab::batch::testing {
namespace {

QString failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const BatchError& e) {
        return e.text();
    }
    return {};
}

TEST(TPictavoObject, FailedConnectionsReportWhyAndLeaveTheWrapperUnconnected)
{
    struct Case {
        std::uint32_t code;
        std::string text;
        bool interfaceMissing;
        QString message;
    };
    // A description given with the failure wins over the hex code. With code 0 and no description,
    // the message depends only on whether the interface was missing.
    const std::vector<Case> cases{
        {0x80040154, "", false, "OLE error 80040154"},
        {0x80040154, "Class not registered", false, "Class not registered"},
        {0, "", true, "Interface not supported"},
        {0, "", false,
         "DefaultInterface is NULL. Component is not connected to Server. You must call "
         "'Connect' or 'ConnectTo' before this operation"},
    };
    for (const Case& c : cases) {
        RecordingFactory components;
        *components.failuresLeft = 1;
        *components.failure = {nullptr, c.code, c.text, c.interfaceMissing};
        TPictavoObject wrapper(components.factory());

        EXPECT_EQ(failureOf([&] { wrapper.Set_OutputWidth(10); }), c.message);
        EXPECT_FALSE(wrapper.connected());
        EXPECT_TRUE(components.script->calls.empty());

        wrapper.Set_OutputWidth(20);
        wrapper.Set_OutputHeight(30);
        EXPECT_TRUE(wrapper.connected());
        EXPECT_EQ(*components.creations, 2);
        EXPECT_EQ(components.script->calls, (std::vector<std::string>{"OutputWidth=20", "OutputHeight=30"}));
    }
}

TEST(TPictavoObject, MemberFailuresCarryTheComponentsDescription)
{
    RecordingFactory components;
    TPictavoObject wrapper(components.factory());
    auto& failures = components.script->failures;
    // Trailing full stop and blanks are trimmed, so this becomes "Frame out of range". An empty
    // description falls back to the code text 80004005.
    failures["FrameNumber"] = "Frame out of range. \t\r\n";
    failures["AuxSetting"] = "";
    failures["BackgroundColor"] = "Method 'BackgroundColor' not supported by automation object";

    EXPECT_EQ(failureOf([&] { wrapper.Set_FrameNumber(5); }), "Frame out of range");
    EXPECT_EQ(failureOf([&] { wrapper.Set_AuxSetting(0); }), "OLE error 80004005");
    EXPECT_EQ(failureOf([&] { wrapper.Set_BackgroundColor("FFFFFF"); }),
              "Method 'BackgroundColor' not supported by automation object");
    // RenderFrame reports the fake's true value, -1, without throwing. The creation count stays at
    // 1, so member failures do not lead to a reconnect.
    EXPECT_EQ(wrapper.RenderFrame(), -1);
    EXPECT_EQ(*components.creations, 1);
}

}  // namespace
}  // namespace lumigrab::batch::testing
