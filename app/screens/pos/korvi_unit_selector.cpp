/*
 * Offers a product's units of sale in a drop-down and reports the one the user picks. Entries get
 * in through setUnits, from the constructor as well: it copies the list to m_units and fills the
 * combo in the same order, each entry carrying its unit's id. A pick is turned back into a unit
 * through that id, while currentUnit goes by position, so the list and the combo must change
 * together.
 */
#include "korvi_unit_selector.h"

#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

KorviUnitSelector::KorviUnitSelector(const QList<KorviProductUnit> &units, std::optional<qint64> selectedId,
                                     qint64 stockQuantity, QWidget *parent)
    : QWidget(parent)
    , m_caption(new QWidget(this))
    , m_combo(new QComboBox(this))
{
    auto *caption = new QHBoxLayout(m_caption);
    caption->setContentsMargins(4, 0, 4, 0);
    caption->setSpacing(6);
    auto *icon = new QLabel(m_caption);
    const QColor muted = QColor::fromRgba(KorviTheme::onSurfaceVariant);
    icon->setPixmap(KorviIcons::pixmap(QStringLiteral("inventory_2"), 16, muted, devicePixelRatioF()));
    icon->setFixedSize(16, 16);
    auto *label = new KorviLabel(QStringLiteral("وحدة البيع"), m_caption);
    KorviTypography::style(700, muted, 12).applyTo(label);
    caption->addWidget(icon);
    caption->addWidget(label, 1);

    m_combo->setObjectName(QStringLiteral("unit-selector-combo"));
    m_combo->setAccessibleName(QStringLiteral("وحدة البيع"));
    // The width hint comes from eight characters and not from the longest entry, so a long unit
    // name does not push the selector wider.
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(8);
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combo->view()->setTextElideMode(Qt::ElideRight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_caption);
    column->addWidget(m_combo);

    // activated comes only from the user's own choice, even when the same entry is picked again;
    // setCurrentIndex does not raise it.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        const qint64 id = m_combo->itemData(index).toLongLong();
        for (const KorviProductUnit &unit : std::as_const(m_units)) {
            if (unit.id() == id) {
                Q_EMIT unitChosen(unit);
                return;
            }
        }
    });
    setUnits(units, selectedId, stockQuantity);
}

QString KorviUnitSelector::labelFor(const KorviProductUnit &unit, qint64 stockQuantity)
{
    QString label = unit.nameAr();
    // A unit priced 1500 with 4 whole units in stock gets "name • 1500 د.ع • المتاح 4"; at price 0
    // the middle part is left out.
    if (unit.unitPriceIqd() >= 1)
        label += QStringLiteral(" • ") + QString::number(unit.unitPriceIqd()) + QStringLiteral(" د.ع");
    label += QStringLiteral(" • المتاح ") + QString::number(unit.wholeUnitsIn(stockQuantity));
    return label;
}

void KorviUnitSelector::setUnits(const QList<KorviProductUnit> &units, std::optional<qint64> selectedId,
                                 qint64 stockQuantity)
{
    m_units = units;
    // Clearing and refilling moves the current index; listeners of the combo hear none of it, as
    // the block lasts to the end of this method.
    const QSignalBlocker blocker(m_combo);
    m_combo->clear();
    // The first entry stands when no id is given or the id is not in the list.
    int current = 0;
    for (const KorviProductUnit &unit : units) {
        const QString label = labelFor(unit, stockQuantity);
        m_combo->addItem(label, unit.id());
        // The tooltip holds the full text of an entry that the list has to elide.
        m_combo->setItemData(m_combo->count() - 1, label, Qt::ToolTipRole);
    }
    if (selectedId) {
        for (int index = 0; index < units.size(); ++index) {
            if (units.at(index).id() == *selectedId) {
                current = index;
                break;
            }
        }
    }
    m_combo->setCurrentIndex(units.isEmpty() ? -1 : current);
    m_caption->setVisible(!units.isEmpty());
    m_combo->setVisible(!units.isEmpty());
}

std::optional<KorviProductUnit> KorviUnitSelector::currentUnit() const
{
    const int index = m_combo->currentIndex();
    // An empty combo has index -1, which ends here as no unit.
    if (index < 0 || index >= m_units.size())
        return std::nullopt;
    return m_units.at(index);
}
