/*
 * Turns a stocktake draft into filtered rows and shows each row as a card whose count field is
 * edited in place. The model keeps the whole draft beside the rows that pass the search, and the
 * delegate fills a card from a row through showLine. Typing travels the other way: the card cleans
 * the text, checks it against the line's limit and emits it, and the delegate passes it to its
 * callback. The model does not store that count itself; the rows change when setDraft brings a
 * draft that holds it. A number above the limit puts the card in a refusing state, shared by the
 * text handler and the event filter, that swallows the digits still to come.
 */
#include "desktop_stocktake_list_model.h"

#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/wrapped_lines.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::ui::textLabel;

namespace {

// Only digits stay, Arabic-Indic and Persian ones read as ASCII digits
// ("٢15" counts 215): letters and signs are dropped as they are typed or
// pasted.
QString digitsOnly(const QString &text)
{
    // Digits are converted first, so the plain ASCII range test below is enough. Text without a
    // digit gives an empty string, which callers read as no count.
    QString digits;
    for (const QChar c : korvi::ui::latinDigits(text)) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

} // namespace

// --- model ---------------------------------------------------------------------------

DesktopStocktakeListModel::DesktopStocktakeListModel(QObject *parent)
    : QAbstractListModel(parent)
{}

QString DesktopStocktakeListModel::stateText(const DesktopStocktakeLine &line)
{
    // An absent count is tested before anything else, because a count of 0 is a real count and
    // must not read as uncounted.
    if (!line.countedQuantity)
        return QStringLiteral("لم يُعد");
    if (!line.hasDifference())
        return QStringLiteral("مطابق");
    // The count has a value here, since the first test returned otherwise.
    const qint64 counted = *line.countedQuantity;
    const qint64 expected = line.expectedQuantity;
    // Unsigned, so a difference beyond the signed range still reads right.
    const QString magnitude = counted > expected ? QString::number(quint64(counted) - quint64(expected))
                                                 : QString::number(quint64(expected) - quint64(counted));
    // The sign is that of counted minus expected: 7 counted against 10 expected gives "-3", and 12
    // against 10 gives "+2". showLine looks for this same leading word, so the two texts must
    // change together.
    return QStringLiteral("الفرق ") + QChar(counted > expected ? u'+' : u'-') + magnitude;
}

qint64 DesktopStocktakeListModel::countLimit(const DesktopStocktakeLine &line)
{
    // A recorded stock of 1,200,000 gives a limit of 1,200,000, while one of 40 gives 999,999.
    return qMax(countCeiling, line.expectedQuantity);
}

QString DesktopStocktakeListModel::countRefusedText()
{
    return QStringLiteral("لم يُسجل العد: العد الفعلي لا يتجاوز 999,999 وحدة، ويبدو أن رمزاً مُسح في "
                          "حقل العد. أُعيد العد السابق.");
}

bool DesktopStocktakeListModel::matches(const DesktopStocktakeLine &line, const QString &search)
{
    // Trimming comes first, so a search of blanks alone counts as empty and matches every line.
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return true;
    // Name and barcode are searched as one text, so a match may span the space: "ol 12" finds the
    // name "Panadol" with the barcode "123".
    return (line.productName + u' ' + line.barcode).toLower().contains(needle);
}

QList<DesktopStocktakeLine> DesktopStocktakeListModel::shownLines(const DesktopStocktakeDraft &draft) const
{
    QList<DesktopStocktakeLine> shown;
    for (const DesktopStocktakeLine &line : draft.lines) {
        if (matches(line, m_search))
            shown.append(line);
    }
    return shown;
}

void DesktopStocktakeListModel::setDraft(const DesktopStocktakeDraft &draft)
{
    // The draft is kept whole, hidden lines included, so that setSearch can filter again without
    // being handed a draft.
    m_draft = draft;
    QList<DesktopStocktakeLine> shown = shownLines(draft);
    // Rows count as the same only when the item ids agree position by position; a changed order
    // leads to a reset just as an added or removed line does.
    bool sameRows = shown.size() == m_rows.size();
    for (qsizetype i = 0; sameRows && i < shown.size(); ++i)
        sameRows = shown.at(i).itemId == m_rows.at(i).itemId;
    if (!sameRows) {
        beginResetModel();
        // The rows are swapped between the begin and end calls, as Qt requires, so views do not
        // read a half-changed list.
        m_rows = std::move(shown);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown.at(i) == m_rows.at(i))
            continue;
        // The row is stored before the signal goes out, because the view answers dataChanged by
        // reading the new values, and an open card is refreshed through setEditorData.
        m_rows[i] = shown.at(i);
        const QModelIndex changed = index(int(i));
        Q_EMIT dataChanged(changed, changed);
    }
}

