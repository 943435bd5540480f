/*
 * Asks in a dialog which unit of a product to sell and hands the answer to a waiting coroutine.
 * The static choose() reuses a hidden sheet of the same parent or makes a new one, fills it
 * through setItem(), opens it and waits. A click or Enter on an entry stores the unit and accepts,
 * and done() may then hold the closing back until the caller's task has finished. Buttons and
 * units are matched by position, so both lists must change together, in setItem().
 */
#include "desktop_pos_unit_sheet.h"

#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_dialog_wait.h"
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

// The title label and the column must exist before setItem() runs, so it is called last. The same
// method fills a reused sheet, which keeps both paths alike.
DesktopPosUnitSheet::DesktopPosUnitSheet(const QString &productName, const QList<KorviProductUnit> &units,
                                         qint64 stockQuantity, QWidget *parent)
    : QDialog(parent)
    , m_title(new KorviLabel)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("pos-unit-sheet"));
    m_column->setContentsMargins(22, 20, 22, 20);
    m_column->setSpacing(8);
    m_title->setFont(KorviTypography::font(800, 16));
    m_title->setWordWrap(true);
    m_column->addWidget(m_title);
    setMinimumWidth(420);
    setItem(productName, units, stockQuantity);
}

// Clears the previous answer and offer, then fits the buttons to the new units. Spare buttons are
// hidden but stay in the layout, so they must come back in their old order. With A B C D and two
// units, D and then C go to the front of the hidden list, leaving C D; a third unit then takes C,
// and the column still reads A B C.
void DesktopPosUnitSheet::setItem(const QString &productName, const QList<KorviProductUnit> &units,
                                  qint64 stockQuantity)
{
    m_chosen.reset();
    m_offeredUnitId.reset();
    m_units = units;
    setWindowTitle(titleFor(productName));
    m_title->setText(titleFor(productName));
    while (m_entries.size() > units.size()) {
        QPushButton *entry = m_entries.takeLast();
        entry->hide();
        m_hidden.prepend(entry);
    }
    while (m_entries.size() < units.size()) {
        QPushButton *entry = nullptr;
        if (!m_hidden.isEmpty()) {
            entry = m_hidden.takeFirst();
        } else {
            entry = new QPushButton;
            KorviTheme::setRole(entry, KorviTheme::Role::OutlinedButton);
            entry->setMinimumHeight(58);
            entry->setFont(KorviTypography::font(700, 13));
            // Enter is handled by eventFilter() on the focused entry, so no entry should become
            // the dialog's default button.
            entry->setAutoDefault(false);
            entry->setFocusPolicy(Qt::StrongFocus);
            entry->installEventFilter(this);
            connect(entry, &QPushButton::clicked, this, [this, entry] { choose(entry); });
            m_column->addWidget(entry);
        }
        m_entries.append(entry);
    }
    for (qsizetype index = 0; index < units.size(); ++index) {
        const KorviProductUnit &unit = units.at(index);
        QPushButton *entry = m_entries.at(index);
        entry->setText(unit.nameAr() + u'\n' + entryDetail(unit, stockQuantity));
        entry->setObjectName(QStringLiteral("pos-unit-") + QString::number(unit.id()));
        // A unit the stock cannot fill even once stays visible but cannot be picked.
        entry->setEnabled(unit.wholeUnitsIn(stockQuantity) > 0);
        entry->show();
    }
}

// Accepting and rejecting both pass through here. Without a task to wait for, or when hidden, the
// sheet closes at once. Otherwise the first result is kept and further calls are ignored until the
// task ends, so Escape during the wait cannot turn an accepted choice into a refusal.
void DesktopPosUnitSheet::done(int result)
{
    if (m_closing)
        return;
    if (!m_closeWhen || !isVisible()) {
        QDialog::done(result);
        return;
    }
    m_closing = true;
    // The sheet may be destroyed during the wait, so it is checked before use. The flag is cleared
    // because a kept sheet can be opened again, and the qualified call reaches the base class
    // without entering this override a second time.
    const QPointer<DesktopPosUnitSheet> self(this);
    QCoro::connect(m_closeWhen(), this, [self, result] {
        if (!self)
            return;
        self->m_closing = false;
        self->QDialog::done(result);
    });
}

