#include "desktop_pos_unit_sheet.h"

#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/number_format.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

DesktopPosUnitSheet::DesktopPosUnitSheet(const QString &productName, const QList<KorviProductUnit> &units,
                                         qint64 stockQuantity, QWidget *parent)
    : QDialog(parent)
    , m_units(units)
{
    setObjectName(QStringLiteral("pos-unit-sheet"));
    setWindowTitle(titleFor(productName));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(8);
    auto *title = new KorviLabel(titleFor(productName));
    title->setFont(KorviTypography::font(800, 16));
    title->setWordWrap(true);
    column->addWidget(title);
    for (const KorviProductUnit &unit : units) {
        auto *entry = new QPushButton(unit.nameAr() + u'\n' + entryDetail(unit, stockQuantity));
        entry->setObjectName(QStringLiteral("pos-unit-") + QString::number(unit.id()));
        KorviTheme::setRole(entry, KorviTheme::Role::OutlinedButton);
        entry->setMinimumHeight(58);
        entry->setFont(KorviTypography::font(700, 13));
        entry->setEnabled(unit.wholeUnitsIn(stockQuantity) > 0);
        entry->setAutoDefault(false);
        connect(entry, &QPushButton::clicked, this, [this, unit] {
            m_chosen = unit;
            accept();
        });
        column->addWidget(entry);
        m_entries.append(entry);
    }
    setMinimumWidth(420);
}

QString DesktopPosUnitSheet::titleFor(const QString &productName)
{
    return QStringLiteral("اختر وحدة بيع ") + productName;
}

QString DesktopPosUnitSheet::entryDetail(const KorviProductUnit &unit, qint64 stockQuantity)
{
    return iqFormat(unit.unitPriceIqd()) + QStringLiteral(" • المتاح ") +
           QString::number(stockQuantity > 0 ? unit.wholeUnitsIn(stockQuantity) : 0);
}

void DesktopPosUnitSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Rises from the foot of the window, clear of the screen's edges.
    if (QWidget *host = parentWidget() ? parentWidget()->window() : nullptr) {
        adjustSize();
        const QRect frame = host->geometry();
        QRect available = frame;
        if (QScreen *screen = host->screen())
            available = frame.intersected(screen->availableGeometry());
        const int width = qMin(qMax(minimumWidth(), 520), available.width() - 24);
        const int height = sizeHint().height();
        move(available.center().x() - width / 2, available.bottom() - height - 16);
        resize(width, height);
    }
}

QCoro::Task<std::optional<KorviProductUnit>> DesktopPosUnitSheet::choose(QWidget *parent, QString productName,
                                                                         QList<KorviProductUnit> units,
                                                                         qint64 stockQuantity)
{
    auto *sheet = new DesktopPosUnitSheet(productName, units, stockQuantity, parent);
    auto chosen = std::make_shared<std::optional<KorviProductUnit>>();
    QObject::connect(sheet, &QDialog::accepted, sheet, [sheet, chosen] { *chosen = sheet->chosen(); });
    auto waiting = korvi::ui::openAndWait(sheet);
    const int result = co_await std::move(waiting);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}