void DesktopStocktakeListModel::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    // The text must be stored before shownLines runs, since the filter reads m_search and not the
    // argument.
    m_search = text;
    beginResetModel();
    m_rows = shownLines(m_draft);
    endResetModel();
}

const DesktopStocktakeLine &DesktopStocktakeListModel::lineAt(int row) const
{
    // The row must lie in 0 to rowCount() - 1. The result refers into m_rows, so it should not be
    // held across a setDraft or setSearch.
    return m_rows.at(row);
}

int DesktopStocktakeListModel::rowOfItem(qint64 itemId) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).itemId == itemId)
            return int(i);
    }
    // An item can be in the draft and still give -1, when the current search hides it.
    return -1;
}

int DesktopStocktakeListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DesktopStocktakeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DesktopStocktakeLine &line = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return line.productName;
    case ItemIdRole:
        return line.itemId;
    case CountTextRole:
        // A count of 0 gives "0"; the empty text is kept for a line without a count.
        return line.countedQuantity ? QString::number(*line.countedQuantity) : QString();
    case StateRole:
        return stateText(line);
    case DifferenceRole:
        return line.hasDifference();
    default:
        return {};
    }
}

Qt::ItemFlags DesktopStocktakeListModel::flags(const QModelIndex &index) const
{
    // ItemIsSelectable is left out, so clicking a row does not select it.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

// --- card ------------------------------------------------------------------------------

DesktopStocktakeCard::DesktopStocktakeCard(QWidget *parent)
    : QWidget(parent)
    , m_name(textLabel(QString(), 800, 14, KorviTheme::onSurface, this))
    , m_barcode(textLabel(QString(), 500, 11, KorviTheme::onSurfaceVariant, this))
    , m_expected(textLabel(QString(), 700, 13, KorviTheme::onSurface, this))
    , m_count(new QLineEdit(this))
    , m_state(textLabel(QString(), 800, 13, KorviTheme::onSurfaceVariant, this))
{
    setObjectName(QStringLiteral("stocktake-card"));
    // Without a filled background, the view shows through the rounded corners and the gap that
    // paintEvent leaves between cards.
    setAutoFillBackground(false);
    // The card has a fixed height, so these labels stay on one line instead of wrapping into a
    // taller one.
    m_barcode->setWordWrap(false);
    m_expected->setWordWrap(false);
    m_state->setWordWrap(false);
    m_state->setObjectName(QStringLiteral("stocktake-state"));

    m_count->setObjectName(QStringLiteral("stocktake-count"));
    m_count->setPlaceholderText(QStringLiteral("العد الفعلي"));
    m_count->setAccessibleName(QStringLiteral("العد الفعلي"));
    m_count->setInputMethodHints(Qt::ImhDigitsOnly);
    m_count->setFixedWidth(countFieldWidth);
    // Digits are typed left to right even though the surrounding text is Arabic.
    m_count->setLayoutDirection(Qt::LeftToRight);
    // The filter sees focus changes and key presses before the field does, which the refusal of a
    // long code depends on.
    m_count->installEventFilter(this);
    // textEdited fires for the user's edits and not for setText, so the corrections made below and
    // in showLine do not call this handler again.
    connect(m_count, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString digits = digitsOnly(text);
        bool fits = false;
        const qint64 count = digits.toLongLong(&fits);
        // Empty text is allowed and means no count. A number too long for 64 bits fails to
        // convert, so fits is tested as well as the limit. With a limit of 999,999 the code
        // 6291041500213 passes as far as 629104 and is refused at its seventh digit, 6291041.
        if (!digits.isEmpty() && (!fits || count > m_countLimit)) {
            m_refusing = true;
            m_count->setText(m_countBeforeTyping);
            // The earlier digits were already emitted as counts (629104 in that example), so the
            // old text is sent again to undo them in the draft. This goes out before countRefused,
            // so a listener told of the refusal has already received the restored count.
            Q_EMIT countEdited(m_itemId, m_countBeforeTyping);
            Q_EMIT countRefused(m_itemId);
            return;
        }
        if (digits != text) {
            // The cursor stays after the digits that were before it.
            const int cursor = int(digitsOnly(text.left(m_count->cursorPosition())).size());
            // setText moves the cursor to the end, so the position is worked out before it and set
            // after it. For "1a2" with the cursor behind the "a", the text becomes "12" and the
            // cursor lands at 1.
            m_count->setText(digits);
            m_count->setCursorPosition(cursor);
        }
        Q_EMIT countEdited(m_itemId, digits);
    });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 8, 18, 8);
    row->setSpacing(18);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(m_name);
    names->addWidget(m_barcode);
    row->addLayout(names, 1);
    // The minimum widths here and on the state, with the fixed width of the count field, keep the
    // columns lined up from card to card; the names take the space left over.
    m_expected->setMinimumWidth(130);
    row->addWidget(m_expected, 0, Qt::AlignVCenter);
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    m_state->setMinimumWidth(150);
    row->addWidget(m_state, 0, Qt::AlignVCenter);
}

