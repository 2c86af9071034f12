// Runner of the engine suite. The engine's signals reach the test thread as queued calls, and
// the in-test keying server is a QUdpSocket: both need an event loop object for the whole run.
#include <gtest/gtest.h>

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
// The same list as tests/support/qt_tsan.supp (see there why): a sanitized run of this suite
// needs no environment of its own.
extern "C" const char* __tsan_default_suppressions() {
    return "race:qobjectdefs.h\n"
           "race:QMetaObject::invokeMethodImpl\n"
           "race:QMetaObject::activate\n"
           "race:QCoreApplication::postEvent\n"
           "race:QMetaCallEvent::~QMetaCallEvent\n"
           "race:QMetaTypeForType\n"
           "race:QMetaType::create\n"
           "race:QMetaType::destroy\n"
           "race:QArrayData::allocate\n"
           "race:QArrayData::reallocateUnaligned\n"
           "race:^eventfd$\n"
           "race:QWaitCondition::~QWaitCondition\n"
           "race:libproxy.so\n";
}

// Qt and its main loop are not instrumented: what their own code allocates, copies and frees is
// outside what the sanitizer can judge, while our code's every access is still checked.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
