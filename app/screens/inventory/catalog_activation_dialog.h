#pragma once

#include "app/services/pharmacy_management_api.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class InventoryNotice;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design

// A central-catalogue product's title: its Arabic trade name, its English
// one when it differs, and its strength, joined by " — ".
QString catalogProductTitle(const QJsonObject &product);
// Its detail line: scientific names, dosage form, pack size and barcode
// that are present, joined by " • "; "بدون تفاصيل إضافية" when none is.
QString catalogProductSubtitle(const QJsonObject &product);
// The two as a right-to-left line shows them: each part in the direction of
// its own letters, so "Panadol" does not carry the "500" of "500 ملغ" away.
QString catalogProductShownTitle(const QJsonObject &product);
QString catalogProductShownSubtitle(const QJsonObject &product);

// Picks a product of the central catalogue and the pharmacy's own data for
// it (opening quantity, alert level, prices, and optionally expiry, shelf
// and notes). The dialog sends nothing itself: it answers the activation
// request, which the workspace sends.
//
// It lists the catalogue's recent products when it opens. A search text is
// classed as a barcode or a name by the one catalogue search the program
// shares; a single result is selected at once, so a scanned barcode leaves
// only the fields to fill. Only the newest search may change the list.
class CatalogActivationDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int resultsMaxHeight = 300;

    // The labels of the six one-line fields, in the form's order.
    static const QString openingQuantityLabel;
    static const QString alertLevelLabel;
    static const QString purchasePriceLabel;
    static const QString salePriceLabel;
    static const QString expiryLabel;
    static const QString shelfLabel;

    // A null client fails every search with the dialog's own sentence.
    explicit CatalogActivationDialog(std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                                     QWidget *parent = nullptr);
    ~CatalogActivationDialog() override;

    // Opens the dialog over `parent` and ends with the request submitted,
    // or none when it was cancelled or closed.
    static QCoro::Task<std::optional<korvi::services::CatalogActivationRequest>>
    ask(QWidget *parent, std::shared_ptr<korvi::services::PharmacyManagementApi> api);

    // The request of a successful submit.
    const std::optional<korvi::services::CatalogActivationRequest> &request() const { return m_request; }

    // --- state, for tests ---------------------------------------------------
    bool isSearching() const { return m_searching; }
    const QList<QJsonObject> &results() const { return m_results; }
    std::optional<QJsonObject> selectedProduct() const;
    const std::optional<QString> &message() const { return m_message; }
    // The text of the selected product's box; empty when none is selected.
    QString selectionText() const;
    // The error shown under a field, by the field's label; empty when none.
    QString fieldError(const QString &label) const;

    QLineEdit *searchField() const { return m_searchField; }
    korvi::design::KorviBusyButton *searchButton() const { return m_searchButton; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }
    QListView *resultsView() const { return m_list; }
    // A one-line field by its label; null for another label.
    QLineEdit *field(const QString &label) const;
    QPlainTextEdit *notesField() const { return m_notes; }

    // --- operations ---------------------------------------------------------
    QCoro::Task<> search();
    // Selects the product of a result row (an already active one as well).
    void selectProduct(int row);
    // Checks the input and, when it holds, ends the dialog with the request.
    void submit();

Q_SIGNALS:
    // After each search that changed the dialog.
    void searchFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildForm(QWidget *parent);
    void setMessage(std::optional<QString> message);
    void showResults();
    void updateControls();
    void launch(QCoro::Task<> task);

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    QList<QJsonObject> m_results;
    int m_selectedRow = -1;
    std::optional<QString> m_message;
    bool m_searching = false;
    int m_searchSequence = 0;
    bool m_openedOnce = false;
    std::optional<korvi::services::CatalogActivationRequest> m_request;

    QLineEdit *m_searchField = nullptr;
    korvi::design::KorviBusyButton *m_searchButton = nullptr;
    InventoryNotice *m_messageBox = nullptr;
    QWidget *m_waiting = nullptr;
    InventoryNotice *m_hint = nullptr;
    QListView *m_list = nullptr;
    QStandardItemModel *m_model = nullptr;
    InventoryNotice *m_selectionBox = nullptr;
    QList<std::pair<QLineEdit *, korvi::design::KorviLabel *>> m_fields;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};
