/*
 * Tests the balloon hints attached by ShowBalloonHint: each call adds one hidden BalloonHintWindow
 * as a child of the field, numbers map to icons and colours, and the balloons show just below the
 * field while the pointer rests on it and hide when it leaves.
 */
#include "balloon_hint.h"
#include "balloon_hint_window.h"

#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// CRLF line ends, which the balloons store as single newlines.
const QString kText = QStringLiteral("第一行\r\n第二行");

QList<BalloonHintWindow*> balloonsOf(const QWidget& field)
{
    return field.findChildren<BalloonHintWindow*>();
}

// Sent straight to the field, so the real pointer's place plays no part.
void pointerEnters(QWidget& field)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), field.mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(&field, &enter);
}

void pointerLeaves(QWidget& field)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&field, &leave);
}

TEST(BalloonHint, EachCallAttachesOneMoreBalloonWithTheCallersLook)
{
    QLineEdit field;
    // Icon 1 is Information, 65535 is yellow and 0 is black, as the next two tests show.
    ShowBalloonHint(&field, 1, "Lumigrab", kText, 65535, 0);
    ASSERT_EQ(balloonsOf(field).size(), 1);
    ShowBalloonHint(&field, 1, "Lumigrab", kText, 65535, 0);
    ShowBalloonHint(&field, 1, "Lumigrab", kText, 65535, 0);
    const auto balloons = balloonsOf(field);
    ASSERT_EQ(balloons.size(), 3);
    for (const BalloonHintWindow* balloon : balloons) {
        EXPECT_EQ(balloon->icon(), BalloonHintWindow::Icon::Information);
        EXPECT_EQ(balloon->title(), "Lumigrab");
        EXPECT_EQ(balloon->text(), QStringLiteral("第一行\n第二行"));
        EXPECT_EQ(balloon->background(), QColor(255, 255, 0));
        EXPECT_EQ(balloon->textColor(), QColor(0, 0, 0));
        EXPECT_FALSE(balloon->isVisible());
    }
}

TEST(BalloonHint, IconIsTheValueModuloFourWithItsSign)
{
    using Icon = BalloonHintWindow::Icon;
    // C++ remainders keep the dividend's sign: 5 gives 1 and 8 gives 0, but -1 and -7 give -1 and
    // -3, which name no icon.
    const std::pair<int, Icon> cases[] = {
        {0, Icon::None},    {1, Icon::Information}, {2, Icon::Warning}, {3, Icon::Error},
        {5, Icon::Information}, {8, Icon::None},    {-1, Icon::None},   {-7, Icon::None},
    };
    for (const auto& [value, icon] : cases)
        EXPECT_EQ(BalloonHintWindow::iconFromValue(value), icon) << value;
}

TEST(BalloonHint, ColoursAreWindowsColourValues)
{
    // The lowest byte is red, the next green, the next blue: 0x0000ffff has red and green full.
    EXPECT_EQ(BalloonHintWindow::colorFromWindowsValue(0x0000ffffu), QColor(255, 255, 0));
    EXPECT_EQ(BalloonHintWindow::colorFromWindowsValue(0x00ff0000u), QColor(0, 0, 255));
}

TEST(BalloonHint, ShowsCentredBelowTheFieldWhileThePointerRestsAndHidesOnLeave)
{
    QWidget window;
    window.resize(400, 200);
    auto* field = new QLineEdit(&window);
    field->setGeometry(50, 40, 200, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ShowBalloonHint(field, 1, "Lumigrab", kText, 65535, 0);
    ShowBalloonHint(field, 1, "Lumigrab", kText, 65535, 0);

    // The second round checks that balloons come back on a new enter without ShowBalloonHint being
    // called again.
    for (int round = 0; round < 2; ++round) {  // again without a further click
        pointerEnters(*field);
        for (BalloonHintWindow* balloon : balloonsOf(*field)) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return balloon->isVisible(); }, 3000));
            const QPoint below = field->mapToGlobal(QPoint(field->width() / 2, field->height()));
            EXPECT_NEAR(balloon->geometry().center().x(), below.x(), 1);
            // mapToGlobal of the field's height is the first pixel row under the field.
            EXPECT_EQ(balloon->geometry().top(), below.y());
            // Showing a balloon takes neither activation nor keyboard focus from the window.
            EXPECT_FALSE(balloon->isActiveWindow());
        }
        EXPECT_EQ(QApplication::focusWidget(), window.focusWidget());
        pointerLeaves(*field);
        for (const BalloonHintWindow* balloon : balloonsOf(*field))
            EXPECT_FALSE(balloon->isVisible());
    }
}

}  // namespace
