/*
 * Shows a popup with a search field over a list of commands and records the one chosen. Each
 * change of the query replaces the model's whole list, swaps the list for a "no result" label when
 * it is empty, and makes the first row current. The focus stays in the field: eventFilter turns
 * its arrow keys into moves of the current row, and its Enter takes that row. Enter and a click
 * both end in choose(), which stores the command's id and accepts the dialog; running the command
 * is left to the caller. The active row (the module given at construction) and the current row
 * (the one Enter takes) are separate marks and may fall on different rows.
 */
#include "korvi_command_palette.h"

#include "app/desktop/korvi_desktop_command_catalog.h"
#include "app/screens/shell/korvi_key_badge.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QAbstractListModel>
#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr int tileSize = 38;
constexpr int tileRadius = 11;
constexpr int glyphSize = 20;
constexpr int rowPadding = 12;
constexpr int rowRadius = 14;
constexpr int chipRadius = 8;
constexpr QRgb hoverRowColor = 0xFFF7F9FC;
constexpr QRgb chipFill = 0xFFF3F4F6;

QColor rgb(QRgb value)
{
    return QColor::fromRgba(value);
}

} // namespace

// --- the result list ---------------------------------------------------------

class KorviCommandPalette::ResultModel final : public QAbstractListModel
{
public:
    // The command role carries the id a click passes to choose().
    enum Role {
        CommandRole = Qt::UserRole + 1,
        ActiveRole,
    };

    ResultModel(QString activeId, QObject *parent)
        : QAbstractListModel(parent)
        , m_activeId(std::move(activeId))
    {}

    // A reference to the live list: setResults replaces its contents, so do not hold on to an
    // element across a change of the query.
    const QList<KorviDesktopCommand> &results() const { return m_results; }

    void setResults(QList<KorviDesktopCommand> results)
    {
        // A full reset makes the view drop its current index, so whoever calls this has to set the
        // current row again.
        beginResetModel();
        m_results = std::move(results);
        endResetModel();
    }

    // Compares module ids and not kinds, so every result with the active module's id is marked. An
    // empty active id marks none, even where a command's own module id is empty. Rows out of range
    // are simply not active.
    bool isActive(int row) const
    {
        return row >= 0 && row < m_results.size() && !m_activeId.isEmpty() &&
               m_results.at(row).moduleId == m_activeId;
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat list: a valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : static_cast<int>(m_results.size());
    }

    // Serves the tooltip, the accessible text and the click handler; RowPainter reads the commands
    // from results() directly.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_results.size())
            return {};
        const KorviDesktopCommand &command = m_results.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return command.label;
        case Qt::ToolTipRole:
            return command.description;
        case CommandRole:
            return command.id;
        case ActiveRole:
            return isActive(index.row());
        default:
            return {};
        }
    }

private:
    QString m_activeId;
    QList<KorviDesktopCommand> m_results;
};

// Paints one result: the glyph tile, the label over the description, and at
// the end the kind chip and the key badge. Laid out from the leading edge
// and mirrored for right-to-left.
class KorviCommandPalette::RowPainter final : public QStyledItemDelegate
{
public:
    RowPainter(const ResultModel *model, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), rowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A row beyond the current results is left unpainted rather than read out of range.
        if (index.row() >= m_model->results().size())
            return;
        const KorviDesktopCommand &command = m_model->results().at(index.row());
        const bool active = m_model->isActive(index.row());
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        // Taken from the view and not from the option's focus state, which would not be set
        // because the list never has the focus.
        const bool current = view != nullptr && view->currentIndex() == index;
        const Qt::LayoutDirection direction = option.direction;
        // The margins leave 8 pixels between the fills at the sides taken together and 4 between
        // one row and the next.
        const QRect row = option.rect.adjusted(4, 2, -4, -2);
        const auto visual = [&](const QRect &logical) {
            // Rectangles are given relative to the row's leading edge, moved to the row's place in
            // the list and then mirrored within the row.
            return QStyle::visualRect(direction, row, logical.translated(row.topLeft()));
        };

