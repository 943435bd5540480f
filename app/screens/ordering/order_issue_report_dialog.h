#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace korvi::design {
class KorviLabel;
}

// Asks the user for one image file over `parent`; none when cancelled. The
// desktop's picker is a file dialog; tests put their own in its place.
using OrderPhotoPicker = std::function<QFuture<std::optional<QString>>(QWidget *parent)>;

namespace korvi::ordering {

// The largest width of a photo sent with a report, and its JPEG quality.
inline constexpr int photoMaxWidth = 1600;
inline constexpr int photoQuality = 78;

// The desktop's image picker: an open-file dialog for pictures.
QFuture<std::optional<QString>> pickPhotoWithFileDialog(QWidget *parent);
// The picture at `source` made ready to send: scaled down to at most
// photoMaxWidth pixels wide and saved as JPEG (quality photoQuality) in
// `folder` under `name`. None when the file is no readable picture or could
// not be written.
std::optional<QString> preparePhoto(const QString &source, const QString &folder, const QString &name);

} // namespace korvi::ordering

// The problem report after a delivery: the type of the problem, notes of at
// least 5 characters (trimmed) and an optional photo. "إرسال البلاغ للمراجعة"
// accepts the dialog when the form is valid; any other way out sends nothing.
class OrderIssueReportDialog final : public QDialog
{
    Q_OBJECT

public:
    // The problem types: value and label, in order.
    static QList<std::pair<QString, QString>> issueTypes();
    static QString notesTooShortText();

    // Chosen photos are prepared into `photoFolder`, which must outlive the
    // dialog's answer.
    OrderIssueReportDialog(OrderPhotoPicker picker, QString photoFolder, QWidget *parent = nullptr);

    // The chosen type; "other" when none is chosen.
    QString issueType() const;
    QString notes() const;
    // The prepared photo; none until one was chosen.
    std::optional<QString> photoPath() const { return m_photo; }

    QComboBox *typeBox() const { return m_type; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QPushButton *photoButton() const { return m_photoButton; }
    QPushButton *sendButton() const { return m_send; }
    QString notesError() const;

    // Asks the picker for a photo; a chosen one replaces the earlier choice,
    // a cancelled picker keeps it.
    QCoro::Task<> choosePhoto();

private:
    void send();

    OrderPhotoPicker m_picker;
    QString m_photoFolder;
    std::optional<QString> m_photo;
    int m_photoCount = 0;
    bool m_picking = false;
    QComboBox *m_type;
    QPlainTextEdit *m_notes;
    korvi::design::KorviLabel *m_notesError;
    QPushButton *m_photoButton;
    QPushButton *m_send;
};
