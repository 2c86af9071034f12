#pragma once
// Connects the window link to the real engine: queued calls out, the engine's queued
// signals in. Only the application wires windows to the engine, so the adapter lives here.

#include "engine/api/keyboard_link.h"

namespace orvex {

class Engine;

class EngineKeyboardLink final : public KeyboardLink {
    Q_OBJECT
public:
    explicit EngineKeyboardLink(Engine& engine, QObject* parent = nullptr);

    void QueueText(const QStringList& memoLines, const QString& charSpaceText,
                   const QString& wordSpaceText) override;
    void AbortSending() override;
    void ResetSender() override;
    void SetLangJp(bool ticked) override;

private:
    Engine& engine_;
};

}  // namespace orvex
