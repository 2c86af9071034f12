#pragma once
// A main window on a recording stand-in for the engine, with its settings in a temporary
// folder, message boxes collected instead of shown, and plain windows standing in for the
// USB-IO and keyboard windows.

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QFile>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "engine/api/keyer_link.h"
#include "support/temp_dir.h"
#include "ui/main_window/orvex_form.h"

namespace orvex::test {

// Switches are written in array order, first one leftmost: {true, false, false, true} gives
// "1001".
inline QString bits(const std::array<bool, 4>& sw) {
    QString s;
    for (bool b : sw) s += b ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// Records every call as one line of text, in order.
class FakeKeyerLink final : public KeyerLink {
public:
    // Tests compare these lines literally, so changing a format below breaks their expectations.
    // Clear the list before the action under test to drop the calls made during start-up.
    QStringList calls;
    // A copy of the latest controls; the recorded line carries only the call's name, so the fields
    // are checked here.
    KeyerControls controls;
    // Optional hook that lets a test act at the moment the window shuts the engine down.
    std::function<void()> onShutdown;

    void HandOverReadyAction() override { calls << QStringLiteral("HandOverReadyAction"); }
    void PrepareSidetone(int rate, const QString& frequency, int volume) override {
        calls << QStringLiteral("PrepareSidetone %1 %2 %3").arg(rate).arg(frequency).arg(volume);
    }
    void SetKeyerControls(const KeyerControls& k) override {
        controls = k;
        calls << QStringLiteral("SetKeyerControls");
    }
    // The weights as the lists show them: one decimal.
    void CalcKeyTiming(const KeyTimingChoice& t) override {
        const auto text = [](double v) { return QString::number(v, 'f', 1); };
        calls << QStringLiteral("CalcKeyTiming %1 %2 %3 %4")
                     .arg(t.Speed)
                     .arg(text(t.DotSpace), text(t.Ratio), text(t.DashSpace));
    }
    void SetSwitches(const std::array<bool, 4>& sw) override {
        calls << QStringLiteral("SetSwitches ") + bits(sw);
    }
    void SwitchClick(const std::array<bool, 4>& sw) override {
        calls << QStringLiteral("SwitchClick ") + bits(sw);
    }
    void SetActiveTime(int ms) override { calls << QStringLiteral("SetActiveTime %1").arg(ms); }
    void UpdateSideTone(const QString& f) override {
        calls << QStringLiteral("UpdateSideTone ") + f;
    }
    void SetToneVolume(int v) override { calls << QStringLiteral("SetToneVolume %1").arg(v); }
    void SetServerTarget(const QString& ip, const QString& port) override {
        calls << QStringLiteral("SetServerTarget %1:%2").arg(ip, port);
    }
    void StartButtonClick(const QString& ip, const QString& port, const QString& id) override {
        calls << QStringLiteral("StartButtonClick %1 %2 %3").arg(ip, port, id);
    }
    void StopButtonClick() override { calls << QStringLiteral("StopButtonClick"); }
    void Shutdown() override {
        calls << QStringLiteral("Shutdown");
        if (onShutdown) onShutdown();
    }

    // Matches by prefix, so a bare method name counts its calls whatever the arguments, and also
    // those of a method whose longer name begins the same way.
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& c : calls) n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QStringList matching(const QString& prefix) const {
        QStringList out;
        for (const QString& c : calls) {
            if (c.startsWith(prefix)) out << c;
        }
        return out;
    }
};

// A secondary window that reports its close, as the real ones do to the application.
class StandInWindow : public QWidget {
public:
    // The log is borrowed and must outlive the window; null means that closes are not logged.
    explicit StandInWindow(QString name, QStringList* log = nullptr)
        : name_(std::move(name)), log_(log) {}
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        // Logged before onClose runs, so whatever the callback adds to the same list comes after
        // this entry.
        if (log_ != nullptr) log_->append(name_ + QStringLiteral(" closed"));
        if (onClose) onClose();
        event->accept();
    }

private:
    QString name_;
    QStringList* log_;
};

class OrvexFormTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeKeyerLink link;
    QStringList messages;
    // Declared last so that it is destroyed first: the form is built on link, and its message box
    // callback writes to messages.
    std::unique_ptr<TOrvexForm> form;

    QString ini() const { return dir.file(QStringLiteral("Orvex.ini")); }
    // Returns void because ASSERT_TRUE can only be used in such a function.
    void writeIni(const QByteArray& text) {
        ASSERT_TRUE(dir.write(QStringLiteral("Orvex.ini"), text));
    }

    TOrvexForm& make(QWidget* usbio = nullptr, QWidget* keyboard = nullptr) {
        // A second call replaces the form but keeps link, messages and the settings file, so a
        // restart can be played within one test.
        form = std::make_unique<TOrvexForm>(link, ini());
        form->SetMessageBox([this](QWidget*, const QString& text) { messages << text; });
        // A desk monitor, whatever screen the test platform makes up.
        form->SetScreenAreas([] { return ScreenAreas{QRect(0, 0, 1920, 1200)}; });
        form->SetSecondaryWindows(usbio, keyboard);
        return *form;
    }
    // Created and shown: the start-up proper has run.
    TOrvexForm& start(QWidget* usbio = nullptr, QWidget* keyboard = nullptr) {
        make(usbio, keyboard);
        form->show();
        return *form;
    }
    // Dereferences form, so it is valid only after make() or start().
    const OrvexFormControls& c() const { return form->Controls(); }

    // The settings file as "Section/Key=Value" lines in file order.
    QStringList iniEntries() const {
        QStringList out;
        QString section;
        const QString text = QString::fromUtf8(dir.read(QStringLiteral("Orvex.ini")));
        for (QString line : text.split(QLatin1Char('\n'))) {
            // Trimming also removes the carriage return left when lines end in CR LF.
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
            if (line.startsWith(QLatin1Char('['))) {
                // Drops both brackets: "[Client]" has 8 characters, and the 6 from position 1 are
                // "Client".
                section = line.mid(1, line.size() - 2);
                continue;
            }
            out << section + QLatin1Char('/') + line;
        }
        return out;
    }
    QString iniValue(const QString& sectionKey) const {
        for (const QString& entry : iniEntries()) {
            // The "=" is part of the comparison so that a key does not match a longer one starting
            // with the same letters.
            if (entry.startsWith(sectionKey + QLatin1Char('='))) {
                // For "Client/Left=712" the key has 11 characters, so the value starts at 12.
                return entry.mid(sectionKey.size() + 1);
            }
        }
        // A visible marker keeps an absent key apart from one stored with an empty value.
        return QStringLiteral("<missing>");
    }
};

}  // namespace orvex::test