void DesktopStocktakeCard::showLine(const QModelIndex &index)
{
    // The signals carry this id, so it has to follow the row whenever the card is filled again.
    m_itemId = index.data(DesktopStocktakeListModel::ItemIdRole).toLongLong();
    // As the stocktake sheet prints it: cleaned, in its own direction, one
    // line ended with "…" when it is longer.
    korvi::ui::showName(m_name, index.data(Qt::DisplayRole).toString());
    // The index must come directly from a DesktopStocktakeListModel, because the line is read
    // through lineAt and not only through roles.
    const auto *model = qobject_cast<const DesktopStocktakeListModel *>(index.model());
    const DesktopStocktakeLine &line = model->lineAt(index.row());
    // An applied difference whose answer never came stays said on its
    // line until a repeat settles it.
    const bool pending = !line.pendingOperationId.isEmpty();
    m_barcode->setText(pending ? pendingText()
                               : (line.barcode.isEmpty() ? QStringLiteral("بدون باركود") : line.barcode));
    // The pending sentence is longer than a barcode and does not wrap, so the tooltip gives it in
    // full.
    m_barcode->setToolTip(pending ? pendingText() : QString());
    // The style is applied only when the state flips. The flag starts false, matching the weight
    // and colour the constructor gave the label.
    if (pending != m_pendingShown) {
        m_pendingShown = pending;
        KorviTypography::style(pending ? 700 : 500,
                               QColor::fromRgba(pending ? KorviTheme::amber : KorviTheme::onSurfaceVariant),
                               11)
            .applyTo(m_barcode);
    }
    m_expected->setText(QStringLiteral("المسجل: ") + QString::number(line.expectedQuantity));
    m_countLimit = DesktopStocktakeListModel::countLimit(line);
    // The field is rewritten only when the count it stands for changed (an
    // applied difference removes it): rewriting what the user is typing
    // would move the cursor.
    const QString countText = index.data(DesktopStocktakeListModel::CountTextRole).toString();
    const QString shown = m_count->text().trimmed();
    bool shownOk = false;
    const qint64 shownCount = shown.toLongLong(&shownOk);
    // Numbers are compared by value, so "007" in the field equals a count of 7 and is left as
    // typed. An empty field equals only an absent count, not 0.
    const bool same = shown.isEmpty()
                          ? countText.isEmpty()
                          : (shownOk && !countText.isEmpty() && shownCount == countText.toLongLong());
    if (!same)
        m_count->setText(countText);
    // The plain text is kept for stateText(); the direction marks go only into the label.
    m_stateText = index.data(DesktopStocktakeListModel::StateRole).toString();
    // The signed difference stays left to right, its sign before its digits.
    const QString differenceLabel = QStringLiteral("الفرق ");
    m_state->setText(m_stateText.startsWith(differenceLabel)
                         ? differenceLabel +
                               korvi::ui::leftToRightRun(m_stateText.mid(differenceLabel.size()))
                         : m_stateText);
    const bool difference = index.data(DesktopStocktakeListModel::DifferenceRole).toBool();
    const bool counted = !countText.isEmpty();
    // Amber marks a difference, the primary colour a count that matches, and the muted colour a
    // line not yet counted.
    const QRgb tint =
        difference ? KorviTheme::amber : (counted ? KorviTheme::primary : KorviTheme::onSurfaceVariant);
    if (tint != m_stateTint) {
        m_stateTint = tint;
        KorviTypography::style(800, QColor::fromRgba(tint), 13).applyTo(m_state);
    }
}

