/*
 * Loads the library, resolves its entry symbol and calls it; a failure at any of these steps gives
 * a non-zero result and a stored message.
 */
#include "module_loader.h"

#include "app/app_main.h"

#include <QCoreApplication>
#include <vector>

ModuleLoader::ModuleLoader(QString modulePath)
    : m_library(std::move(modulePath))
{
}

QString ModuleLoader::defaultModulePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/app.so");
}

int ModuleLoader::run(QWidget *window, const QByteArrayList &arguments)
{
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return 1;
    }
    auto entry = reinterpret_cast<KorviAppEntry>(m_library.resolve(kKorviAppEntrySymbol));
    if (entry == nullptr) {
        m_error = m_library.errorString();
        return 1;
    }
    // These pointers borrow the buffers of the arguments list and are valid only while it lives
    // unchanged. No null pointer ends the array, so the entry has to go by the count.
    std::vector<const char *> argv;
    argv.reserve(arguments.size());
    for (const QByteArray &argument : arguments)
        argv.push_back(argument.constData());
    const int result = entry(window, int(argv.size()), argv.data());
    if (result != 0)
        m_error = QStringLiteral("the application module's entry returned %1").arg(result);
    return result;
}
