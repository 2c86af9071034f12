#pragma once
// A stand-in for the engine behind the USB-IO window: records every call in order, so tests
// can check what the window asked for; tests emit the engine's reports on it themselves.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "engine/api/usb_io_window_link.h"

namespace orvex::test {

class FakeUsbIoWindowLink : public UsbIoWindowLink {
    Q_OBJECT
public:
    void DevListBoxClick(int row) override {
        record(QStringLiteral("DevListBoxClick(%1)").arg(row));
    }
    void SetDebugMode(bool checked) override {
        record(QStringLiteral("SetDebugMode(%1)")
                   .arg(checked ? QStringLiteral("true") : QStringLiteral("false")));
    }
    void J1Change(int bit, bool high) override {
        record(QStringLiteral("J1Change(%1,%2)")
                   .arg(bit)
                   .arg(high ? QStringLiteral("true") : QStringLiteral("false")));
    }
    void DeviceInit() override { record(QStringLiteral("DeviceInit")); }
    void RequestPortView() override { record(QStringLiteral("RequestPortView")); }

    std::vector<QString> calls;
    // Runs after each call is recorded, with the call: lets a test look at the world right then.
    std::function<void(const QString&)> onCall;

private:
    void record(const QString& call) {
        calls.push_back(call);
        if (onCall) onCall(call);
    }
};

}  // namespace orvex::test