        // The view uses one painter for all its rows, so the pen, brush, font and render hint set
        // here are restored at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (active || hovered) {
            painter->setPen(Qt::NoPen);
            // The active colour wins when the active row is also hovered.
            painter->setBrush(rgb(active ? activeRowColor : hoverRowColor));
            painter->drawRoundedRect(QRectF(row), rowRadius, rowRadius);
        }
        if (current) {
            // The row Enter would choose, also when it is the active one.
            painter->setPen(QPen(rgb(KorviTheme::tertiary), 2));
            // Without a brush the ring leaves the fill drawn above visible.
            painter->setBrush(Qt::NoBrush);
            // The ring moves in by half its pen width, and its radius shrinks by the same 1 to
            // follow the row's corner.
            painter->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), rowRadius - 1, rowRadius - 1);
        }

        // The tile.
        const int middle = row.height() / 2;
        const QRect tile = visual(QRect(rowPadding, middle - tileSize / 2, tileSize, tileSize));
        painter->setPen(Qt::NoPen);
        painter->setBrush(active ? QColor(Qt::white) : rgb(tileColor));
        painter->drawRoundedRect(QRectF(tile), tileRadius, tileRadius);
        // The centre of a rectangle with an even side rounds down, hence the + 1. For a tile of 38
        // at 0 the centre is 18, the glyph starts at 18 - 10 + 1 = 9 and leaves 9 pixels on both
        // sides.
        const QRect glyph(tile.center().x() - glyphSize / 2 + 1, tile.center().y() - glyphSize / 2 + 1,
                          glyphSize, glyphSize);
        KorviIcons::paint(*painter, glyph, command.icon, active ? rgb(KorviTheme::primary) : rgb(glyphColor));

        // The end: the key badge outermost, the kind chip before it.
        int end = row.width() - rowPadding;
        // From here `end` walks back from the trailing edge. In a row 600 wide it starts at 588; a
        // badge of 40 and its gap bring it to 540, a chip of 50 and its gap to 478. Texts start at
        // 62, so they get 416. Without a shortcut the chip moves out to the edge.
        if (!command.shortcut.isEmpty()) {
            const QSize badge = KorviKeyBadge::sizeFor(command.shortcut);
            end -= badge.width();
            KorviKeyBadge::paint(
                *painter, visual(QRect(end, middle - badge.height() / 2, badge.width(), badge.height())),
                command.shortcut);
            end -= 8;
        }
        const QString chip =
            command.kind == KorviDesktopCommandKind::module ? moduleChipText() : actionChipText();
        const QFont chipFont = KorviTypography::font(800, 10);
        // The 16 is a padding of 8 on each side of the chip's text.
        const int chipWidth = QFontMetrics(chipFont).horizontalAdvance(chip) + 16;
        const int chipHeight = 22;
        end -= chipWidth;
        const QRect chipBox = visual(QRect(end, middle - chipHeight / 2, chipWidth, chipHeight));
        painter->setBrush(active ? QColor(Qt::white) : rgb(chipFill));
        painter->drawRoundedRect(QRectF(chipBox), chipRadius, chipRadius);
        painter->setPen(rgb(active ? KorviTheme::primary : KorviTheme::onSurfaceVariant));
        painter->setFont(chipFont);
        painter->drawText(chipBox, Qt::AlignCenter, chip);
        end -= 12;

        // The texts between the tile and the end.
        const int textStart = rowPadding + tileSize + 12;
        // A very narrow row could make this negative, so it stops at 0.
        const int textWidth = qMax(0, end - textStart);
        const int leading =
            int(QStyle::visualAlignment(direction, Qt::AlignLeading | Qt::AlignVCenter)) | Qt::TextSingleLine;
        const QFont labelFont = KorviTypography::font(800, 14);
        const QFont descriptionFont = KorviTypography::font(500, 12);
        const QFontMetrics labelMetrics(labelFont);
        const QFontMetrics descriptionMetrics(descriptionFont);
        const int labelHeight = labelMetrics.height();
        const int descriptionHeight = descriptionMetrics.height();
        // The label and description overlap by 4 pixels and are centred together; the
        // description's rectangle below takes off the same 4.
        const int top = middle - (labelHeight + descriptionHeight - 4) / 2;
        painter->setPen(rgb(active ? KorviTheme::primary : KorviTheme::navy));
        painter->setFont(labelFont);
        painter->drawText(visual(QRect(textStart, top, textWidth, labelHeight)), leading,
                          labelMetrics.elidedText(command.label, Qt::ElideRight, textWidth));
        painter->setPen(rgb(KorviTheme::onSurfaceVariant));
        painter->setFont(descriptionFont);
        painter->drawText(visual(QRect(textStart, top + labelHeight - 4, textWidth, descriptionHeight)),
                          leading,
                          descriptionMetrics.elidedText(command.description, Qt::ElideRight, textWidth));
        painter->restore();
    }

private:
    const ResultModel *m_model;
};

// --- the dialog --------------------------------------------------------------

