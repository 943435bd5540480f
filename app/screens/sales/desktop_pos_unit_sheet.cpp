#include "desktop_pos_unit_sheet.h"

#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/number_format.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QKeyEvent>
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
        entry->setFocusPolicy(Qt::StrongFocus);
        entry->installEventFilter(this);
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

bool DesktopPosUnitSheet::eventFilter(QObject *watched, QEvent *event)
{
    auto *entry = qobject_cast<QPushButton *>(watched);
    if (event->type() != QEvent::KeyPress || entry == nullptr || !m_entries.contains(entry))
        return QDialog::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        entry->click();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // To the next enabled entry that way; the ends stay where they are.
        const int step = key->key() == Qt::Key_Down ? 1 : -1;
        for (qsizetype index = m_entries.indexOf(entry) + step; index >= 0 && index < m_entries.size();
             index += step) {
            if (m_entries.at(index)->isEnabled()) {
                m_entries.at(index)->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

void DesktopPosUnitSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    for (QPushButton *entry : std::as_const(m_entries)) {
        if (entry->isEnabled()) {
            entry->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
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
