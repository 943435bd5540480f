#pragma once

#include "secure_store.h"

#include <QHash>
#include <QString>

namespace korvi::platform {

// Secrets in one JSON file readable by the user alone (file 0600, folder
// 0700). Used on Linux when no Secret Service answers, for example in a
// container without a desktop session. Every write replaces the file
// atomically, so a crash never leaves half a file behind.
class FileSecureStore final : public SecureStore
{
public:
    explicit FileSecureStore(QString filePath);

    std::optional<QString> read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;
    QString backendName() const override { return QStringLiteral("file"); }

    QString filePath() const { return m_filePath; }

private:
    bool load();
    bool save(const QHash<QString, QString> &values);

    QString m_filePath;
    QHash<QString, QString> m_values;
    bool m_loaded = false;
};

} // namespace korvi::platform
