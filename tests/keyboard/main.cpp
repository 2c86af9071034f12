// Test entry point of the keyboard suite: the cores need Qt's Unicode data only, but a
// QCoreApplication keeps them in the same setting as in the program.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
