/*
 * Builds the form for reporting a problem with a delivery and prepares its optional photo.
 * Pressing send checks the notes and either shows an error under them or accepts the dialog, after
 * which the caller reads the type, notes and photo path through the getters. Choosing a photo runs
 * as a coroutine beside the form: the picker given to the constructor yields a source file,
 * preparePhoto turns it into a JPEG in the photo folder, and the resulting path is kept for the
 * caller.
 */
#include "order_issue_report_dialog.h"

#include "ordering_page_parts.h"

#include "app/ui/file_dialog_chooser.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QComboBox>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace korvi::ordering {

QFuture<std::optional<QString>> pickPhotoWithFileDialog(QWidget *parent)
{
    // The dialog is only set up here; openForOneFile shows it and turns the choice into the future
    // that choosePhoto awaits.
    auto *dialog = new QFileDialog(parent, QStringLiteral("إرفاق صورة توضيحية"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QStringLiteral("الصور (*.jpg *.jpeg *.png *.bmp *.webp *.heic)")});
    return korvi::ui::openForOneFile(dialog);
}

// Runs synchronously: decode, shrink, then write. A failure at any of these steps gives nullopt,
// and the caller keeps whatever photo it had.
std::optional<QString> preparePhoto(const QString &source, const QString &folder, const QString &name)
{
    QImageReader reader(source);
    // Applies the orientation stored in the picture, so a portrait shot is upright before its
    // width is measured. A 4000x3000 picture marked as rotated by 90 degrees is read as 3000x4000.
    reader.setAutoTransform(true);
    // A picture is at most what a camera makes: a header that claims more
    // is not decoded into memory.
    reader.setAllocationLimit(512);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Only wide pictures are scaled, never enlarged, and the height follows in proportion:
    // 4000x3000 becomes 1600x1200, while 1200x3000 stays as it is.
    if (image.width() > photoMaxWidth)
        image = image.scaledToWidth(photoMaxWidth, Qt::SmoothTransformation);
    const QString path = QDir(folder).filePath(name);
    // QSaveFile writes to a temporary file and puts it at `path` on commit. When saving or
    // committing fails, no half-written JPEG appears under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPEG", photoQuality) || !file.commit())
        return std::nullopt;
    return path;
}

} // namespace korvi::ordering

QList<std::pair<QString, QString>> OrderIssueReportDialog::issueTypes()
{
    // The order matters: a combo box selects the first item added to it, so the form opens with
    // "missing_items" chosen.
    return {
        {QStringLiteral("missing_items"), QStringLiteral("نقص مواد أو كميات")},
        {QStringLiteral("damaged_items"), QStringLiteral("تلف مواد أو عبوات")},
        {QStringLiteral("wrong_items"), QStringLiteral("مواد غير مطابقة")},
        {QStringLiteral("expiry_issue"), QStringLiteral("ملاحظة على الصلاحية")},
        {QStringLiteral("other"), QStringLiteral("ملاحظة أخرى")},
    };
}

QString OrderIssueReportDialog::notesTooShortText()
{
    return QStringLiteral("اكتب ملاحظة لا تقل عن 5 أحرف.");
}