KorviCommandPalette::KorviCommandPalette(const QString &activeId, const QStringList &favoriteIds,
                                         const QStringList &recentIds, const QStringList &allowedIds,
                                         QWidget *parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_activeId(activeId)
    , m_favoriteIds(favoriteIds)
    , m_recentIds(recentIds)
    , m_allowedIds(allowedIds)
    , m_search(new QLineEdit)
    , m_list(new QListView)
    , m_model(new ResultModel(activeId, this))
    , m_body(new QStackedWidget)
    , m_empty(new KorviLabel(noResultText()))
{
    setObjectName(QStringLiteral("korvi-command-palette"));
    // Leaves the corners outside the rounded panel of paintEvent transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);

    m_search->setObjectName(QStringLiteral("korvi-command-palette-search"));
    m_search->setPlaceholderText(hintText());
    m_search->setClearButtonEnabled(false);
    m_search->addAction(KorviIcons::icon(QStringLiteral("search"), rgb(KorviTheme::onSurfaceVariant), 22),
                        QLineEdit::LeadingPosition);
    // The badge is a child of the field and in no layout; eventFilter places it whenever the field
    // is resized.
    auto *enterBadge = new KorviKeyBadge(QStringLiteral("Enter"), m_search);
    enterBadge->setObjectName(QStringLiteral("korvi-command-palette-enter"));
    // Installed before the field is laid out, so its first resize already places the badge and
    // sets the text margins.
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, &KorviCommandPalette::queryChanged);
    connect(m_search, &QLineEdit::returnPressed, this, &KorviCommandPalette::chooseCurrent);

    m_list->setObjectName(QStringLiteral("korvi-command-palette-results"));
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate, so the list is made its parent.
    m_list->setItemDelegate(new RowPainter(m_model, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Valid because the delegate gives every row the same height; it spares the view from
    // measuring each one.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    // Nothing is ever selected; the current index alone says which row Enter takes.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // A click on the list must not take the focus from the field, where typing and the arrow keys
    // are handled.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lets the view learn which row is under the pointer, which RowPainter sees as
    // State_MouseOver.
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setAutoFillBackground(false);
    // The index is turned into an id, so a click goes through the same checks as Enter.
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { choose(index.data(ResultModel::CommandRole).toString()); });

    m_empty->setObjectName(QStringLiteral("korvi-command-palette-empty"));
    m_empty->setLogicalAlignment(Qt::AlignCenter);
    KorviTypography::style(600, rgb(KorviTheme::onSurfaceVariant), 14).applyTo(m_empty);
    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 14);
    column->setSpacing(12);
    column->addWidget(m_search);
    column->addWidget(divider);
    column->addWidget(m_body, 1);

    // The palette opens as if the query were empty, with the suggestions and not a search.
    m_model->setResults(KorviDesktopCommandCatalog::suggested(m_allowedIds, m_favoriteIds, m_recentIds));
    m_body->setCurrentWidget(m_model->rowCount() > 0 ? static_cast<QWidget *>(m_list) : m_empty);
    // In an empty model this index is invalid, which leaves no current row and makes currentRow()
    // return -1.
    m_list->setCurrentIndex(m_model->index(0, 0));
    // Focus given to the dialog itself goes on to the field.
    setFocusProxy(m_search);
    m_search->setFocus(Qt::OtherFocusReason);
    // A first size from the parent's window; placeInWindow works it out again at each show, as the
    // window may have changed by then.
    if (parent != nullptr)
        resize(sizeWithin(parent->window()->size()));
    else
        resize(preferredWidth, preferredHeight);
}

KorviCommandPalette::~KorviCommandPalette() = default;

QString KorviCommandPalette::hintText()
{
    return QStringLiteral("اكتب: بيع، باركود، مخزون، تقرير، مزامنة، إغلاق تبويب...");
}

QString KorviCommandPalette::noResultText()
{
    return QStringLiteral("لا توجد نتيجة مطابقة.");
}

QString KorviCommandPalette::moduleChipText()
{
    return QStringLiteral("وحدة");
}

QString KorviCommandPalette::actionChipText()
{
    return QStringLiteral("أمر");
}

const QList<KorviDesktopCommand> &KorviCommandPalette::results() const
{
    return m_model->results();
}

bool KorviCommandPalette::isActiveRow(int row) const
{
    return m_model->isActive(row);
}

int KorviCommandPalette::currentRow() const
{
    return m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
}

QSize KorviCommandPalette::sizeWithin(const QSize &window)
{
    // The preferred size, reduced to keep the insets free on both sides. A window smaller than its
    // insets gives 0 and not a negative size.
    return {qMax(0, qMin(preferredWidth, window.width() - 2 * sideInset)),
            qMax(0, qMin(preferredHeight, window.height() - 2 * verticalInset))};
}

void KorviCommandPalette::queryChanged(const QString &text)
{
    // A query of nothing but spaces counts as empty and brings the suggestions back.
    const QString query = text.trimmed();
    m_model->setResults(query.isEmpty()
                            ? KorviDesktopCommandCatalog::suggested(m_allowedIds, m_favoriteIds, m_recentIds)
                            : KorviDesktopCommandCatalog::search(query, m_allowedIds));
    m_body->setCurrentWidget(m_model->rowCount() > 0 ? static_cast<QWidget *>(m_list) : m_empty);
    // The reset dropped the current row, so the first result becomes the one Enter takes; with no
    // results the index is invalid and Enter does nothing.
    m_list->setCurrentIndex(m_model->index(0, 0));
    m_list->scrollToTop();
}

