// Runner of the engine suite. The engine's signals reach the test thread as queued calls, and
// the in-test keying server is a QUdpSocket: both need an event loop object for the whole run.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
