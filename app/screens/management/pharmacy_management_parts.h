#pragma once

#include <QFrame>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>

class QHBoxLayout;
class QPushButton;

namespace korvi::design {
class KorviLabel;
class KorviTextLine;
} // namespace korvi::design

// Pieces the tabs of the pharmacy management page share: the pending and
// failed views of a load, the section header row with the place of the
// module's print button, the information card and the titled panel.
namespace management_ui {

// A load's failure as the user reads it: the failure's own sentence, else
// `fallback`.
QString failureSentence(const std::exception_ptr &failure, const QString &fallback);

// A figure of a server record read leniently: an integer, a number
// truncated, an integer text; anything else (a missing key included) is
// not known.
std::optional<qint64> knownFigure(const QJsonObject &record, const QString &key);
// The record under `key`, an empty one when it is missing or not a record.
QJsonObject recordOf(const QJsonObject &record, const QString &key);

// A centred progress mark.
QWidget *loadingView(QWidget *parent);
// The empty-state view of a failed load: the cloud-off icon, the title and
// the failure's sentence, without an action.
QWidget *failedView(const QString &title, const QString &message, QWidget *parent);

// A header row: the section header taking the free width, then an empty
// row named `printSlotName` where the module's print button stands.
struct HeaderRow
{
    QHBoxLayout *row = nullptr;
    QHBoxLayout *printSlot = nullptr;
};
HeaderRow headerRow(const QString &title, const QString &subtitle, const QString &printSlotName,
                    QWidget *parent);

// A card with a tinted icon square, a title on one line and a subtitle on
// at most two lines; both are shown as plain text.
class ManagementInfoCard final : public QFrame
{
    Q_OBJECT

public:
    ManagementInfoCard(const QString &icon, const QString &title, const QString &subtitle,
                       QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;

private:
    korvi::design::KorviTextLine *m_title;
    korvi::design::KorviLabel *m_subtitle;
};

// A white card with a heavy title and its content at full width.
QFrame *panel(const QString &title, QWidget *content, QWidget *parent);

// A small icon button with a tooltip, in the tonal look.
QPushButton *iconButton(const QString &icon, const QString &tooltip, QWidget *parent);

} // namespace management_ui
