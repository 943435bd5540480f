#pragma once

#include <QString>

namespace korvi::platform {

// The standard folders the application writes to.
class StandardFolders
{
public:
    virtual ~StandardFolders() = default;

    // Per-user application data (the offline database, the file secure store).
    virtual QString applicationSupport() const = 0;
    // Per-user configuration (the preferences file).
    virtual QString configuration() const = 0;
    // Empty when the system has none; exports then go to documents().
    virtual QString downloads() const = 0;
    // The system's folder (SystemStandardFolders makes it when missing, and
    // gives the home folder when it cannot).
    virtual QString documents() const = 0;
    virtual QString temporary() const = 0;
};

// The folders the desktop names, through QStandardPaths.
class SystemStandardFolders final : public StandardFolders
{
public:
    QString applicationSupport() const override;
    QString configuration() const override;
    QString downloads() const override;
    QString documents() const override;
    QString temporary() const override;
};

// Every folder under one root; for tests and for running several isolated
// instances side by side.
class RootedStandardFolders final : public StandardFolders
{
public:
    explicit RootedStandardFolders(QString root)
        : m_root(std::move(root))
    {}

    QString applicationSupport() const override { return m_root + QStringLiteral("/support"); }
    QString configuration() const override { return m_root + QStringLiteral("/config"); }
    QString downloads() const override { return m_root + QStringLiteral("/Downloads"); }
    QString documents() const override { return m_root + QStringLiteral("/Documents"); }
    QString temporary() const override { return m_root + QStringLiteral("/tmp"); }

private:
    QString m_root;
};

} // namespace korvi::platform
