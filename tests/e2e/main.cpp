// Test runner of the whole-program suite. A QCoreApplication exists for the whole run so that
// tests can drive processes and sockets with an event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
