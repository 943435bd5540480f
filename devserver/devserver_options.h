#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace korvi::devserver {

// The command line of korvi-devserver.
struct DevServerOptions
{
    quint16 port = 0;
    QString database = QStringLiteral(":memory:");
    bool demo = false;
    QString demoPassword = QStringLiteral("Korvi@2026");
    bool testControl = false;
    // How long an offline lease from the sync bootstrap lasts.
    int leaseTtlSeconds = 3600;
    // With --demo: the first pharmacy holds at least this many items.
    int demoItems = 0;

    // The options, or the text to print on stderr when the line is wrong.
    static std::variant<DevServerOptions, QString> parse(const QStringList &arguments);
    static QString usage();
};

} // namespace korvi::devserver
