/*
 * Converts a location answer between JSON and an immutable value. fromJson() reads loosely through
 * the helpers, so a missing field becomes empty, zero, false or none, while an "organization" of
 * the wrong type throws. toCacheJson() writes the shape fromJson() reads, which lets a stored
 * status go back through the same reader. asOfflineCache() then marks the copy, since the mark
 * itself is not stored.
 */
#include "app/services/organization_location_status.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"

#include <cmath>

namespace korvi::services {

namespace {

// An absent key and a null one count alike. toCacheJson() writes null for a value that is none, so
// both have to read back the same way.
bool isMissing(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

QString textOrEmpty(const QJsonValue &value)
{
    return isMissing(value) ? QString() : json::text(value);
}

// A number as it is, else its text read as a real number.
std::optional<double> realOf(const QJsonValue &value)
{
    if (isMissing(value)) {
        return std::nullopt;
    }
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else {
        bool ok = false;
        number = json::text(value).trimmed().toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    // "nan" and "inf" parse as texts but are no coordinates.
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

std::optional<QDateTime> timeOf(const QJsonValue &value)
{
    if (isMissing(value)) {
        return std::nullopt;
    }
    return korvi::time::parseIso8601(json::text(value));
}

QJsonValue realOrNull(std::optional<double> value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A time of 12:00 at offset +03:00 is written as 09:00:00.000Z, the same instant.
QJsonValue timeOrNull(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(time->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

} // namespace

OrganizationLocationStatus::OrganizationLocationStatus(Fields fields)
    : m_fields(std::move(fields))
{}

OrganizationLocationStatus OrganizationLocationStatus::fromJson(const QJsonObject &answer)
{
    const QJsonValue organizationValue = answer.value(QStringLiteral("organization"));
    // An explicit null is neither undefined nor an object, so it throws too. An absent key goes on
    // with an empty object and gives id 0 and locationVerified false.
    if (!organizationValue.isUndefined() && !organizationValue.isObject()) {
        throw json::FormatError("\"organization\" is not an object");
    }
    const QJsonObject organization = organizationValue.toObject();
    Fields fields;
    fields.type = textOrEmpty(organization.value(QStringLiteral("type")));
    // Qt's reader cannot tell 12 from 12.0, so the number 12.0 reads as 12;
    // the text "12.0" does not parse and reads as 0.
    fields.id = json::parseInteger(organization.value(QStringLiteral("id"))).value_or(0);
    fields.nameAr = textOrEmpty(organization.value(QStringLiteral("name_ar")));
    // Holds for the JSON boolean true alone: the text "true" and the number 1 read as not
    // verified.
    fields.locationVerified = organization.value(QStringLiteral("location_verified")) == QJsonValue(true);
    fields.latitude = realOf(organization.value(QStringLiteral("latitude")));
    fields.longitude = realOf(organization.value(QStringLiteral("longitude")));
    fields.locationAccuracyMeters = realOf(organization.value(QStringLiteral("location_accuracy_meters")));
    fields.locationCapturedAt = timeOf(organization.value(QStringLiteral("location_captured_at")));
    fields.locationVerifiedAt = timeOf(organization.value(QStringLiteral("location_verified_at")));
    return OrganizationLocationStatus(std::move(fields));
}

// The key names must match those in fromJson(), or a value would read back as missing.
// fromOfflineCache is left out, since it tells where a copy came from and not what the server
// said.
QJsonObject OrganizationLocationStatus::toCacheJson() const
{
    return QJsonObject{
        {QStringLiteral("organization"),
         QJsonObject{
             {QStringLiteral("type"), m_fields.type},
             {QStringLiteral("id"), m_fields.id},
             {QStringLiteral("name_ar"), m_fields.nameAr},
             {QStringLiteral("location_verified"), m_fields.locationVerified},
             {QStringLiteral("latitude"), realOrNull(m_fields.latitude)},
             {QStringLiteral("longitude"), realOrNull(m_fields.longitude)},
             {QStringLiteral("location_accuracy_meters"), realOrNull(m_fields.locationAccuracyMeters)},
             {QStringLiteral("location_captured_at"), timeOrNull(m_fields.locationCapturedAt)},
             {QStringLiteral("location_verified_at"), timeOrNull(m_fields.locationVerifiedAt)},
         }}};
}

OrganizationLocationStatus OrganizationLocationStatus::asOfflineCache() const
{
    // Works on a copy, so the status it is called on keeps its own mark.
    Fields fields = m_fields;
    fields.fromOfflineCache = true;
    return OrganizationLocationStatus(std::move(fields));
}

} // namespace korvi::services
