#pragma once
// What the loggers' listeners share: the way to the text sender, the speed, and who waits for
// which text to be keyed.
//
// Lives on the loggers' thread with the listeners, which call it directly. What it asks of the
// rest of Orvex goes out as signals (queued to the windows' thread, in the order asked, so a
// speed set before a text is in force when that text is queued); what it learns comes back
// through SenderIdle and SetSpeedPosition, queued to it. Texts are numbered as they are asked
// for; the engine counts the same texts in the same order, so "the first n texts are keyed"
// tells each waiter whether its own text is done.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace orvex {

class LoggerDesk : public QObject {
    Q_OBJECT
public:
    // Logger text not yet keyed beyond this many characters is refused: a flood of requests
    // cannot grow the queue without end, and what is queued stays queued.
    static constexpr qsizetype kMaxBacklog = 65536;

    using QObject::QObject;

    // Queues `text` at `speedSteps` 2-wpm steps from the speed bar's speed: its number (from
    // 1), or 0 when the backlog is full.
    int Queue(const QString& text, int speedSteps = 0);
    // Queues the pieces of one message, all or none: the number of the last, or 0.
    int Queue(const std::vector<std::pair<QString, int>>& pieces);
    // `done(false)` once text `number` has been keyed; `done(true)` when an abort threw it away.
    void WhenKeyed(int number, std::function<void(bool aborted)> done);
    // `done` once everything asked for so far has been keyed (or aborted).
    void WhenIdle(std::function<void()> done);
    void Abort();
    void SetSpeed(int wpm);
    // The sidetone's pitch for this run (0: silent); kOperatorsTone: the main window's again.
    static constexpr int kOperatorsTone = -1;
    void SetTone(int hz);
    void Tune(int seconds);
    // True while a logger's text is queued or being keyed: a logger's PTT.
    bool Busy() const { return keyed_ < asked_; }
    int Wpm() const;

    // From the rest of Orvex.
    void SenderIdle(int loggerTexts);
    void SetSpeedPosition(int position) { position_ = position; }

signals:
    void textRequested(const QString& text, int speedSteps);
    void abortRequested();
    void speedRequested(int wpm);
    void toneRequested(int hz);
    void tuneRequested(int seconds);

private:
    void Settle(bool aborted);

    int asked_ = 0;  // texts numbered so far
    int keyed_ = 0;  // texts known keyed (or aborted)
    int position_ = 50;
    std::map<int, qsizetype> sizes_;  // texts not yet keyed, by number
    qsizetype backlog_ = 0;
    std::multimap<int, std::function<void(bool)>> waiters_;
};

}  // namespace orvex