// The position is looked up at click time, as a reused button may stand for another unit by then.
// The unit must be stored before accept(), whose signal makes the coroutine read it.
void DesktopPosUnitSheet::choose(QPushButton *entry)
{
    if (m_closing)
        return;
    const qsizetype index = m_entries.indexOf(entry);
    if (index < 0 || index >= m_units.size())
        return;
    m_chosen = m_units.at(index);
    accept();
}

QString DesktopPosUnitSheet::titleFor(const QString &productName)
{
    return QStringLiteral("اختر وحدة بيع ") + productName;
}

// A stock of 0 or below reads as 0 available, without asking the unit: -3 shows 0, not a negative
// count.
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
    // Keypad Enter carries the keypad modifier, so that one is allowed. With Shift, Ctrl or
    // another modifier the key goes on to the button unhandled.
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
        // With the middle of three entries disabled, Down on the first goes to the third. Down on
        // the third finds nothing and the focus stays, yet the key still counts as handled, so the
        // button's own arrow navigation does not run.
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

// The focus goes to the offered unit if it is enabled, else to the first enabled entry. Disabled
// entries are passed over before the offer is compared, so an offered unit without stock is not
// focused.
void DesktopPosUnitSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QPushButton *first = nullptr;
    for (qsizetype index = 0; index < m_entries.size(); ++index) {
        QPushButton *entry = m_entries.at(index);
        if (!entry->isEnabled())
            continue;
        if (first == nullptr)
            first = entry;
        if (m_offeredUnitId && index < m_units.size() && m_units.at(index).id() == *m_offeredUnitId) {
            first = entry;
            break;
        }
    }
    if (first != nullptr)
        first->setFocus(Qt::OtherFocusReason);
    // Rises from the foot of the window, clear of the screen's edges.
    if (QWidget *host = parentWidget() ? parentWidget()->window() : nullptr) {
        adjustSize();
        const QRect frame = host->geometry();
        QRect available = frame;
        if (QScreen *screen = host->screen())
            available = frame.intersected(screen->availableGeometry());
        // Normally 520 wide, less in a narrow window: 500 available gives 476. With the area's
        // bottom at 799 and a height of 300, the top lands at 799 - 300 - 16 = 483.
        const int width = qMin(qMax(minimumWidth(), 520), available.width() - 24);
        const int height = sizeHint().height();
        // The sheet's own area (its title bar stands above it): placed with
        // move() the frame's top would stand there and push the sheet's
        // foot below the window's.
        setGeometry(available.center().x() - width / 2, available.bottom() - height - 16, width, height);
    }
}

// The arguments are taken by value because the coroutine goes on after the caller's own variables
// may be gone. Any result but acceptance gives no unit.
QCoro::Task<std::optional<KorviProductUnit>>
DesktopPosUnitSheet::choose(QWidget *parent, QString productName, QList<KorviProductUnit> units,
                            qint64 stockQuantity, CloseWhen closeWhen, std::optional<qint64> offeredUnitId)
{
    DesktopPosUnitSheet *sheet = nullptr;
    if (parent != nullptr) {
        for (DesktopPosUnitSheet *kept :
             parent->findChildren<DesktopPosUnitSheet *>(QString(), Qt::FindDirectChildrenOnly)) {
            // A visible sheet is still serving another choice, so only a hidden one is refilled.
            if (!kept->isVisible()) {
                sheet = kept;
                break;
            }
        }
    }
    if (sheet != nullptr)
        sheet->setItem(productName, units, stockQuantity);
    else
        sheet = new DesktopPosUnitSheet(productName, units, stockQuantity, parent);
    sheet->m_closeWhen = std::move(closeWhen);
    // Set after setItem(), which clears the offer, and before opening, as showEvent() reads it.
    sheet->m_offeredUnitId = offeredUnitId;
    // The answer is held outside the sheet, since a sheet without a parent is deleted after
    // closing. A sheet with a parent is kept for the next choice.
    auto chosen = std::make_shared<std::optional<KorviProductUnit>>();
    // This choice's answer only: the connection ends with the choice.
    auto relay = std::make_unique<QObject>();
    QObject::connect(sheet, &QDialog::accepted, relay.get(), [sheet, chosen] { *chosen = sheet->chosen(); });
    auto waiting = korvi::ui::openAndWait(sheet, parent != nullptr ? korvi::ui::AfterClose::Keep
                                                                   : korvi::ui::AfterClose::Delete);
    const int result = co_await std::move(waiting);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}
