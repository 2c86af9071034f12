// Test entry point of the USB-IO window suite: widgets need a QApplication. CTest runs the
// tests offscreen; listing them at build time runs this program without that setting, so it
// sets offscreen itself when nothing is set.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
