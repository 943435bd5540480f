/*
 * Turns the command line into a filled options object, or into a text when there is nothing to run
 * with. A single pass reads the arguments left to right, stores each accepted value and returns at
 * the first one it rejects; a repeated option overwrites the earlier value. Help comes back as the
 * same QString alternative as an error, so the type alone does not tell the two apart.
 */
#include "devserver/devserver_options.h"

namespace korvi::devserver {

QString DevServerOptions::usage()
{
    return QStringLiteral(
        "usage: korvi-devserver [--port N] [--database PATH|:memory:] [--demo] [--demo-password PW] "
        "[--demo-items N] [--lease-ttl SECONDS] [--test-control]\n"
        "  --port N           port on 127.0.0.1; 0 (default) picks a free one\n"
        "  --database PATH    SQLite file, or :memory: (default)\n"
        "  --demo             seed the demo pharmacies, accounts and inventory\n"
        "  --demo-password PW password of the demo accounts (default Korvi@2026)\n"
        "  --demo-items N     with --demo, fill the first pharmacy up to N items (at most 1000000)\n"
        "  --lease-ttl S      seconds an offline lease lasts (default 3600)\n"
        "  --test-control     enable /__test/ control routes, fault injection and test routes\n");
}

std::variant<DevServerOptions, QString> DevServerOptions::parse(const QStringList &arguments)
{
    DevServerOptions options;
    // Element 0 is the program's name, so reading starts at 1.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString inlineValue;
        bool hasInline = false;
        const qsizetype equals = name.indexOf(u'=');
        // Only the first equals sign splits: "--demo-password=a=b" gives the name
        // "--demo-password" and the value "a=b".
        if (name.startsWith(u"--") && equals > 0) {
            inlineValue = name.mid(equals + 1);
            name.truncate(equals);
            hasInline = true;
        }
        // Yields the inline value, or else takes the next argument and advances i, so that the
        // loop does not read that value again as an option.
        const auto value = [&](QString &out) -> bool {
            if (hasInline) {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            out = arguments[++i];
            return true;
        };

        if (name == u"--port") {
            QString text;
            bool ok = false;
            // ok stays false when the value is missing, so the one check below covers absent,
            // non-numeric and negative input.
            const uint port = value(text) ? text.toUInt(&ok) : 0;
            if (!ok || port > 65535)
                return QStringLiteral("--port needs a number from 0 to 65535");
            options.port = quint16(port);
        } else if (name == u"--database") {
            if (!value(options.database) || options.database.isEmpty())
                return QStringLiteral("--database needs a path or :memory:");
        } else if (name == u"--demo-password") {
            if (!value(options.demoPassword) || options.demoPassword.isEmpty())
                return QStringLiteral("--demo-password needs a non-empty password");
        } else if (name == u"--demo-items") {
            QString text;
            bool ok = false;
            const int items = value(text) ? text.toInt(&ok) : 0;
            if (!ok || items < 0 || items > 1000000)
                return QStringLiteral("--demo-items needs a number from 0 to 1000000");
            options.demoItems = items;
        } else if (name == u"--lease-ttl") {
            QString text;
            bool ok = false;
            const int seconds = value(text) ? text.toInt(&ok) : 0;
            if (!ok || seconds < 1 || seconds > 30 * 24 * 3600)
                return QStringLiteral("--lease-ttl needs a number of seconds from 1 to 2592000");
            options.leaseTtlSeconds = seconds;
        } else if (name == u"--demo" && !hasInline) {
            // A switch takes no value: "--demo=1" falls through to the unknown argument branch.
            options.demo = true;
        } else if (name == u"--test-control" && !hasInline) {
            options.testControl = true;
        } else if (name == u"--help" || name == u"-h") {
            return usage();
        } else {
            // Quotes arguments[i] because name has already lost any "=value" part.
            return QStringLiteral("unknown argument: ") + arguments[i] + u'\n' + usage();
        }
    }
    // Checked after the loop so that the two options may come in either order; a count of 0 passes
    // without --demo.
    if (options.demoItems > 0 && !options.demo)
        return QStringLiteral("--demo-items needs --demo");
    return options;
}

} // namespace korvi::devserver
