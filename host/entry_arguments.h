#pragma once

#include <QByteArrayList>
#include <QStringList>

// The process's command-line arguments after the program name, as UTF-8.
QByteArrayList collectEntryArguments(const QStringList &arguments);
