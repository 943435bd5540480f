#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace korvi::services {

// Whether the backend has verified a pharmacy's location, with the recorded
// coordinates. Immutable; `fromOfflineCache` marks an answer taken from the
// device's cache instead of the server.
class OrganizationLocationStatus final
{
public:
    struct Fields
    {
        QString type;
        qint64 id = 0;
        QString nameAr;
        bool locationVerified = false;
        std::optional<double> latitude;
        std::optional<double> longitude;
        std::optional<double> locationAccuracyMeters;
        std::optional<QDateTime> locationCapturedAt;
        std::optional<QDateTime> locationVerifiedAt;
        bool fromOfflineCache = false;
    };

    explicit OrganizationLocationStatus(Fields fields);

    // Reads the answer's "organization" object (absent reads as empty).
    // Throws korvi::json::FormatError when it is present but not an object.
    static OrganizationLocationStatus fromJson(const QJsonObject &answer);
    // {"organization": {...}} with every key, times in UTC or null.
    QJsonObject toCacheJson() const;
    OrganizationLocationStatus asOfflineCache() const;

    const QString &type() const { return m_fields.type; }
    qint64 id() const { return m_fields.id; }
    const QString &nameAr() const { return m_fields.nameAr; }
    bool locationVerified() const { return m_fields.locationVerified; }
    std::optional<double> latitude() const { return m_fields.latitude; }
    std::optional<double> longitude() const { return m_fields.longitude; }
    std::optional<double> locationAccuracyMeters() const { return m_fields.locationAccuracyMeters; }
    const std::optional<QDateTime> &locationCapturedAt() const { return m_fields.locationCapturedAt; }
    const std::optional<QDateTime> &locationVerifiedAt() const { return m_fields.locationVerifiedAt; }
    bool fromOfflineCache() const { return m_fields.fromOfflineCache; }

private:
    Fields m_fields;
};

} // namespace korvi::services
