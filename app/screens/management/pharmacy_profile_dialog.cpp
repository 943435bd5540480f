/*
 * Fills a form from a profile record, sends the edited texts through the management API and
 * accepts the dialog once the write succeeds. The order of keys() ties everything together: the
 * fields, texts() and changesFor() match a text to its key by position alone. save() raises the
 * saving flag around the awaited write, and reject() and closeEvent() read that flag to keep the
 * dialog open until the write ends. A failed write leaves the dialog and its texts in place for
 * another try.
 */
#include "pharmacy_profile_dialog.h"

#include "app/models/json_readers.h"
#include "app/screens/management/pharmacy_management_parts.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_discard_question.h"
#include "app/ui/korvi_form_field.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>

using korvi::design::KorviBusyButton;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

QString valueText(const QJsonObject &profile, const QString &key)
{
    return korvi::json::recordText(profile.value(key));
}

} // namespace

QStringList PharmacyProfileDialog::keys()
{
    // The first five keys belong to single-line fields and the sixth to the notes. The constructor
    // relies on these positions (1 and 3 for phone numbers, 5 for the notes), so a new order here
    // must be carried over there.
    return {QStringLiteral("name_ar"),        QStringLiteral("phone"),   QStringLiteral("manager_name"),
            QStringLiteral("whatsapp_phone"), QStringLiteral("address"), QStringLiteral("internal_notes")};
}

QJsonObject PharmacyProfileDialog::changesFor(const QStringList &texts)
{
    QJsonObject changes;
    const QStringList names = keys();
    // All six keys are written whatever the length of the list. The two texts " A " and "050" give
    // name_ar "A", phone "050" and four empty strings; a seventh text would be ignored.
    for (int i = 0; i < names.size(); ++i)
        changes.insert(names.at(i), i < texts.size() ? texts.at(i).trimmed() : QString());
    return changes;
}

