#include "korvi_qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace korvi::ui {

QStringList qtTranslationFolders()
{
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
}

bool installQtArabicTranslations(QCoreApplication &application)
{
    // Owned by the application: it is consulted for as long as Qt's
    // dialogs can open.
    auto *translator = new QTranslator(&application);
    for (const QString &folder : qtTranslationFolders()) {
        if (translator->load(QLocale(QLocale::Arabic, QLocale::Iraq), QStringLiteral("qtbase"),
                             QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            // The windows that exist are told of the new language by posted
            // events: delivered now, before anything opens a dialog over
            // them. Delivered later, they would rename a dialog's standard
            // buttons (an unlock prompt asked at start-up) back to Qt's own
            // words over the ones the dialog set.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
            return true;
        }
    }
    delete translator;
    return false;
}

} // namespace korvi::ui
