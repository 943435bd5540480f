#pragma once

#include "app/models/ordering_models.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QDialog;
class QWidget;
namespace korvi::services {
class PharmacyApi;
}

namespace korvi::ordering {

// A dialog the size of the opener's window, for pages opened on top of
// another (the warehouse picker, the barcode scanner).
void fillWindow(QDialog *dialog, QWidget *opener);

// The warehouses page as a picker over the opener: the chosen warehouse, or
// nothing when the picker was closed without a choice.
QCoro::Task<std::optional<models::WarehouseSummary>>
chooseWarehouse(QWidget *opener, std::shared_ptr<services::PharmacyApi> api);

} // namespace korvi::ordering
