// The link's status mark beside "接続": hidden until the station reports, green while it
// reports cleanly, amber for fresh losses, red when it falls silent or cannot be reached; the
// figures in its tool tip and for a screen reader, never in the log.

#include "ui/main_window/link_status_mark.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "orvex_form_fixture.h"
#include "ui/controls/gx_button.h"
#include "ui/controls/window_placement.h"

namespace orvex::test {
namespace {

LinkHealth Reporting(std::uint32_t lost, std::uint32_t late = 0) {
    LinkHealth h;
    h.state = LinkHealth::State::Reporting;
    h.playoutMicros = 40000;
    h.jitterMicros = 1250;
    h.recovered = 12;
    h.lost = lost;
    h.late = late;
    return h;
}

TEST(LinkStatusMarkLook, ColourFollowsTheStateAndFreshLosses) {
    LinkHealth silent = Reporting(3);
    silent.state = LinkHealth::State::NoReports;
    LinkHealth refused;
    refused.state = LinkHealth::State::Unreachable;
    LinkHealth released = Reporting(3);
    released.watchdogReleases = 1;
    const struct {
        const char* name;
        LinkHealth now;
        LinkHealth before;
        LinkMarkColour colour;
    } cases[] = {
        {"NothingYet", LinkHealth{}, LinkHealth{}, LinkMarkColour::Hidden},
        {"Clean", Reporting(0), LinkHealth{}, LinkMarkColour::Green},
        {"OldLossesOnly", Reporting(3), Reporting(3), LinkMarkColour::Green},
        {"FreshLoss", Reporting(4), Reporting(3), LinkMarkColour::Amber},
        {"FreshLate", Reporting(3, 1), Reporting(3), LinkMarkColour::Amber},
        {"FreshRelease", released, Reporting(3), LinkMarkColour::Amber},
        {"Silent", silent, Reporting(3), LinkMarkColour::Red},
        {"PortUnreachable", refused, LinkHealth{}, LinkMarkColour::Red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkMarkLook look = DescribeLinkHealth(c.now, c.before);
        EXPECT_EQ(look.colour, c.colour);
        EXPECT_EQ(look.text.isEmpty(), c.colour == LinkMarkColour::Hidden);
    }
    // The state in words first, then the figures.
    const struct {
        LinkHealth now;
        const char* first;
    } words[] = {{Reporting(0), "良好: "},
                 {Reporting(4), "注意: "},
                 {silent, "異常: "},
                 {refused, "異常: "}};
    for (const auto& w : words)
        EXPECT_TRUE(
            DescribeLinkHealth(w.now, Reporting(3)).text.startsWith(QString::fromUtf8(w.first)))
            << DescribeLinkHealth(w.now, Reporting(3)).text.toStdString();
    const QString text = DescribeLinkHealth(Reporting(3, 2), LinkHealth{}).text;
    for (const char* figure : {"40.0 ms", "1.3 ms", "補完 12", "欠落 3", "遅着 2"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(figure))) << text.toStdString();
    EXPECT_NE(DescribeLinkHealth(silent, LinkHealth{}).text,
              DescribeLinkHealth(refused, LinkHealth{}).text);
}

// A green mark means nothing was distorted: an element the station had to lengthen turns it
// amber, with the words of what happened.
TEST(LinkStatusMarkLook, WhatTheStationDistortedIsAmberInWords) {
    LinkHealth before = Reporting(0);
    before.detailed = true;
    before.gapsStretched = 2;
    before.stretchedMicros = 10000;
    LinkHealth oneGap = before;
    oneGap.gapsStretched = 3;
    oneGap.stretchedMicros = 59200;
    oneGap.longestRun = 5;
    LinkHealth gapAndMark = before;
    gapAndMark.gapsStretched = 3;
    gapAndMark.marksStretched = 1;
    gapAndMark.stretchedMicros = 40000;
    LinkHealth quiet = before;
    quiet.longestRun = 5;  // rebuilt, nothing lengthened
    const struct {
        const char* name;
        LinkHealth now;
        LinkMarkColour colour;
        const char* words;  // null: none
    } cases[] = {
        {"OneGap", oneGap, LinkMarkColour::Amber,
         "5 ティック連続の欠落: 間隔 1 個が 49.2 ms 長くなりました"},
        {"GapAndMark", gapAndMark, LinkMarkColour::Amber,
         "遅れて着いたティックで間隔 1 個と符号 1 個が計 30.0 ms 長くなりました"},
        {"RebuiltOnly", quiet, LinkMarkColour::Green, nullptr},
        {"OldDistortions", before, LinkMarkColour::Green, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkMarkLook look = DescribeLinkHealth(c.now, before);
        EXPECT_EQ(look.colour, c.colour);
        if (c.words)
            EXPECT_TRUE(look.text.startsWith(QStringLiteral("注意: ") + QString::fromUtf8(c.words)))
                << look.text.toStdString();
        else
            EXPECT_FALSE(look.text.contains(QStringLiteral("長くなりました")));
    }
}

TEST(LinkStatusMarkLook, APlainStopInAnAuthenticatedSessionSaysHowToReconnect) {
    LinkHealth silent = Reporting(0);
    silent.state = LinkHealth::State::NoReports;
    const QString plainText = DescribeLinkHealth(silent, LinkHealth{}).text;
    silent.plainStopIgnored = true;
    const QString text = DescribeLinkHealth(silent, LinkHealth{}).text;
    EXPECT_EQ(DescribeLinkHealth(silent, LinkHealth{}).colour, LinkMarkColour::Red);
    EXPECT_TRUE(text.contains(QStringLiteral("局が再起動した可能性があります")));
    EXPECT_TRUE(text.contains(QStringLiteral("「切断」、次に「接続」で接続し直せます")));
    EXPECT_FALSE(plainText.contains(QStringLiteral("再起動")));
}

TEST_F(OrvexFormTest, TheLinkMarkShowsTheStationsReportsBesideTheConnectButton) {
    start();
    LinkStatusMark* mark = c().linkMark;
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->isVisible()) << "nothing to show before a report";

    emit link.linkHealthChanged(Reporting(0));
    ASSERT_TRUE(mark->isVisible());
    // Beside the start button, in the margin left of it.
    EXPECT_LT(mark->geometry().right(), c().StartButton->geometry().left());
    EXPECT_GE(mark->geometry().left(), 0);
    EXPECT_TRUE(mark->geometry().intersects(
        QRect(0, c().StartButton->geometry().top(), 1, c().StartButton->height())
            .adjusted(0, 0, 40, 0)));
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(mark);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text(QAccessible::Name), QStringLiteral("リンク状態"));
    EXPECT_TRUE(told->text(QAccessible::Description).startsWith(QStringLiteral("良好: ")));
    EXPECT_TRUE(told->text(QAccessible::Description).contains(QStringLiteral("欠落 0")));
    EXPECT_EQ(mark->toolTip(), told->text(QAccessible::Description));
    const QImage green = mark->grab().toImage();
    const QColor centre = green.pixelColor(green.width() / 2, green.height() / 2);
    EXPECT_GT(centre.green(), centre.red());

    LinkHealth silent = Reporting(0);
    silent.state = LinkHealth::State::NoReports;
    emit link.linkHealthChanged(silent);
    const QImage red = mark->grab().toImage();
    const QColor now = red.pixelColor(red.width() / 2, red.height() / 2);
    EXPECT_GT(now.red(), now.green());
    EXPECT_TRUE(mark->toolTip().contains(QStringLiteral("報告")));

    emit link.linkHealthChanged(LinkHealth{});
    EXPECT_FALSE(mark->isVisible());
    // Nothing of it went to the log. It is a Tab stop while it shows (a dead station is heard,
    // not only seen), and none while hidden.
    EXPECT_EQ(c().Memo1->toPlainText(), QString());
    EXPECT_EQ(mark->focusPolicy(), Qt::TabFocus);
}

TEST_F(OrvexFormTest, TheLinkMarkIsATabStopBetweenTheIdAndConnectWhileItShows) {
    start();
    QApplication::setActiveWindow(form.get());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    emit link.linkHealthChanged(Reporting(0));
    ASSERT_TRUE(c().linkMark->isVisible());
    c().ID->setFocus();
    QTest::keyClick(c().ID, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), c().linkMark);
    QTest::keyClick(c().linkMark, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), c().StartButton);
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(c().linkMark);
    EXPECT_EQ(told->role(), QAccessible::StatusBar);
}

