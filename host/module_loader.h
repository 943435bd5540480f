#pragma once

#include <QByteArrayList>
#include <QLibrary>
#include <QString>

class QWidget;

// Loads the application module from data/ beside the executable and runs
// its entry with the host's window and arguments.
class ModuleLoader final
{
public:
    explicit ModuleLoader(QString modulePath);

    static QString defaultModulePath();

    // Returns the entry's result, or 1 when the module or its entry cannot
    // be loaded; errorString() then says why.
    int run(QWidget *window, const QByteArrayList &arguments);
    QString errorString() const { return m_error; }

private:
    QLibrary m_library;
    QString m_error;
};
