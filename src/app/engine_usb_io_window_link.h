#pragma once
// Connects the window link to the real engine: queued calls out, the engine's queued
// signals in. Only the application wires windows to the engine, so the adapter lives here.

#include "engine/api/usb_io_window_link.h"

namespace orvex {

class Engine;

class EngineUsbIoWindowLink final : public UsbIoWindowLink {
    Q_OBJECT
public:
    explicit EngineUsbIoWindowLink(Engine& engine, QObject* parent = nullptr);

    void DevListBoxClick(int row) override;
    void SetDebugMode(bool checked) override;
    void J1Change(int bit, bool high) override;
    void DeviceInit() override;
    void RequestPortView() override;

private:
    Engine& engine_;
};

}  // namespace orvex
