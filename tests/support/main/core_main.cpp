// Test runner of every suite without windows. A QCoreApplication lives for the whole run so that
// queued signals, sockets, timers and child processes have an event loop object to use.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
