/*
 * Picks the argument source by platform at compile time and copies its strings in order into byte
 * arrays; empty entries are kept, so later arguments hold their positions.
 */
#include "entry_arguments.h"

#include "host/win32_host.h"

QByteArrayList collectEntryArguments([[maybe_unused]] int argc, [[maybe_unused]] const char *const *argv)
{
#ifdef Q_OS_WIN
    const std::vector<std::string> arguments = korvi::host::collectEntryArguments();
#else
    const std::vector<std::string> arguments = korvi::host::entryArgumentsFromArgv(argc, argv);
#endif
    QByteArrayList result;
    result.reserve(qsizetype(arguments.size()));
    for (const std::string &argument : arguments)
        result.append(QByteArray::fromStdString(argument));
    return result;
}
