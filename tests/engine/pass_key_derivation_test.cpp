// The pass key made away from the engine thread: the key handed back is the one the phrase and
// salt give, with the phrase and salt it was made from, on the object's own thread; one
// derivation runs at a time; a derivation that fails says so; and an object destroyed while one
// runs waits for it and hears nothing afterwards.

#include "engine/pass_key_derivation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_until.h"

namespace orvex {
namespace {

using test::WaitUntil;

struct Result {
    std::string phrase;
    PassKeyDerivation::Salt salt;
    link::LinkKey key;
    bool ok;
    QThread* thread;
};

PassKeyDerivation::Salt SaltOf(std::uint8_t first) {
    PassKeyDerivation::Salt s{};
    for (std::size_t i = 0; i < sizeof s.bytes; ++i)
        s.bytes[i] = static_cast<std::uint8_t>(first + i);
    return s;
}

bool SameKey(const link::LinkKey& a, const link::LinkKey& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// Derivations the test holds until it lets them go.
std::atomic<bool> gOpen{false};
bool HeldDerive(const std::string& phrase, const std::uint8_t (&salt)[link::kSaltSize],
                link::LinkKey& out) {
    while (!gOpen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return link::DerivePassKey(phrase, salt, out);
}
bool FailingDerive(const std::string&, const std::uint8_t (&)[link::kSaltSize], link::LinkKey&) {
    return false;
}

class Derivation : public ::testing::Test {
protected:
    std::unique_ptr<PassKeyDerivation> Make(PassKeyDerivation::Derive derive) {
        return std::make_unique<PassKeyDerivation>(
            [this](const std::string& phrase, const PassKeyDerivation::Salt& salt,
                   const link::LinkKey& key, bool ok) {
                results.push_back({phrase, salt, key, ok, QThread::currentThread()});
            },
            nullptr, derive);
    }
    std::vector<Result> results;
};

TEST_F(Derivation, HandsBackTheKeyOfItsPhraseAndSaltOnItsOwnThread) {
    const auto d = Make(&link::DerivePassKey);
    const PassKeyDerivation::Salt salt = SaltOf(3);
    ASSERT_TRUE(d->Start("correct horse", salt));
    ASSERT_TRUE(WaitUntil([&] { return !results.empty(); }));
    ASSERT_EQ(results.size(), 1u);
    const Result& r = results[0];
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(r.phrase, "correct horse");
    EXPECT_EQ(std::memcmp(r.salt.bytes, salt.bytes, sizeof salt.bytes), 0);
    link::LinkKey expected;
    ASSERT_TRUE(link::DerivePassKey("correct horse", salt.bytes, expected));
    EXPECT_TRUE(SameKey(r.key, expected));
    EXPECT_FALSE(d->Running());

    // Another salt, another key: the salt handed in is the one used.
    ASSERT_TRUE(d->Start("correct horse", SaltOf(4)));
    ASSERT_TRUE(WaitUntil([&] { return results.size() == 2; }));
    EXPECT_FALSE(SameKey(results[1].key, expected));
}

TEST_F(Derivation, OneAtATime) {
    gOpen = false;
    const auto d = Make(&HeldDerive);
    ASSERT_TRUE(d->Start("first", SaltOf(1)));
    EXPECT_TRUE(d->Running());
    EXPECT_FALSE(d->Start("second", SaltOf(2))) << "asked again while one runs";
    gOpen = true;
    ASSERT_TRUE(WaitUntil([&] { return !results.empty(); }));
    test::DrainEvents();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].phrase, "first");
    // Done: the next one may start.
    EXPECT_FALSE(d->Running());
    EXPECT_TRUE(d->Start("second", SaltOf(2)));
    ASSERT_TRUE(WaitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1].phrase, "second");
}

TEST_F(Derivation, AFailureIsHandedBackAsNotOk) {
    const auto d = Make(&FailingDerive);
    ASSERT_TRUE(d->Start("phrase", SaltOf(9)));
    ASSERT_TRUE(WaitUntil([&] { return !results.empty(); }));
    EXPECT_FALSE(results[0].ok);
    EXPECT_EQ(results[0].phrase, "phrase");
    EXPECT_FALSE(d->Running());
}

TEST_F(Derivation, DestroyedWhileRunningItWaitsAndHearsNothingAfter) {
    gOpen = false;
    auto d = Make(&HeldDerive);
    ASSERT_TRUE(d->Start("phrase", SaltOf(5)));
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gOpen = true;
    });
    d.reset();  // joins the derivation, whose result is posted to an object that is going
    opener.join();
    test::DrainEvents();
    EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace orvex
