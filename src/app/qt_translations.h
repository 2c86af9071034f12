#pragma once
// Qt's own texts in Japanese.
//
// Orvex's windows are Japanese whatever the desktop's language, so the parts Qt draws for them
// (the open and save dialogs, the overwrite question, message box buttons, the editors' context
// menus) must be Japanese too, or an operator meets "Look in:" and "Yes/No" in the middle of a
// Japanese program. The language is decided here once, for the whole run: Japanese.

class QCoreApplication;
class QTranslator;

namespace orvex {

// Installs Qt's Japanese catalogue (qtbase_ja, from Qt's translations folder; Debian package
// qt6-translations-l10n) on `app` and makes Japanese the default locale. Returns the installed
// translator, owned by `app`, or null when the catalogue is not there (one line on the log
// says so; Qt's texts then stay English). Call once, before the first window is made.
QTranslator* InstallQtJapanese(QCoreApplication& app);

}  // namespace orvex
