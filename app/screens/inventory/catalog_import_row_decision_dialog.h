#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QMap>

#include <memory>
#include <optional>

class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QWidget;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design
namespace korvi::catalog_import {
class Panel;
}
namespace korvi::services {
class PharmacyManagementApi;
}

// The decision for one import row: link it to a central product (found by
// name or barcode), create a local item suggested for the catalogue, or skip
// it; with the prices, quantity, minimum, shelf and notes that the final
// apply will write. Saving writes no stock. Accepted when a decision was
// saved.
class CatalogImportRowDecisionDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 900;
    static constexpr int contentHeight = 680;
    static constexpr int optionsWidth = 340;

    // The operational fields' payload keys, in the order shown.
    static const QStringList fieldKeys;

    CatalogImportRowDecisionDialog(std::shared_ptr<korvi::services::PharmacyManagementApi> api, qint64 jobId,
                                   QJsonObject row, QWidget *parent = nullptr);

    // The action a row opens with: its saved one, else skip for an invalid
    // row, else create_local_and_suggest.
    static QString initialAction(const QJsonObject &row);
    // The first values of the six fields, by payload key.
    static QMap<QString, QString> initialFields(const QJsonObject &row);
    // The payload of the six texts (by payload key): whole numbers of 0 or
    // more, shelf and notes only when not blank.
    static QJsonObject decisionPayload(const QMap<QString, QString> &fields);
    // A central product's name and its detail line.
    static QString productName(const QJsonObject &product);
    static QString productSubtitle(const QJsonObject &product);

    void chooseAction(const QString &action);
    // Only the newest search changes the dialog.
    QCoro::Task<> searchCatalog();
    void selectProduct(int index);
    QCoro::Task<> save();

    // --- state, for tests ----------------------------------------------------
    const QString &action() const { return m_action; }
    std::optional<QString> errorText() const { return m_error; }
    const QList<QJsonObject> &results() const { return m_results; }
    const std::optional<QJsonObject> &selectedProduct() const { return m_selected; }
    bool isSearching() const { return m_searching; }
    bool isSaving() const { return m_saving; }
    QMap<QString, QString> fieldTexts() const;
    QLineEdit *searchField() const { return m_search; }
    QWidget *field(const QString &key) const { return m_fields.value(key); }
    QRadioButton *option(const QString &action) const { return m_options.value(action); }
    QPushButton *saveButton() const;
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *searchButton() const;
    QString linkNotice() const;

private:
    void showState();
    void showResults();
    void setFieldText(const QString &key, const QString &text);

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    qint64 m_jobId;
    QJsonObject m_row;
    QJsonObject m_normalized;
    QJsonObject m_storedPayload;
    QString m_action;
    QList<QJsonObject> m_results;
    std::optional<QJsonObject> m_selected;
    bool m_searching = false;
    bool m_saving = false;
    std::optional<QString> m_error;
    int m_searchSequence = 0;

    korvi::catalog_import::Panel *m_errorPanel = nullptr;
    QMap<QString, QRadioButton *> m_options;
    QWidget *m_searchPane = nullptr;
    QWidget *m_skipPane = nullptr;
    QWidget *m_fieldsPane = nullptr;
    korvi::design::KorviLabel *m_fieldsHeading = nullptr;
    QLineEdit *m_search = nullptr;
    korvi::design::KorviBusyButton *m_searchButton = nullptr;
    QStandardItemModel *m_resultsModel = nullptr;
    QListView *m_resultsView = nullptr;
    korvi::design::KorviLabel *m_noResults = nullptr;
    korvi::catalog_import::Panel *m_link = nullptr;
    QMap<QString, QWidget *> m_fields;
    QPushButton *m_cancel = nullptr;
    korvi::design::KorviBusyButton *m_save = nullptr;
};
