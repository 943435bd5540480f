#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>

class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;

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

// What the approval counts over a job's rows.
struct CatalogImportApplyCounts
{
    int rows = 0;
    int undecided = 0;
    int invalidNotSkipped = 0;
    // Numbers of the rows decided "create a local item and suggest" whose
    // barcode the preview flagged (repeated in the file, or already in the
    // stock): the apply cannot make their items as decided.
    QList<qint64> flaggedCreations;

    static CatalogImportApplyCounts of(const QList<QJsonObject> &rows);
};

// Paints one compact row of the approval list: its number in a round badge,
// its name and its decision and apply state.
class CatalogImportApplyRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int NumberRole = Qt::UserRole + 1;
    static constexpr int SubtitleRole = Qt::UserRole + 2;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The one step of an import that writes stock: the job's rows with their
// decisions, the counts still open, and the apply sent only after the user
// typed the phrase that names the job. The server decides whether the job
// may be applied; a lost answer is never sent again.
class CatalogImportApplyApprovalDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 760;
    static constexpr int contentHeight = 560;

    CatalogImportApplyApprovalDialog(std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                                     qint64 jobId, QWidget *parent = nullptr);

    // "APPLY_IMPORT_JOB_" and the job id.
    QString phrase() const;
    // A row's title and second line.
    static QString rowTitle(const QJsonObject &row);
    static QString rowSubtitle(const QJsonObject &row);
    // The warning over rows decided to be created although the preview
    // flagged them; empty when there are none.
    static QString flaggedCreationsText(const QList<qint64> &rowNumbers);

    QCoro::Task<> load();
    QCoro::Task<> apply();

    // --- state, for tests ----------------------------------------------------
    bool isLoading() const { return m_loading; }
    bool isApplying() const { return m_applying; }
    std::optional<QString> errorText() const { return m_error; }
    QStringList chipTexts() const;
    QStandardItemModel *rowsModel() const { return m_model; }
    QString emptyText() const;
    QLineEdit *phraseField() const { return m_phraseField; }
    QPushButton *applyButton() const;
    QPushButton *closeButton() const { return m_close; }
    QPushButton *reloadButton() const { return m_reload; }
    // The warning's text while it is shown, else empty.
    QString warningText() const;

private:
    void showState();

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    qint64 m_jobId;
    std::optional<QJsonObject> m_answer;
    bool m_loading = true;
    bool m_applying = false;
    std::optional<QString> m_error;
    int m_loadSequence = 0;

    QStackedWidget *m_stack = nullptr;
    QHBoxLayout *m_chips = nullptr;
    korvi::catalog_import::Panel *m_flaggedPanel = nullptr;
    QStackedWidget *m_rowsStack = nullptr;
    korvi::design::KorviLabel *m_empty = nullptr;
    QStandardItemModel *m_model = nullptr;
    QListView *m_view = nullptr;
    korvi::catalog_import::Panel *m_errorPanel = nullptr;
    QPushButton *m_reload = nullptr;
    QWidget *m_confirmation = nullptr;
    QLineEdit *m_phraseField = nullptr;
    QPushButton *m_close = nullptr;
    korvi::design::KorviBusyButton *m_apply = nullptr;
};