bool DesktopStocktakeCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_count)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // Taken once per focus and not per keystroke, so a refusal goes back past every digit
        // entered since the field was entered.
        m_countBeforeTyping = m_count->text();
    } else if (event->type() == QEvent::FocusOut) {
        m_refusing = false;
    } else if (event->type() == QEvent::KeyPress && m_refusing) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // The empty test is needed because all_of is true for an empty text: a key such as Shift
        // would otherwise pass as a digit. isDigit also accepts Arabic-Indic digits, which
        // digitsOnly would turn into a count.
        const bool digits =
            !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
        // Returning true stops the event here, so the field does not change and textEdited does
        // not fire.
        if (digits)
            return true;
        // Another key ends the refusal and, unless it is Enter, still reaches the field as normal
        // input.
        m_refusing = false;
        // The code's own Enter ends it and goes nowhere else.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString DesktopStocktakeCard::pendingText()
{
    return QStringLiteral("لم يصل تأكيد الخادم وقد يكون الفرق طُبق؛ إعادة التطبيق لا تكرره.");
}

QString DesktopStocktakeCard::stateText() const
{
    return m_stateText;
}

void DesktopStocktakeCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half pixel centres the one-pixel outline on whole pixels. The 3.5 above and below makes
    // the shape 69 high in a card of 76 and separates neighbouring cards.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 3.5, -0.5, -3.5), 12, 12);
    painter.fillPath(path, QColor::fromRgba(KorviTheme::surface));
    painter.setPen(QPen(QColor::fromRgba(KorviTheme::outline), 1));
    painter.drawPath(path);
}

// --- delegate ----------------------------------------------------------------------------

DesktopStocktakeCardDelegate::DesktopStocktakeCardDelegate(CountEdited onCountEdited,
                                                           CountRefused onCountRefused, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_onCountEdited(std::move(onCountEdited))
    , m_onCountRefused(std::move(onCountRefused))
{}

QWidget *DesktopStocktakeCardDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                    const QModelIndex &) const
{
    auto *card = new DesktopStocktakeCard(parent);
    // The card starts without a line; the view calls setEditorData to fill it. The connections use
    // the delegate as context, so they end with it, and an empty callback is skipped.
    connect(card, &DesktopStocktakeCard::countEdited, this, [this](qint64 itemId, const QString &text) {
        if (m_onCountEdited)
            m_onCountEdited(itemId, text);
    });
    connect(card, &DesktopStocktakeCard::countRefused, this, [this](qint64 itemId) {
        if (m_onCountRefused)
            m_onCountRefused(itemId);
    });
    return card;
}

void DesktopStocktakeCardDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *card = qobject_cast<DesktopStocktakeCard *>(editor))
        card->showLine(index);
}

void DesktopStocktakeCardDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // The count reaches the draft as it is typed, not when the card closes.
}

void DesktopStocktakeCardDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                        const QModelIndex &) const
{
    // The card takes the whole row, and paintEvent draws the gap between cards inside it.
    editor->setGeometry(option.rect);
}

QSize DesktopStocktakeCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // No width of its own: the list gives each card the width of its view,
    // whatever it was before (a width from an earlier, wider layout would
    // keep the cards wider than the view and scroll them sideways).
    return {0, DesktopStocktakeCard::height};
}

// The base class would draw the product name behind the card, where the transparent corners and
// margins could show it.
void DesktopStocktakeCardDelegate::paint(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The card on the row paints it.
}
