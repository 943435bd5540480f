#include "entry_arguments.h"

QByteArrayList collectEntryArguments(const QStringList &arguments)
{
    QByteArrayList result;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        result.append(arguments.at(i).toUtf8());
    return result;
}
