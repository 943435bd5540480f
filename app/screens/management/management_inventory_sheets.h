#pragma once

#include "app/services/pharmacy_management_api.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class InventoryFormField;
class QBoxLayout;
class QComboBox;
class QPushButton;
class QScrollArea;
class QShowEvent;
class QVBoxLayout;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design
namespace korvi::services {
class PharmacyManagementApi;
}

// The stock sheets of the management page's inventory tab. Unlike the
// inventory workspace's dialogs, each sheet sends its own request and stays
// open with the typed values when it fails; it closes (Accepted) only after
// the server, or the offline queue, took the change.

// The checks of the sheets' whole-number fields: the trimmed text must be a
// whole number ("12.5", "1,500" and blanks are refused). Each gives the
// number, or none after putting the field's message under it.
std::optional<qint64> managementNonNegativeValue(InventoryFormField *field);
// A signed change: any whole number but 0.
std::optional<qint64> managementNonZeroValue(InventoryFormField *field);

// An item's stock as the server sends it; "0" when missing.
QString managementQuantityText(const QJsonObject &item);

// A sheet with a form and one save button. The button is busy while the
// save runs, so a second press never sends (or, offline, queues) the change
// twice. A failure is shown as the client's own sentence, else the sheet's
// fixed sentence: in a snack bar over the sheet, or in red inside it.
class ManagementSheet : public QDialog
{
    Q_OBJECT

public:
    enum class Report {
        SnackBar,
        Inline,
    };

    korvi::design::KorviBusyButton *submitButton() const { return m_submit; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool isSaving() const { return m_saving; }
    // The failure shown inside the sheet; empty when none is.
    QString errorText() const;
    // The field with this label; null when the sheet has none.
    InventoryFormField *field(const QString &label) const;

    // What the save button does: the checks, then the save.
    void submit();

Q_SIGNALS:
    // After every save that failed with the sheet still open.
    void saveFailed(const QString &sentence);

protected:
    void showEvent(QShowEvent *event) override;

    ManagementSheet(const QString &title, const QString &icon, const QString &submitLabel,
                    const QString &submitIcon, const QString &busyLabel, Report report, QWidget *parent);

    QVBoxLayout *body() const { return m_body; }
    // A field added to the body (or to `row` when given), with its object name.
    InventoryFormField *addField(const QString &label, const QString &text, bool number,
                                 const QString &objectName = {}, QBoxLayout *row = nullptr);
    InventoryFormField *addNotes(const QString &label, const QString &text);
    // A row of two fields side by side, added to the body.
    QBoxLayout *addPair(int spacing = 8);
    void setErrorText(const QString &text);

    // Checks the fields and puts their messages; false stops the save.
    virtual bool check() = 0;
    // Sends the change; a failure raises. Nothing of the sheet may be
    // touched after its last wait: the sheet may be gone by then.
    virtual QCoro::Task<> save() = 0;
    virtual QString failureSentence() const = 0;

private:
    QCoro::Task<> run();

    Report m_report;
    bool m_saving = false;
    bool m_sized = false;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_body = nullptr;
    QPushButton *m_cancel = nullptr;
    korvi::design::KorviBusyButton *m_submit = nullptr;
    korvi::design::KorviLabel *m_error = nullptr;
    QList<InventoryFormField *> m_fields;
};

// A new stock item typed by hand: names, barcode (with a scanner button),
// form and pack, prices, opening quantity and alert level, expiry, shelf
// and notes.
class ManagementAddItemSheet final : public ManagementSheet
{
    Q_OBJECT

public:
    ManagementAddItemSheet(korvi::services::PharmacyManagementApi &api, const QString &scannedBarcode,
                           QWidget *parent = nullptr);

    QPushButton *scanButton() const { return m_scan; }
    // The body sent by the last save.
    const QJsonObject &sentBody() const { return m_sent; }

protected:
    bool check() override;
    QCoro::Task<> save() override;
    QString failureSentence() const override;

private:
    QCoro::Task<> scanBarcode();

    korvi::services::PharmacyManagementApi &m_api;
    QPushButton *m_scan = nullptr;
    QJsonObject m_newItem;
    // Kept while the same item is sent again from this sheet.
    korvi::services::ManagementWriteId m_operationId;
    QJsonObject m_sent;
};

// The card of an existing item; its quantity is changed by a movement only.
class ManagementEditItemSheet final : public ManagementSheet
{
    Q_OBJECT

public:
    ManagementEditItemSheet(korvi::services::PharmacyManagementApi &api, const QJsonObject &item,
                            QWidget *parent = nullptr);

protected:
    bool check() override;
    QCoro::Task<> save() override;
    QString failureSentence() const override;

private:
    korvi::services::PharmacyManagementApi &m_api;
    QJsonObject m_item;
    QJsonObject m_changes;
    korvi::services::ManagementWriteId m_operationId;
};

// A signed stock movement of one item.
class ManagementAdjustStockSheet final : public ManagementSheet
{
    Q_OBJECT

public:
    ManagementAdjustStockSheet(korvi::services::PharmacyManagementApi &api, const QJsonObject &item,
                               QWidget *parent = nullptr);

    // The four movement types, in the order of the choice, with their labels.
    static QList<std::pair<QString, QString>> movementTypes();
    QComboBox *typeChoice() const { return m_type; }

protected:
    bool check() override;
    QCoro::Task<> save() override;
    QString failureSentence() const override;

private:
    korvi::services::PharmacyManagementApi &m_api;
    QJsonObject m_item;
    QComboBox *m_type = nullptr;
    qint64 m_delta = 0;
    korvi::services::ManagementWriteId m_operationId;
};

// The approval of an item a supplier delivery document brought in: the
// local sale data only. Reports inside the sheet.
class ManagementReceiptSetupSheet final : public ManagementSheet
{
    Q_OBJECT

public:
    ManagementReceiptSetupSheet(korvi::services::PharmacyManagementApi &api, const QJsonObject &item,
                                QWidget *parent = nullptr);

protected:
    bool check() override;
    QCoro::Task<> save() override;
    QString failureSentence() const override;

private:
    korvi::services::PharmacyManagementApi &m_api;
    QJsonObject m_item;
    qint64 m_salePrice = 0;
    qint64 m_minimum = 0;
};

// Where a new item comes from: the central catalogue ("central") or a
// local entry ("manual").
class InventoryAddSourceDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit InventoryAddSourceDialog(QWidget *parent = nullptr);

    // Opens the choice over `parent`; none when it was closed without one.
    static QCoro::Task<std::optional<QString>> ask(QWidget *parent);

    const QString &choice() const { return m_choice; }
    QPushButton *centralButton() const { return m_central; }
    QPushButton *manualButton() const { return m_manual; }

private:
    QString m_choice;
    QPushButton *m_central = nullptr;
    QPushButton *m_manual = nullptr;
};

// The information card at the head of a sheet: an icon tile, the title and
// one line under it.
QWidget *managementInfoCard(const QString &icon, const QString &title, const QString &line, QWidget *parent);
