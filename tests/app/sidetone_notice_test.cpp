// Without an audio output the sidetone is silent, and the main window says so where a sighted
// operator (tool tip) and a screen reader (description) find it: on the "サイドトーン" box.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>

#include "app/orvex_application.h"
#include "platform/audio/capture_output.h"
#include "platform/audio/sidetone.h"
#include "support/qstring_print.h"
#include "support/temp_dir.h"
#include "ui/main_window/orvex_form.h"

namespace orvex {
namespace {

constexpr int kWaitMs = 10000;

// A machine without a sound card: every open fails.
class NoSoundCard final : public AudioOutput {
public:
    bool Open(const WaveFormat&, ToneRenderer&) override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
};

QString SidetoneDescription(const OrvexApplication& app) {
    QAccessibleInterface* box =
        QAccessible::queryAccessibleInterface(app.MainWindow()->Controls().SideToneEnable);
    return box != nullptr ? box->text(QAccessible::Description) : QStringLiteral("(no interface)");
}

TEST(SidetoneNotice, TheMainWindowTellsWhyTheToneIsSilent) {
    struct Case {
        const char* what;
        std::unique_ptr<AudioOutput> (*output)();
        QString expected;
    };
    const Case cases[] = {
        {"no sound card", [] { return std::unique_ptr<AudioOutput>(new NoSoundCard); },
         SidetoneNotice(true, false)},
        {"a sound card", [] { return std::unique_ptr<AudioOutput>(new CaptureOutput); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        Sidetone tone(c.output());
        CommandLineOptions options;
        options.configDir = dir.path();
        EngineOptions engine;
        engine.virtualBoard = true;
        engine.realHid = false;
        engine.sidetone = &tone;
        auto app = std::make_unique<OrvexApplication>(options, engine);
        app->SetHandleSignals(false);
        app->Start();
        // The tone is prepared at the main window's show; its outcome arrives with the loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->MainWindow()->AudioEnable(); }, kWaitMs));
        QTest::qWait(50);  // the output's report follows the tone's preparation
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return SidetoneDescription(*app) == c.expected; }, kWaitMs))
            << SidetoneDescription(*app).toStdString();
        EXPECT_EQ(app->MainWindow()->Controls().SideToneEnable->toolTip(), c.expected);
        // The log's lines are the link's: nothing about the sound card there.
        EXPECT_FALSE(app->MainWindow()->Controls().Memo1->toPlainText().contains(
            QStringLiteral("サイドトーン")));
        app->CloseMainWindow();
        app.reset();
    }
}

}  // namespace
}  // namespace orvex
