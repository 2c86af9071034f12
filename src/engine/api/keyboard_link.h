#pragma once
// What the keyboard window asks of the keying engine and hears back from it.
//
// The text sender and its queue live on the engine thread; the window only forwards the
// operator's commands and mirrors the queue from the engine's reports. Keeping these few calls
// behind this small interface lets the window's tests stand in for the engine and check exactly
// which commands the window gave, and feed it queue reports in any order they like.

#include <QObject>
#include <QString>
#include <QStringList>

namespace orvex {

class KeyboardLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // "送信": queue the input lines with the current spacing texts and install the sender.
    virtual void QueueText(const QStringList& memoLines, const QString& charSpaceText,
                           const QString& wordSpaceText) = 0;
    // "中止": empty the queue; the engine reports queueCleared.
    virtual void AbortSending() = 0;
    // The window was shown: the sender forgets the character in progress.
    virtual void ResetSender() = 0;
    // The operator ticked or unticked "和文".
    virtual void SetLangJp(bool ticked) = 0;

    // A logger's text (cwdaemon or rigctld): prepared and queued as "送信" queues, but it waits
    // while the paddle is keying and gives way to the paddle. It is keyed at the speed bar's
    // speed plus `speedSteps` times 2 wpm, from its first character on, whatever is keyed
    // before it. Each call is counted; senderIdle tells how many have been keyed to the end.
    virtual void QueueLoggerText(const QString& text, const QString& charSpaceText,
                                 const QString& wordSpaceText, int speedSteps) = 0;
    // A logger's abort: the key goes up on the next tick, mid-element, and the queue empties
    // (a tune ends too).
    virtual void AbortNow() = 0;
    // A logger's tune: the key down for `seconds` (0 to 10), once what is queued has been
    // keyed; a paddle contact or an abort ends it, 0 ends one in progress.
    virtual void Tune(int seconds) = 0;

signals:
    void queueAppended(const QString& text);  // text added at the end of the queue
    void queueDropped(int count);             // code units taken from the front
    void queueCleared();                      // the queue was emptied
    void langJpChanged(bool ticked);          // the sender ticked "和文"
    // The sender handed the tick back with its queue empty; the first `loggerTexts` logger
    // texts have all been keyed (or thrown away by an abort).
    void senderIdle(int loggerTexts);
};

}  // namespace orvex
