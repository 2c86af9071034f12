/*
 * Carries the USB-IO window's clicks and requests to the engine, and the engine's device and port
 * signals back to the window. Both directions are plain relays without state, and the engine must
 * outlive the link.
 */
#include "app/engine_usb_io_window_link.h"

#include "engine/engine.h"

namespace orvex {

EngineUsbIoWindowLink::EngineUsbIoWindowLink(Engine& engine, QObject* parent)
    : UsbIoWindowLink(parent), engine_(engine) {
    // Qt drops these connections when either the engine or the link is destroyed, so none needs
    // undoing by hand.
    connect(&engine_, &Engine::deviceListChanged, this, &UsbIoWindowLink::deviceListChanged);
    connect(&engine_, &Engine::currentDeviceChanged, this, &UsbIoWindowLink::currentDeviceChanged);
    connect(&engine_, &Engine::rememberedLineChanged, this,
            &UsbIoWindowLink::rememberedLineChanged);
    connect(&engine_, &Engine::inputEnableChanged, this, &UsbIoWindowLink::inputEnableChanged);
    connect(&engine_, &Engine::enableClickChanged, this, &UsbIoWindowLink::enableClickChanged);
    connect(&engine_, &Engine::portViewChanged, this, &UsbIoWindowLink::portViewChanged);
    connect(&engine_, &Engine::deviceInitDone, this, &UsbIoWindowLink::deviceInitDone);
    connect(&engine_, &Engine::rxPortJ1Changed, this, &UsbIoWindowLink::rxPortJ1Changed);
}

void EngineUsbIoWindowLink::DevListBoxClick(int row) { engine_.DevListBoxClick(row); }
void EngineUsbIoWindowLink::SetDebugMode(bool checked) { engine_.SetDebugMode(checked); }
// Neither the bit number here nor the row in DevListBoxClick is range-checked on the way; the
// engine gets them as they are.
void EngineUsbIoWindowLink::J1Change(int bit, bool high) { engine_.J1Change(bit, high); }
void EngineUsbIoWindowLink::DeviceInit() { engine_.DeviceInit(); }
void EngineUsbIoWindowLink::RequestPortView() { engine_.RequestPortView(); }

}  // namespace orvex
