// Test runner of the suites with windows: widgets need a QApplication. CTest runs the tests
// offscreen; listing them at build time runs the executable without CTest's environment, so it
// sets offscreen itself when nothing is set and would otherwise abort without a display.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
