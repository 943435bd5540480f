/*
 * Keeps a key-to-value map in memory and mirrors it to one JSON file. Every read, write and remove
 * first goes through load(), which reads the file once and then relies on the map. Changes are
 * made on a copy, written out whole by save(), and only then adopted as the new map.
 */
#include "file_secure_store.h"

#include "owner_only_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace korvi::platform {

FileSecureStore::FileSecureStore(QString filePath)
    : m_filePath(std::move(filePath))
{}

bool FileSecureStore::load()
{
    if (m_loaded)
        return true;
    QFile file(m_filePath);
    // No file yet is an empty store, not an error.
    if (!file.exists()) {
        m_loaded = true;
        return true;
    }
    // m_loaded stays false here, so the next call tries the file again.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file that others may read is tightened before use.
    OwnerOnlyFiles::tightenFile(m_filePath);
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Values that are not strings are skipped, and the next save leaves them out.
        if (it.value().isString())
            m_values.insert(it.key(), it.value().toString());
    }
    m_loaded = true;
    return true;
}

bool FileSecureStore::save(const QHash<QString, QString> &values)
{
    if (!OwnerOnlyFiles::ensureFolder(QFileInfo(m_filePath).absolutePath()))
        return false;
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), it.value());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file gets the final permissions before any secret is written.
    if (!file.setPermissions(OwnerOnlyFiles::fileMode)) {
        file.cancelWriting();
        return false;
    }
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then
    // returns false and leaves the old file in place.
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return file.commit();
}

std::optional<QString> FileSecureStore::read(const QString &key)
{
    if (!load())
        return std::nullopt;
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

bool FileSecureStore::write(const QString &key, const QString &value)
{
    if (!load())
        return false;
    // m_values must not change before the save succeeds, or read() would return a value that is
    // not on disk.
    QHash<QString, QString> next = m_values;
    next.insert(key, value);
    if (!save(next))
        return false;
    m_values = std::move(next);
    return true;
}

bool FileSecureStore::remove(const QString &key)
{
    if (!load())
        return false;
    // A missing key already counts as removed, so the file is not rewritten.
    if (!m_values.contains(key))
        return true;
    QHash<QString, QString> next = m_values;
    next.remove(key);
    if (!save(next))
        return false;
    m_values = std::move(next);
    return true;
}

} // namespace korvi::platform
