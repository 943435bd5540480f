#pragma once

#include "app/pos/korvi_product_unit.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QList>

#include <memory>
#include <optional>

class KorviFormField;
class KorviUnitSelector;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design
namespace korvi::services {
class PharmacyManagementApi;
}

namespace korvi::ui {
class KorviDiscardGuard;
}

// The direct sale of one stock item from the management page: a search by
// name or barcode (typed or scanned) over the pharmacy's inventory, the
// first five results, the item's unit of sale, quantity, price, discount and
// the customer. Recording checks the whole numbers typed, the unit's
// minimum, the whole units in stock and the price before anything is sent,
// sends the discount up to the line's total, and accepts with the sale the
// client answered (also a sale it queued offline). One sale at a time: while
// it runs, the button, Escape and the close do nothing, so a double press
// never records a second sale.
class ManagementNewSaleDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int shownResults = 5;

    ManagementNewSaleDialog(std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                            QWidget *parent = nullptr);

    // A typed whole number: blanks around it allowed, digits only (an empty
    // text is 0); none for anything else ("12.5", "1,500", "-3").
    static std::optional<qint64> wholeNumber(const QString &text);
    // The units an item sells in, its own fallback unit when it lists none.
    static QList<KorviProductUnit> unitsOf(const QJsonObject &item);

    // --- state, for tests ----------------------------------------------------------
    const QList<QJsonObject> &results() const { return m_results; }
    const std::optional<QJsonObject> &selectedItem() const { return m_item; }
    const std::optional<KorviProductUnit> &selectedUnit() const { return m_unit; }
    const QList<KorviProductUnit> &units() const { return m_units; }
    // Whole units of the selected unit in the item's stock.
    qint64 availableUnits() const;
    // The sale the client answered; empty until then.
    const QJsonObject &sale() const { return m_sale; }
    bool isRecording() const { return m_recording; }
    bool isSearching() const { return m_searching > 0; }

    QLineEdit *searchEdit() const { return m_search; }
    QPushButton *searchButton() const { return m_searchButton; }
    QPushButton *scanButton() const { return m_scanButton; }
    QListWidget *resultList() const { return m_list; }
    KorviUnitSelector *unitSelector() const { return m_selector; }
    korvi::design::KorviLabel *minimumLine() const { return m_minimum; }
    KorviFormField *quantityField() const { return m_quantity; }
    KorviFormField *priceField() const { return m_price; }
    KorviFormField *discountField() const { return m_discount; }
    KorviFormField *customerNameField() const { return m_customerName; }
    KorviFormField *customerPhoneField() const { return m_customerPhone; }
    korvi::design::KorviBusyButton *recordButton() const { return m_record; }

    // --- operations --------------------------------------------------------------
    QCoro::Task<> search(QString query);
    QCoro::Task<> searchBarcode(QString code);
    QCoro::Task<> scan();
    void selectItem(const QJsonObject &item);
    void selectUnit(const KorviProductUnit &unit);
    QCoro::Task<> record();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QCoro::Task<> runSearch(QString query, QString barcode);
    void showResults();
    void showUnit();
    void launch(QCoro::Task<> task);

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    QList<QJsonObject> m_results;
    std::optional<QJsonObject> m_item;
    QList<KorviProductUnit> m_units;
    std::optional<KorviProductUnit> m_unit;
    QJsonObject m_sale;
    int m_searchSequence = 0;
    int m_searching = 0;
    bool m_recording = false;

    QLineEdit *m_search = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_scanButton = nullptr;
    QListWidget *m_list = nullptr;
    KorviUnitSelector *m_selector = nullptr;
    korvi::design::KorviLabel *m_minimum = nullptr;
    KorviFormField *m_quantity = nullptr;
    KorviFormField *m_price = nullptr;
    KorviFormField *m_discount = nullptr;
    KorviFormField *m_customerName = nullptr;
    KorviFormField *m_customerPhone = nullptr;
    korvi::design::KorviBusyButton *m_record = nullptr;
    // Escape, the close button and the window's close ask before typed input goes.
    korvi::ui::KorviDiscardGuard *m_discard = nullptr;
};
