#pragma once
// A stand-in for the engine behind the keyboard window: records every command, and answers
// "中止" the way the engine does, by reporting the queue emptied.

#include <QString>
#include <QStringList>
#include <vector>

#include "engine/api/keyboard_link.h"

namespace orvex::test {

class FakeKeyboardLink : public KeyboardLink {
    Q_OBJECT
public:
    struct Queued {
        QStringList lines;
        QString charSpace;
        QString wordSpace;
    };

    void QueueText(const QStringList& memoLines, const QString& charSpaceText,
                   const QString& wordSpaceText) override {
        queued.push_back({memoLines, charSpaceText, wordSpaceText});
    }
    void AbortSending() override {
        ++aborts;
        emit queueCleared();
    }
    void ResetSender() override { ++resets; }
    void SetLangJp(bool ticked) override { langJp.push_back(ticked); }
    void QueueLoggerText(const QString& text, const QString& charSpaceText,
                         const QString& wordSpaceText, int /*speedSteps*/) override {
        queued.push_back({QStringList{text}, charSpaceText, wordSpaceText});
    }
    void Tune(int /*seconds*/) override {}
    void AbortNow() override {
        ++aborts;
        emit queueCleared();
    }

    std::vector<Queued> queued;
    int aborts = 0;
    int resets = 0;
    std::vector<bool> langJp;
};

}  // namespace orvex::test