void KorviCommandPalette::chooseCurrent()
{
    // With nothing listed Enter does nothing and the palette stays open.
    const int row = currentRow();
    if (row >= 0 && row < results().size())
        choose(results().at(row).id);
}

void KorviCommandPalette::moveCurrent(int step)
{
    const int count = m_model->rowCount();
    if (count == 0)
        return;
    // The move stops at both ends instead of wrapping: with 5 rows, Down on row 4 stays on 4. No
    // current row counts as row 0, so Down then goes to row 1.
    const int row = std::clamp(qMax(0, currentRow()) + step, 0, count - 1);
    const QModelIndex index = m_model->index(row, 0);
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
    // RowPainter draws the ring from the view's current index, so both the row left and the row
    // reached need painting again.
    m_list->viewport()->update();
}

// Takes only an id that is listed now, and only the first one: once m_chosen is set, a further
// click or Enter returns false and cannot replace it.
bool KorviCommandPalette::choose(const QString &commandId)
{
    const bool listed =
        std::any_of(results().cbegin(), results().cend(),
                    [&](const KorviDesktopCommand &command) { return command.id == commandId; });
    if (!listed || !m_chosen.isEmpty())
        return false;
    // Stored before accept(), which emits the dialog's signals, so a handler they run already
    // finds the choice.
    m_chosen = commandId;
    accept();
    return true;
}

void KorviCommandPalette::placeInWindow()
{
    QWidget *host = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (host == nullptr)
        return;
    // Centres the palette over the parent's window in screen coordinates, since a popup is a
    // window of its own. Over a window of 1200 by 800 at (100, 50), a palette of 700 by 500 goes
    // to (350, 200). Without a parent the position is left alone.
    const QSize size = sizeWithin(host->size());
    resize(size);
    const QPoint origin = host->mapToGlobal(QPoint(0, 0));
    move(origin.x() + (host->width() - size.width()) / 2, origin.y() + (host->height() - size.height()) / 2);
}

void KorviCommandPalette::showEvent(QShowEvent *event)
{
    // Comes before the base class, which positions a dialog itself unless it has already been
    // moved.
    placeInWindow();
    QDialog::showEvent(event);
    m_search->setFocus(Qt::PopupFocusReason);
}

void KorviCommandPalette::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(rgb(KorviTheme::outline), 1));
    painter.setBrush(rgb(KorviTheme::surface));
    // The half pixel keeps the 1 pixel border inside the window.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

void KorviCommandPalette::keyPressEvent(QKeyEvent *event)
{
    // Enter chooses the first result (the field reports its own Enter and
    // passes the key on); a dialog would otherwise take it for its default
    // button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // With the focus in the field, returnPressed has already run chooseCurrent for this key
        // press.
        if (!m_search->hasFocus())
            chooseCurrent();
        event->accept();
        return;
    }
    // Other keys keep the dialog's behaviour, such as Escape closing it.
    QDialog::keyPressEvent(event);
}

bool KorviCommandPalette::eventFilter(QObject *watched, QEvent *event)
{
    // The focus stays in the field; its arrow keys walk the list.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int step = key->key() == Qt::Key_Down ? 1 : key->key() == Qt::Key_Up ? -1 : 0;
        // Arrows from the keypad carry KeypadModifier and count as plain ones. With Shift, Ctrl or
        // Alt the key stays with the field.
        if (step != 0 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            moveCurrent(step);
            // The key is consumed, so the text cursor does not move as well.
            return true;
        }
    }
    if (watched == m_search && event->type() == QEvent::Resize) {
        if (auto *badge = m_search->findChild<KorviKeyBadge *>()) {
            // The badge sits 14 pixels from the trailing edge, centred in height. In a field 600
            // wide a badge of 50 goes to 600 - 50 - 14 = 536, which mirrors to 14 in
            // right-to-left.
            const QSize size = badge->sizeHint();
            const QRect logical(m_search->width() - size.width() - 14,
                                (m_search->height() - size.height()) / 2, size.width(), size.height());
            badge->setGeometry(QStyle::visualRect(m_search->layoutDirection(), m_search->rect(), logical));
            // Room for the badge at the field's trailing edge (the margins are physical).
            const int room = size.width() + 10;
            // In right-to-left the trailing edge is the left one, so the room goes to the first
            // margin instead of the third; long text then stops short of the badge.
            if (m_search->layoutDirection() == Qt::RightToLeft)
                m_search->setTextMargins(room, 0, 0, 0);
            else
                m_search->setTextMargins(0, 0, room, 0);
        }
    }
    return QDialog::eventFilter(watched, event);
}
