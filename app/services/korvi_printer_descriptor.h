#pragma once

#include "app/services/korvi_print_enums.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One direct (thermal) printer as discovered, connected or stored as the
// default. Its fingerprint identifies it across all three.
class KorviPrinterDescriptor final
{
public:
    // The name of a printer the bridge reports without one.
    static QString defaultName();

    KorviPrinterDescriptor(QString name, KorviPrinterTransport transport,
                           std::optional<QString> address = std::nullopt,
                           std::optional<QString> vendorId = std::nullopt,
                           std::optional<QString> productId = std::nullopt);

    const QString &name() const { return m_name; }
    KorviPrinterTransport transport() const { return m_transport; }
    const std::optional<QString> &address() const { return m_address; }
    const std::optional<QString> &vendorId() const { return m_vendorId; }
    const std::optional<QString> &productId() const { return m_productId; }

    // Lower case: transport, address, vendor id, product id and name,
    // trimmed (none as empty), joined with "|". Equal fingerprints name the
    // same printer.
    QString fingerprint() const;

    // "name" trimmed; "address", "vendor_id", "product_id" trimmed or null.
    QJsonObject toJson() const;
    // Lenient: a blank name reads defaultName(), a transport other than
    // exactly "usb" reads ble, blank identifiers read none.
    static KorviPrinterDescriptor fromJson(const QJsonObject &json);

    friend bool operator==(const KorviPrinterDescriptor &, const KorviPrinterDescriptor &) = default;

private:
    QString m_name;
    KorviPrinterTransport m_transport;
    std::optional<QString> m_address;
    std::optional<QString> m_vendorId;
    std::optional<QString> m_productId;
};
