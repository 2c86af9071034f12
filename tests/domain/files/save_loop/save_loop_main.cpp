// orvex_settings_save_loop FOLDER FIRST_GENERATION
//
// Saves the three settings files in FOLDER over and over, as the windows do (main window,
// favourite, keyboard window, USB-IO window, device choice), one generation after the other,
// until it is killed. Writes one byte to standard output after each round, so that the test
// that kills it knows the loop runs and how fast.

#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstdlib>

#include "domain/files/keyboard_settings.h"
#include "domain/files/main_settings.h"
#include "domain/files/save_loop/generations.h"
#include "domain/files/settings_folder.h"
#include "domain/files/usbio_settings.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: orvex_settings_save_loop FOLDER FIRST_GENERATION\n", stderr);
        return 2;
    }
    using namespace orvex;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString main = IniFilename(folder, QLatin1String(kMainIniFileName));
    const QString keyboard = IniFilename(folder, QLatin1String(kKeyBoardIniFileName));
    const QString usbio = IniFilename(folder, QLatin1String(kUsbIoIniFileName));
    for (int g = std::atoi(argv[2]) + 1;; ++g) {
        int failed = SaveMainSettings(main, test::MainGeneration(g));
        failed |= SaveFavorite(main, test::FavoriteSlotOf(g), test::FavoriteGeneration(g));
        failed |= SaveKeyBoardSettings(keyboard, test::KeyBoardGeneration(g));
        failed |= SaveUsbIoSettings(usbio, test::UsbIoGeneration(g), test::UsbIoLevels(g));
        failed |= SaveCurrentDevice(usbio, test::DeviceLineGeneration(g));
        if (failed != 0) {
            std::fprintf(stderr, "orvex_settings_save_loop: save failed in generation %d\n", g);
            return 1;
        }
        if (write(STDOUT_FILENO, "+", 1) != 1) return 1;
    }
}