PharmacyProfileDialog::PharmacyProfileDialog(std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                                             const QJsonObject &profile, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
{
    setObjectName(QStringLiteral("profile-dialog"));
    setWindowTitle(QStringLiteral("تعديل بيانات الصيدلية"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    // It needs no parent here, because setWidget() hands it to the scroll area.
    auto *content = new QWidget;
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(10);
    column->addWidget(
        textLabel(QStringLiteral("تعديل بيانات الصيدلية"), 800, 18, KorviTheme::onSurface, content));
    column->addSpacing(4);

    const QStringList names = keys();
    // These stand in the order of the first five keys; the loop below pairs labels[i] with
    // names.at(i).
    const QString labels[] = {QStringLiteral("اسم الصيدلية"), QStringLiteral("رقم الهاتف"),
                              QStringLiteral("اسم المسؤول"), QStringLiteral("واتساب"),
                              QStringLiteral("العنوان")};
    for (int i = 0; i < 5; ++i) {
        auto *field = new KorviFormField(labels[i], {}, content);
        field->setObjectName(QStringLiteral("profile-") + names.at(i));
        field->edit()->setText(valueText(profile, names.at(i)));
        m_fields.append(field);
        column->addWidget(field);
    }
    // Fields 1 and 3 hold the phone and WhatsApp numbers. The hint guides input methods such as
    // on-screen keyboards; it does not validate what is typed.
    m_fields.at(1)->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_fields.at(3)->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addWidget(textLabel(QStringLiteral("ملاحظات داخلية"), 700, 12.5, KorviTheme::onSurface, content));
    m_notes = new QPlainTextEdit(content);
    m_notes->setObjectName(QStringLiteral("profile-internal_notes"));
    m_notes->setPlainText(valueText(profile, names.at(5)));
    // Tab moves on to the next control instead of typing a tab into the notes.
    m_notes->setTabChangesFocus(true);
    // Three lines of text.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 20);
    column->addWidget(m_notes);

    m_save = new KorviBusyButton(QStringLiteral("حفظ البيانات"), QStringLiteral("save"),
                                 QStringLiteral("جاري الحفظ…"), QColor::fromRgba(KorviTheme::onPrimary));
    m_save->setObjectName(QStringLiteral("profile-save"));
    KorviTheme::setRole(m_save, KorviTheme::Role::FilledButton);
    m_save->setAutoDefault(false);
    // Enter in a field saves, as in any form; the notes keep Enter for a new line.
    m_save->setDefault(true);
    m_save->setMinimumHeight(46);
    // Nothing waits for the coroutine's result, so the continuation is empty; save() itself closes
    // the dialog or reports the failure.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_saving)
            QCoro::connect(save(), this, [] {});
    });
    column->addStretch(1);
    // "حفظ البيانات" stays under the form, in view however short the
    // window: only the fields scroll.
    // On the form's colour.
    auto *footerBar = new QWidget(this);
    footerBar->setAutoFillBackground(true);
    auto *footer = new QVBoxLayout(footerBar);
    footer->setContentsMargins(24, 8, 24, 20);
    m_notice = textLabel(QString(), 700, 12.5, KorviTheme::error, footerBar);
    m_notice->setObjectName(QStringLiteral("profile-uncertain"));
    m_notice->setWordWrap(true);
    // Hidden until a save ends without a known outcome, so it takes no room in the footer height
    // measured below.
    m_notice->hide();
    footer->addWidget(m_notice);
    footer->addWidget(m_save);
    outer->addWidget(footerBar);
    // The name is what one opens the dialog to change first.
    m_fields.first()->edit()->setFocus(Qt::OtherFocusReason);

    // As tall as the whole form, "حفظ البيانات" included, where the window
    // has the room; a shorter window scrolls the form.
    content->ensurePolished();
    const int formHeight = content->sizeHint().height() + footer->sizeHint().height();
    // Leaves 40 pixels of the parent's window free in each direction. In an 800 by 600 window the
    // dialog is 620 wide and at most 560 high; without a parent it is 620 wide and as high as the
    // form.
    resize(std::min(620, parent != nullptr ? parent->window()->width() - 40 : 620),
           std::min(formHeight, parent != nullptr ? parent->window()->height() - 40 : formHeight));
    m_discard = new korvi::ui::KorviDiscardGuard(this);
}

QStringList PharmacyProfileDialog::texts() const
{
    QStringList values;
    for (const KorviFormField *field : m_fields)
        values.append(field->edit()->text());
    // The notes come last, to match the sixth key. The texts are returned as typed; changesFor()
    // does the trimming.
    values.append(m_notes->toPlainText());
    return values;
}

void PharmacyProfileDialog::setSaving(bool saving)
{
    // This flag is what save(), reject() and closeEvent() test.
    m_saving = saving;
    m_save->setBusy(saving);
}

void PharmacyProfileDialog::reject()
{
    // A write under way is answered before the dialog may go; typed input
    // is dropped only when the user says so.
    m_discard->leave([this] { QDialog::reject(); }, [this] { return m_saving; });
}

void PharmacyProfileDialog::closeEvent(QCloseEvent *event)
{
    // Without a save under way, the base class handles the close by calling reject(), so the
    // window's close button reaches the discard question too.
    if (m_saving) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

QCoro::Task<> PharmacyProfileDialog::save()
{
    if (m_saving || !m_api)
        co_return;
    setSaving(true);
    // Taken once before the wait: the write and its id are built from the same record, and later
    // typing does not alter it.
    const QJsonObject changes = changesFor(texts());
    const QPointer<PharmacyProfileDialog> self(this);
    // The coroutine holds its own reference, so the API object outlives the call even if the
    // dialog is destroyed meanwhile.
    const std::shared_ptr<korvi::services::PharmacyManagementApi> api = m_api;
    std::exception_ptr failure;
    try {
        auto saving = api->updateProfile(changes, m_operationId.forRequest(changes));
        co_await std::move(saving);
    } catch (...) {
        // Kept for later, so that success and failure both pass the check below before a member is
        // touched.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setSaving(false);
    // An unknown outcome is neither a success nor a plain failure, so it is tested first. The
    // notice stays in the footer while the dialog remains open for another save.
    if (failure && korvi::services::managementWriteOutcomeUncertain(failure)) {
        m_notice->setText(QStringLiteral("لم يصل تأكيد الخادم، وقد يكون الحفظ تم. الحفظ مرة أخرى دون تغيير "
                                         "البيانات يرسل التعديل نفسه ولن يُطبق مرتين."));
        m_notice->show();
        co_return;
    }
    // The outcome is now known, so a notice left from an earlier attempt no longer applies.
    m_notice->hide();
    if (failure) {
        KorviSnackBar::showError(
            this, management_ui::failureSentence(failure, QStringLiteral("تعذر تحديث بيانات الصيدلية.")));
        co_return;
    }
    accept();
}
