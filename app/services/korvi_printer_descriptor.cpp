/*
 * Describes one printer by name, transport and optional identifiers, and converts it to and from
 * the map kept in the print settings. Reading replaces a missing name or unknown transport with a
 * default, so it yields a usable value from partial data.
 */
#include "korvi_printer_descriptor.h"

#include "app/models/json_readers.h"

#include <QStringList>

namespace {

// Keeps absent and blank apart: absent becomes null, while a text of spaces becomes an empty
// string.
QJsonValue trimmedOrNull(const std::optional<QString> &text)
{
    if (!text)
        return QJsonValue(QJsonValue::Null);
    return text->trimmed();
}

} // namespace

QString KorviPrinterDescriptor::defaultName()
{
    return QStringLiteral("طابعة حرارية");
}

KorviPrinterDescriptor::KorviPrinterDescriptor(QString name, KorviPrinterTransport transport,
                                               std::optional<QString> address,
                                               std::optional<QString> vendorId,
                                               std::optional<QString> productId)
    : m_name(std::move(name))
    , m_transport(transport)
    , m_address(std::move(address))
    , m_vendorId(std::move(vendorId))
    , m_productId(std::move(productId))
{}

QString KorviPrinterDescriptor::fingerprint() const
{
    // Each part has a fixed place, and an absent part counts the same as a blank one. Printer "XP"
    // with no address or ids gives its transport, four bars and "xp"; lowercasing makes "XP" and
    // "xp" equal.
    const QStringList parts{jsonName(m_transport), m_address.value_or(QString()).trimmed(),
                            m_vendorId.value_or(QString()).trimmed(),
                            m_productId.value_or(QString()).trimmed(), m_name.trimmed()};
    return parts.join(u'|').toLower();
}

QJsonObject KorviPrinterDescriptor::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), m_name.trimmed()},
                       {QStringLiteral("transport"), jsonName(m_transport)},
                       {QStringLiteral("address"), trimmedOrNull(m_address)},
                       {QStringLiteral("vendor_id"), trimmedOrNull(m_vendorId)},
                       {QStringLiteral("product_id"), trimmedOrNull(m_productId)}};
}

KorviPrinterDescriptor KorviPrinterDescriptor::fromJson(const QJsonObject &json)
{
    using korvi::json::optionalString;
    const std::optional<QString> name = optionalString(json.value(QStringLiteral("name")));
    // Only the exact text "usb" gives USB. Anything else, absent included, reads as Bluetooth, for
    // which systemQueueOf returns no queue.
    const KorviPrinterTransport transport =
        korvi::json::recordText(json.value(QStringLiteral("transport"))) == u"usb"
            ? KorviPrinterTransport::usb
            : KorviPrinterTransport::ble;
    return KorviPrinterDescriptor(name.value_or(defaultName()), transport,
                                  optionalString(json.value(QStringLiteral("address"))),
                                  optionalString(json.value(QStringLiteral("vendor_id"))),
                                  optionalString(json.value(QStringLiteral("product_id"))));
}
