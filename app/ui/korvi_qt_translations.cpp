#include "korvi_qt_translations.h"

#include <QCoreApplication>
#include <QDir>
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
            QCoreApplication::installTranslator(translator))
            return true;
    }
    delete translator;
    return false;
}

} // namespace korvi::ui