OrderIssueReportDialog::OrderIssueReportDialog(OrderPhotoPicker picker, QString photoFolder, QWidget *parent)
    : QDialog(parent)
    , m_picker(std::move(picker))
    , m_photoFolder(std::move(photoFolder))
{
    setObjectName(QStringLiteral("korvi-order-issue-report"));
    setWindowTitle(QStringLiteral("الإبلاغ عن ملاحظة بعد التسليم"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *form = new QWidget(scroll);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);
    column->addWidget(textLabel(windowTitle(), 800, 18, KorviTheme::onSurface, form));
    column->addWidget(
        textLabel(QStringLiteral("لا ينشئ هذا البلاغ مرتجعاً أو خصماً تلقائياً؛ يرسل للمراجعة التشغيلية أولاً."),
                  500, 13, KorviTheme::onSurfaceVariant, form));

    column->addWidget(textLabel(QStringLiteral("نوع الملاحظة"), 700, 13, KorviTheme::onSurface, form));
    m_type = new QComboBox(form);
    m_type->setObjectName(QStringLiteral("korvi-issue-type"));
    // The user sees the label; the value travels as item data, which issueType reads back.
    for (const auto &[value, label] : issueTypes())
        m_type->addItem(label, value);
    column->addWidget(m_type);

    column->addWidget(textLabel(QStringLiteral("اشرح الملاحظة بدقة"), 700, 13, KorviTheme::onSurface, form));
    m_notes = new QPlainTextEdit(form);
    m_notes->setObjectName(QStringLiteral("korvi-issue-notes"));
    m_notes->setPlaceholderText(QStringLiteral("اشرح الملاحظة بدقة"));
    // The field's height follows the font: with a line spacing of 20 it may grow from 84 to 124
    // pixels, which is three to five lines plus 24.
    const int line = m_notes->fontMetrics().lineSpacing();
    m_notes->setMinimumHeight(3 * line + 24);
    m_notes->setMaximumHeight(5 * line + 24);
    column->addWidget(m_notes);
    // Starts empty and hidden. send fills and shows it, and notesError reports its text only while
    // it is not hidden.
    m_notesError = textLabel(QString(), 600, 12, KorviTheme::error, form);
    m_notesError->setObjectName(QStringLiteral("korvi-issue-notes-error"));
    m_notesError->hide();
    column->addWidget(m_notesError);
    // An edit clears the error at once, without checking the length again; the next press on send
    // decides anew.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        KorviTheme::setError(m_notes, false);
        m_notesError->hide();
    });

    m_photoButton = new QPushButton(KorviIcons::icon(u"add_a_photo", QColor::fromRgba(KorviTheme::navy), 20),
                                    QStringLiteral("إرفاق صورة توضيحية (اختياري)"), form);
    m_photoButton->setObjectName(QStringLiteral("korvi-issue-photo"));
    KorviTheme::setRole(m_photoButton, KorviTheme::Role::OutlinedButton);
    // choosePhoto is a coroutine, so launch runs it detached and the click handler returns without
    // waiting for the picker.
    connect(m_photoButton, &QPushButton::clicked, this,
            [this] { korvi::ordering::launch(this, choosePhoto(), "choosing a report photo"); });
    column->addWidget(m_photoButton);

    m_send = new QPushButton(KorviIcons::icon(u"send", QColor::fromRgba(KorviTheme::onPrimary), 20),
                             QStringLiteral("إرسال البلاغ للمراجعة"), form);
    m_send->setObjectName(QStringLiteral("korvi-issue-send"));
    connect(m_send, &QPushButton::clicked, this, &OrderIssueReportDialog::send);
    column->addWidget(m_send);
    // Takes up the spare height, so the controls stay together at the top when the dialog is
    // taller than the form.
    column->addStretch(1);
    // The form is handed over once its layout is complete; the scroll area then owns it.
    scroll->setWidget(form);
    outer->addWidget(scroll);
    setMinimumWidth(520);
    resize(560, 600);
}

QString OrderIssueReportDialog::issueType() const
{
    const QString value = m_type->currentData().toString();
    // Without a current item the data is an invalid QVariant, which reads as an empty string and
    // falls back to "other".
    return value.isEmpty() ? QStringLiteral("other") : value;
}

QString OrderIssueReportDialog::notes() const
{
    // Returned as typed. send trims a copy for its length check, so leading and trailing spaces
    // are still in this text.
    return m_notes->toPlainText();
}

QString OrderIssueReportDialog::notesError() const
{
    // isHidden tells whether the label itself was hidden, so the answer is right even while the
    // dialog is not on screen; isVisible would depend on the parents too.
    return m_notesError->isHidden() ? QString() : m_notesError->text();
}

void OrderIssueReportDialog::send()
{
    // Counts what is left after trimming: "  abcd  " has 4 characters and is refused, "abcde"
    // passes.
    if (m_notes->toPlainText().trimmed().size() < 5) {
        m_notesError->setText(notesTooShortText());
        m_notesError->show();
        KorviTheme::setError(m_notes, true);
        m_notes->setFocus();
        return;
    }
    accept();
}

// Asks for a picture, prepares it and stores its path in m_photo. m_photo is assigned only after
// every step succeeded, so a cancelled or unreadable choice leaves the earlier photo and the
// button's text as they were.
QCoro::Task<> OrderIssueReportDialog::choosePhoto()
{
    // One picker at a time: a second press while it is open does nothing.
    if (m_picking || !m_picker)
        co_return;
    // Set before the picker is called, so a second press finds it already true.
    m_picking = true;
    // The dialog may be destroyed while the picker is open. After the co_await no member may be
    // touched until this pointer has been checked.
    QPointer<OrderIssueReportDialog> self(this);
    QFuture<std::optional<QString>> picked = m_picker(this);
    const std::optional<QString> source = co_await picked;
    if (!self)
        co_return;
    // Cleared before the result is looked at, so the button works again after a cancelled or
    // failed choice as well.
    m_picking = false;
    if (!source)
        co_return;
    // Each choice is written to a file of its own: an earlier photo's file
    // stays intact until the new one is ready.
    const QString name = QStringLiteral("receipt-photo-%1.jpg").arg(++m_photoCount);
    const std::optional<QString> prepared = korvi::ordering::preparePhoto(*source, m_photoFolder, name);
    if (!prepared) {
        KorviSnackBar::showError(this, QStringLiteral("تعذر قراءة الصورة المختارة. اختر صورة أخرى."));
        co_return;
    }
    m_photo = prepared;
    m_photoButton->setText(QStringLiteral("تم إرفاق صورة"));
    m_photoButton->setIcon(KorviIcons::icon(u"check_circle", QColor::fromRgba(KorviTheme::primary), 20));
}
