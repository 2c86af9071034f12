#include "engine/logger/logger_desk.h"

#include "domain/logger/cwdaemon_request.h"

namespace orvex {

int LoggerDesk::Queue(const QString& text, int speedSteps) { return Queue({{text, speedSteps}}); }

int LoggerDesk::Queue(const std::vector<std::pair<QString, int>>& pieces) {
    qsizetype size = 0;
    for (const auto& p : pieces) size += p.first.size();
    if (backlog_ + size > kMaxBacklog) return 0;
    for (const auto& [text, steps] : pieces) {
        const int number = ++asked_;
        sizes_[number] = text.size();
        backlog_ += text.size();
        emit textRequested(text, steps);
    }
    return asked_;
}

void LoggerDesk::WhenKeyed(int number, std::function<void(bool)> done) {
    if (number <= keyed_) {
        done(false);
        return;
    }
    waiters_.emplace(number, std::move(done));
}

void LoggerDesk::WhenIdle(std::function<void()> done) {
    WhenKeyed(asked_, [done = std::move(done)](bool) { done(); });
}

void LoggerDesk::Abort() {
    emit abortRequested();
    // The engine throws away every text asked for so far; it says so with its next idle
    // report, but the waiters learn it now.
    keyed_ = asked_;
    Settle(true);
}

void LoggerDesk::SetSpeed(int wpm) {
    position_ = SpeedPositionForWpm(wpm);
    emit speedRequested(wpm);
}

void LoggerDesk::SetTone(int hz) { emit toneRequested(hz); }

void LoggerDesk::Tune(int seconds) { emit tuneRequested(seconds); }

int LoggerDesk::Wpm() const { return WpmForSpeedPosition(position_); }

void LoggerDesk::SenderIdle(int loggerTexts) {
    if (loggerTexts <= keyed_) return;
    keyed_ = std::min(loggerTexts, asked_);
    Settle(false);
}

void LoggerDesk::Settle(bool aborted) {
    while (!sizes_.empty() && sizes_.begin()->first <= keyed_) {
        backlog_ -= sizes_.begin()->second;
        sizes_.erase(sizes_.begin());
    }
    while (!waiters_.empty() && waiters_.begin()->first <= keyed_) {
        auto done = std::move(waiters_.begin()->second);
        waiters_.erase(waiters_.begin());
        done(aborted);
    }
}

}  // namespace orvex
