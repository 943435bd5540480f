#pragma once

#include "app/services/catalog_import_file_data.h"
#include "app/services/catalog_import_file_service.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QMap>

#include <functional>
#include <memory>
#include <optional>

class KorviEmptyState;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class QVBoxLayout;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design
namespace korvi::platform {
class FileChooser;
}
namespace korvi::services {
class PharmacyManagementApi;
}
namespace korvi::catalog_import {
class Panel;
}

// The first stage of a catalogue import: the source's name, a CSV or XLSX
// file read on the device, its columns mapped to the twelve import fields
// (a proposed mapping to start from), a look at its first rows, and the rows
// sent as an import preview that changes no stock. "تم" closes with the
// server's answer; "إغلاق" with nothing.
class CatalogImportWizardDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int dialogWidth = 1120;
    static constexpr int dialogHeight = 720;
    static constexpr int previewRows = 12;
    static constexpr int previewColumns = 8;
    static const QString defaultSourceName;

    // The open-file chooser the wizards of this process use, made for the
    // wizard it serves; tests put a fake in its place.
    using ChooserFactory = std::function<std::shared_ptr<korvi::platform::FileChooser>(QWidget *)>;
    static void setChooserFactory(ChooserFactory factory);

    CatalogImportWizardDialog(std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                              QWidget *parent = nullptr);
    ~CatalogImportWizardDialog() override;

    // The workspace's message once the wizard closed with `answer`.
    static QString createdMessage(const QJsonObject &answer, bool applied = false);

    QCoro::Task<> selectFile();
    QCoro::Task<> submitPreview();
    QCoro::Task<> openHistory();
    // The field's column; an empty title unmaps it. One column feeds one
    // field, so the title leaves any other field that had it.
    void chooseColumn(const QString &targetKey, const QString &title);

    // --- state, for tests ----------------------------------------------------
    const std::optional<korvi::services::CatalogImportFileData> &loadedFile() const { return m_file; }
    const QMap<QString, QString> &mapping() const { return m_mapping; }
    const std::optional<QJsonObject> &createdPreview() const { return m_created; }
    // The created preview was applied from the history meanwhile.
    bool createdPreviewApplied() const { return m_createdApplied; }
    QString errorText() const;
    bool isReading() const { return m_readings > 0; }
    bool isSubmitting() const { return m_submitting; }
    QLineEdit *sourceField() const { return m_source; }
    QComboBox *mappingField(const QString &targetKey) const { return m_fields.value(targetKey); }
    QPushButton *historyButton() const { return m_history; }
    QPushButton *chooseButton() const;
    QPushButton *submitButton() const;
    QPushButton *closeButton() const { return m_close; }
    QPushButton *doneButton() const { return m_done; }
    QTableView *previewTable() const { return m_table; }
    // The created summary's texts: its heading, then its chips; empty when none shows.
    QStringList createdTexts() const;
    // The loaded file card's texts: its lines, then the truncation chip.
    QStringList fileCardTexts() const;
    QString previewCaption() const;

private:
    QWidget *buildEmptyState();
    QWidget *buildLoadedView();
    void showFile();
    void setError(const std::optional<QString> &text);
    void setCreated(const std::optional<QJsonObject> &answer);
    void refresh();

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    korvi::services::CatalogImportFileService m_reader;
    std::optional<korvi::services::CatalogImportFileData> m_file;
    QMap<QString, QString> m_mapping;
    std::optional<QJsonObject> m_created;
    bool m_createdApplied = false;
    int m_readings = 0;
    bool m_submitting = false;

    QPushButton *m_history = nullptr;
    korvi::catalog_import::Panel *m_error = nullptr;
    korvi::catalog_import::Panel *m_summary = nullptr;
    QLineEdit *m_source = nullptr;
    korvi::design::KorviBusyButton *m_choose = nullptr;
    QStackedWidget *m_body = nullptr;
    KorviEmptyState *m_empty = nullptr;
    QVBoxLayout *m_fileCard = nullptr;
    QMap<QString, QComboBox *> m_fields;
    korvi::design::KorviLabel *m_previewCaption = nullptr;
    QStandardItemModel *m_previewModel = nullptr;
    QTableView *m_table = nullptr;
    QPushButton *m_close = nullptr;
    korvi::design::KorviBusyButton *m_submit = nullptr;
    QPushButton *m_done = nullptr;
};
