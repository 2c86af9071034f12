// Test runner of the start-up and wiring suite: the windows need a QApplication. The tests
// always run offscreen; CTest sets that, but the test discovery at build time runs the
// executable without CTest's environment and would abort without a display.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
