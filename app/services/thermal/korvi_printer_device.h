#pragma once

#include "app/services/korvi_printer_descriptor.h"

// One discovered printer and whether its bridge reports it connected.
struct KorviPrinterDevice
{
    KorviPrinterDescriptor descriptor;
    bool connected = false;

    QString fingerprint() const { return descriptor.fingerprint(); }
};
