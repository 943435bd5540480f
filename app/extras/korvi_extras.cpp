/*
 * Loads the extras library on first use and hands out its table of functions. `loadModule` opens
 * the library, resolves the entry symbol and asks for the table of this version, while `extras`
 * caches the outcome and turns a null table into an exception.
 */
#include "korvi_extras.h"

#include <QCoreApplication>
#include <QLibrary>

#include <cstdio>
#include <stdexcept>

namespace korvi::extras {

namespace {

// Null with the reason in `error` when the module cannot be used.
const Extras *loadModule(QString &error)
{
    static QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/data/extras.so"));
    if (!library.load()) {
        error = library.errorString();
        return nullptr;
    }
    const auto entry = reinterpret_cast<KorviExtrasEntry>(library.resolve(kKorviExtrasEntrySymbol));
    if (entry == nullptr) {
        error = library.errorString();
        return nullptr;
    }
    const Extras *table = entry(kExtrasVersion);
    if (table == nullptr)
        error = QStringLiteral("%1 is from another build").arg(library.fileName());
    return table;
}

} // namespace

const Extras &extras()
{
    // Initialised once, even with concurrent callers. A failure is cached too: the reason is
    // printed once, and later calls throw without trying again.
    static const Extras *const table = [] {
        QString error;
        const Extras *loaded = loadModule(error);
        if (loaded == nullptr)
            std::fprintf(stderr, "korvi: cannot load the extras module: %s\n", qPrintable(error));
        return loaded;
    }();
    if (table == nullptr)
        throw std::runtime_error("جزء من البرنامج مفقود أو تالف (extras.so)؛ أعد تثبيت البرنامج.");
    return *table;
}

} // namespace korvi::extras
