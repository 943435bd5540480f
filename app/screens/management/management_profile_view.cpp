/*
 * Builds a scrolling page in the constructor from one JSON record: a header with a print slot,
 * four cards, then an edit button. The record is read only while the page is built and no copy is
 * kept, so changed data needs a new widget. The edit callback is kept and runs on each click.
 */
#include "management_profile_view.h"

#include "app/models/json_readers.h"
#include "app/screens/management/pharmacy_management_parts.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QScrollArea>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using management_ui::ManagementInfoCard;

namespace {

// The key's value as text; `fallback` only when the key is missing or null
// (an empty text stays empty).
QString shown(const QJsonObject &profile, const QString &key, const QString &fallback)
{
    // value() answers an undefined value for a missing key, which is not the same as a stored
    // null, so both are tested.
    const QJsonValue value = profile.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    return korvi::json::recordText(value);
}

} // namespace

ManagementProfileView::ManagementProfileView(const QJsonObject &profile, std::function<void()> edit,
                                             QWidget *parent)
    : QWidget(parent)
    , m_onEdit(std::move(edit))
{
    setObjectName(QStringLiteral("management-profile"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the content as wide as the viewport. The horizontal scroll bar is off, so anything
    // wider would be cut with no way to reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 28);
    column->setSpacing(0);

    management_ui::HeaderRow header = management_ui::headerRow(
        QStringLiteral("بيانات الصيدلية"), QStringLiteral("تعديل المعلومات التشغيلية"),
        QStringLiteral("management-profile-print-slot"), content);
    m_printSlot = header.printSlot;
    m_printSlot->addWidget(new KorviModulePrintButton(KorviPrintModule::profile, true, {}, content));
    column->addLayout(header.row);
    column->addSpacing(12);

    const QString dash = QStringLiteral("-");
    struct Card
    {
        const char16_t *icon;
        QString title;
        QString subtitle;
    };
    // The first card takes its title from the record and puts the licence in its subtitle; the
    // other three have a fixed title with the value below. A profile without license_number reads
    // "إجازة: -".
    const Card cards[] = {
        {u"local_pharmacy", shown(profile, QStringLiteral("name_ar"), QStringLiteral("الصيدلية")),
         QStringLiteral("إجازة: ") + shown(profile, QStringLiteral("license_number"), dash)},
        {u"phone", QStringLiteral("الهاتف"), shown(profile, QStringLiteral("phone"), dash)},
        {u"person", QStringLiteral("المسؤول"), shown(profile, QStringLiteral("manager_name"), dash)},
        {u"location_on", QStringLiteral("العنوان"), shown(profile, QStringLiteral("address"), dash)},
    };
    for (const Card &card : cards) {
        // The column's own spacing is 0, so the gap goes before each card but the first: four
        // cards get three gaps.
        if (!m_cards.isEmpty())
            column->addSpacing(8);
        auto *info =
            new ManagementInfoCard(QString::fromUtf16(card.icon), card.title, card.subtitle, content);
        info->setObjectName(QStringLiteral("profile-card"));
        m_cards.append(info);
        column->addWidget(info);
    }
    column->addSpacing(14);
    m_edit = new QPushButton(KorviIcons::icon(u"edit", QColor::fromRgba(KorviTheme::onPrimary), 20),
                             QStringLiteral("تعديل بيانات الصيدلية"), content);
    m_edit->setObjectName(QStringLiteral("profile-edit"));
    KorviTheme::setRole(m_edit, KorviTheme::Role::FilledButton);
    m_edit->setMinimumHeight(44);
    // An empty std::function throws when called, so a view made without a callback ignores the
    // click.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        if (m_onEdit)
            m_onEdit();
    });
    // At its own width: a stretched button draws its icon far from its label.
    m_edit->setMinimumWidth(260);
    column->addWidget(m_edit, 0, Qt::AlignLeading);
    column->addStretch(1);
}
