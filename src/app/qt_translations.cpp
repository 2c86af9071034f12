/*
 * Loads one catalogue for a fixed locale and hands the translator to the caller only once it is
 * both loaded and installed.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/app_log.h"

namespace orvex {

QTranslator* InstallQtJapanese(QCoreApplication& app) {
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // Dates in the file dialogs, and the catalogue's own choice below, follow this.
    QLocale::setDefault(japanese);

    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        qCInfo(lcApp) << "Qt's Japanese texts not found in" << folder
                      << "(package qt6-translations-l10n): Qt's dialogs stay in English";
        // Without this, `app` would keep the unused translator as its child until exit. The
        // default locale set above stays Japanese on this path too.
        delete translator;
        return nullptr;
    }
    return translator;
}

}  // namespace orvex
