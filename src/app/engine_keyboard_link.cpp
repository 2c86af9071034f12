/*
 * Passes the keyboard window's calls straight to the engine and re-emits the engine's queue and
 * language signals as its own. It keeps no state beyond the engine reference, so the engine must
 * outlive it.
 */
#include "app/engine_keyboard_link.h"

#include "engine/engine.h"

namespace orvex {

EngineKeyboardLink::EngineKeyboardLink(Engine& engine, QObject* parent)
    : KeyboardLink(parent), engine_(engine) {
    // Signal joined to signal: with Qt's default connection type, an emission from another thread
    // is queued to the thread this link lives in.
    connect(&engine_, &Engine::queueAppended, this, &KeyboardLink::queueAppended);
    connect(&engine_, &Engine::queueDropped, this, &KeyboardLink::queueDropped);
    connect(&engine_, &Engine::queueCleared, this, &KeyboardLink::queueCleared);
    connect(&engine_, &Engine::langJpChanged, this, &KeyboardLink::langJpChanged);
}

void EngineKeyboardLink::QueueText(const QStringList& memoLines, const QString& charSpaceText,
                                   const QString& wordSpaceText) {
    engine_.QueueText(memoLines, charSpaceText, wordSpaceText);
}

void EngineKeyboardLink::AbortSending() { engine_.AbortSending(); }
void EngineKeyboardLink::ResetSender() { engine_.ResetSender(); }
void EngineKeyboardLink::SetLangJp(bool ticked) { engine_.SetLangJp(ticked); }

}  // namespace orvex
