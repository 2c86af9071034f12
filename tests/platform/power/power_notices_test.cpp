// logind's PrepareForSleep as the two notices the program acts on.

#include "platform/power/power_notices.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvex {
namespace {

TEST(PowerNotices, PrepareForSleepTrueIsSuspendFalseIsResume) {
    PowerNotices notices;
    std::vector<const char*> seen;
    QObject::connect(&notices, &PowerNotices::suspend, [&] { seen.push_back("suspend"); });
    QObject::connect(&notices, &PowerNotices::resume, [&] { seen.push_back("resume"); });
    notices.PrepareForSleep(true);
    notices.PrepareForSleep(false);
    // The signal is looked up by its D-Bus signature: the slot must be callable by name.
    ASSERT_TRUE(QMetaObject::invokeMethod(&notices, "PrepareForSleep", Q_ARG(bool, true)));
    EXPECT_EQ(seen, (std::vector<const char*>{"suspend", "resume", "suspend"}));
}

}  // namespace
}  // namespace orvex
