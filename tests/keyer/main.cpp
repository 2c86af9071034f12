// Test runner of the keyer suite. A QCoreApplication exists for the whole run so that tests of
// Qt objects (sockets, timers, queued signals) can use an event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
