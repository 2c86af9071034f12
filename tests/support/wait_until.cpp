#include "support/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace orvex::test {

bool WaitUntil(const std::function<bool()>& done, int capMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > capMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Leaves the cores to the threads and processes being waited for: machines are shared.
        QThread::msleep(2);
    }
    return true;
}

void DrainEvents() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace orvex::test