// On a 1366×768 laptop the keyboard window's first place (it is as wide as the main window and
// taller than what is left of the screen) must leave in view what the operator watches while
// connecting: the title bar, "接続" and "切断", the link's mark, and as much of the log's head
// as the screen allows (the window then sits as low as it can).
TEST_F(OrvexFormTest, TheKeyboardWindowsFirstPlaceOnALaptopLeavesTheMarkInView) {
    start();
    form->move(0, 0);
    const WindowAnchor anchor = form->PlacementAnchor();
    const QRect laptop(0, 0, 1366, 768);
    const QSize keyboard(1208, 614);
    const QRect frame(PlaceNextTo(anchor.frame, anchor.keepVisible, keyboard, {laptop}), keyboard);
    EXPECT_TRUE(laptop.contains(frame));
    const auto global = [&](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    EXPECT_FALSE(frame.intersects(global(c().linkMark))) << "the mark is covered";
    EXPECT_FALSE(frame.contains(global(c().StartButton).center())) << "接続 is covered";
    EXPECT_FALSE(frame.contains(global(c().StopButton).center())) << "切断 is covered";
    EXPECT_EQ(frame.bottom(), laptop.bottom()) << "the log's head is left as much room as fits";
}

}  // namespace
}  // namespace orvex::test
