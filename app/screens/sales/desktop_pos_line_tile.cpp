#include "desktop_pos_line_tile.h"

#include "app/models/checked_arithmetic.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_drawn_icons.h"
#include "app/ui/wrapped_lines.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

QToolButton *iconButton(const QString &icon, const QColor &color, const QString &tooltip)
{
    auto *button = new QToolButton;
    // Drawn once: a row is built per scanned item, while the cashier waits.
    button->setIcon(korvi::ui::drawnIcon(icon, 18, color));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    // The theme gives icon buttons their size.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFocusPolicy(Qt::NoFocus);
    KorviTheme::setRole(button, KorviTheme::Role::IconButton);
    return button;
}

void setTextColor(QWidget *widget, QRgb color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    palette.setColor(QPalette::ButtonText, QColor::fromRgba(color));
    widget->setPalette(palette);
}

} // namespace

DesktopPosLineTile::DesktopPosLineTile(const DesktopPosLine &line, QWidget *parent)
    : QFrame(parent)
    , m_line(line)
    , m_square(new KorviLabel)
    , m_name(new KorviLabel)
    , m_detail(new KorviLabel)
    , m_minus(
          iconButton(QStringLiteral("remove"), QColor::fromRgba(KorviTheme::navy), QStringLiteral("تقليل")))
    , m_quantityButton(new QToolButton)
    , m_plus(iconButton(QStringLiteral("add"), QColor::fromRgba(KorviTheme::navy), QStringLiteral("زيادة")))
    , m_priceButton(new QPushButton)
    , m_delete(iconButton(QStringLiteral("delete_outline"), QColor::fromRgba(KorviTheme::error),
                          QStringLiteral("حذف الصنف")))
{
    setObjectName(QStringLiteral("pos-line-") + line.key());
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(64);

    m_square->setFixedSize(42, 42);
    m_square->setLogicalAlignment(Qt::AlignCenter);
    m_square->setFont(KorviTypography::font(800, 15));
    m_name->setFont(KorviTypography::font(800, 14));
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_detail->setFont(KorviTypography::font(500, 11));
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextColor(m_detail, KorviTheme::onSurfaceVariant);

    m_quantityButton->setObjectName(QStringLiteral("pos-line-quantity"));
    m_quantityButton->setFont(KorviTypography::font(800, 14));
    // A flat number between the steps (a text button would take the width
    // of a full button and squeeze the product name).
    m_quantityButton->setFixedSize(48, 36);
    m_quantityButton->setAutoRaise(true);
    m_quantityButton->setFocusPolicy(Qt::NoFocus);
    m_quantityButton->setCursor(Qt::PointingHandCursor);
    setTextColor(m_quantityButton, KorviTheme::primary);
    m_priceButton->setObjectName(QStringLiteral("pos-line-price"));
    m_priceButton->setFont(KorviTypography::font(700, 12));
    m_priceButton->setMinimumWidth(118);
    m_priceButton->setMinimumHeight(44);
    m_priceButton->setFocusPolicy(Qt::NoFocus);
    m_priceButton->setCursor(Qt::PointingHandCursor);
    KorviTheme::setRole(m_priceButton, KorviTheme::Role::OutlinedButton);

    // The stepper, the price box and the delete button stand at the end of
    // the row, or on a row of their own under the name when the tile is
    // too narrow for both (placeControls).
    m_controls = new QWidget(this);
    auto *controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    auto *stepper = new QHBoxLayout;
    stepper->setSpacing(2);
    stepper->addWidget(m_minus);
    stepper->addWidget(m_quantityButton);
    stepper->addWidget(m_plus);
    controls->addLayout(stepper);
    controls->addWidget(m_priceButton);
    controls->addWidget(m_delete);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);
    m_top = new QHBoxLayout;
    m_top->setSpacing(10);
    m_top->addWidget(m_square);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_name);
    texts->addWidget(m_detail);
    m_top->addLayout(texts, 1);
    m_top->addWidget(m_controls);
    column->addLayout(m_top);
    m_bottom = new QHBoxLayout;
    m_bottom->setContentsMargins(0, 0, 0, 0);
    m_bottom->addStretch(1);
    column->addLayout(m_bottom);
    m_priceRow = new QHBoxLayout;
    m_priceRow->setContentsMargins(0, 0, 0, 0);
    m_priceRow->addStretch(1);
    column->addLayout(m_priceRow);

    connect(m_minus, &QToolButton::clicked, this, [this] { Q_EMIT stepRequested(key(), -1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { Q_EMIT stepRequested(key(), 1); });
    connect(m_quantityButton, &QPushButton::clicked, this, [this] { Q_EMIT quantityRequested(key()); });
    connect(m_priceButton, &QPushButton::clicked, this, [this] { Q_EMIT priceRequested(key()); });
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT removeRequested(key()); });

    m_highlightAnimation.setDuration(highlightMs);
    m_highlightAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_highlightAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const qreal highlight = value.toReal();
        if (highlight == m_highlight)
            return;
        m_highlight = highlight;
        update();
    });
    refresh();
}

qint64 DesktopPosLineTile::unitsInStock(const DesktopPosLine &line)
{
    return line.stockQuantity() <= 0 ? 0 : line.unit().wholeUnitsIn(line.stockQuantity());
}

QString DesktopPosLineTile::detailText(const DesktopPosLine &line)
{
    const QString barcode =
        line.barcode().trimmed().isEmpty() ? QStringLiteral("بدون باركود") : line.barcode();
    return barcode + QStringLiteral(" • ") + line.unit().nameAr() + QStringLiteral(" • متوفر ") +
           QString::number(unitsInStock(line));
}

void DesktopPosLineTile::setLine(const DesktopPosLine &line)
{
    if (line == m_line)
        return;
    // A row made ahead of its line takes the name of the line it is given.
    if (line.key() != m_line.key())
        setObjectName(QStringLiteral("pos-line-") + line.key());
    m_line = line;
    refresh();
}

void DesktopPosLineTile::setStepLimits(bool canRaise, bool canLower)
{
    if (canRaise == m_canRaise && canLower == m_canLower)
        return;
    m_canRaise = canRaise;
    m_canLower = canLower;
    // Only the steps follow the limits; the name and its height stay.
    refreshSteps();
}

void DesktopPosLineTile::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    // The highlight moves from where it stands, from the animation's next
    // frame on; only the quantity square changes at once. So the frame of a
    // scan redraws the square of the row it leaves, not the whole row (its
    // name, steps and price box) beside the new line.
    m_highlightAnimation.stop();
    {
        const QSignalBlocker quiet(&m_highlightAnimation);
        m_highlightAnimation.setStartValue(m_highlight);
        m_highlightAnimation.setEndValue(selected ? 1.0 : 0.0);
    }
    m_highlightAnimation.start();
    QPalette palette = m_square->palette();
    palette.setColor(QPalette::WindowText,
                     QColor::fromRgba(selected ? KorviTheme::onInverseSurface : KorviTheme::navy));
    m_square->setPalette(palette);
    update(m_square->geometry());
}

QString DesktopPosLineTile::quantityText() const
{
    return QString::number(m_line.quantity());
}

QString DesktopPosLineTile::detail() const
{
    return detailText(m_line);
}

QString DesktopPosLineTile::shownName() const
{
    return m_name->text();
}

QString DesktopPosLineTile::priceText() const
{
    return iqFormat(m_line.unit().unitPriceIqd()) + QStringLiteral(" / ") + m_line.unit().nameAr();
}

QString DesktopPosLineTile::totalText() const
{
    try {
        return iqFormat(m_line.unit().lineTotalIqd(m_line.quantity()));
    } catch (const std::exception &) {
        return KorviNumericOverflow::text();
    }
}

void DesktopPosLineTile::fitQuantity()
{
    // A long quantity widens its square and its box rather than losing digits.
    // Measured in the fonts the style gives them, and the box with the
    // room its style keeps around the text.
    const QString quantity = quantityText();
    m_square->ensurePolished();
    m_quantityButton->ensurePolished();
    m_square->setFixedWidth(qMax(42, m_square->fontMetrics().horizontalAdvance(quantity) + 12));
    m_quantityButton->setFixedWidth(
        std::max({48, m_quantityButton->fontMetrics().horizontalAdvance(quantity) + 12,
                  m_quantityButton->sizeHint().width()}));
}

void DesktopPosLineTile::refresh()
{
    m_square->setText(quantityText());
    m_name->setToolTip(korvi::ui::nameRun(m_line.productName()));
    m_quantityButton->setText(quantityText());
    fitQuantity();
    refreshSteps();
    m_priceButton->setText(priceText() + u'\n' + totalText());
    // Its two lines in the font its style gives it, with the border: a
    // height the rows keep even where a layout still holds the box's
    // earlier, one-line size.
    m_priceButton->ensurePolished();
    m_priceButton->setMinimumHeight(std::max(44, m_priceButton->sizeHint().height()));
    // The name takes the room the controls leave it: it is fitted once they
    // hold their new texts and stand where this width puts them. A row not
    // given a size yet is placed by its first resize.
    if (testAttribute(Qt::WA_Resized))
        placeControls();
    elide();
    updateMinimumHeight();
}

void DesktopPosLineTile::refreshSteps()
{
    m_minus->setEnabled(m_canLower);
    m_plus->setEnabled(m_canRaise);
    m_plus->setToolTip(m_canRaise ? QStringLiteral("زيادة") : QStringLiteral("وصلت إلى المتوفر"));
}

void DesktopPosLineTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 1, -2, -3);
    const qreal t = m_highlight;
    if (t > 0) {
        QColor shadow = QColor::fromRgba(KorviTheme::shadow);
        shadow.setAlphaF(shadow.alphaF() * t);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow);
        painter.drawRoundedRect(box.translated(0, 2), 14, 14);
    }
    const QColor plain = QColor::fromRgba(KorviTheme::surface);
    const QColor tint = QColor::fromRgba(KorviTheme::primaryContainer);
    const QColor fill = QColor::fromRgbF(plain.redF() + (tint.redF() - plain.redF()) * t,
                                         plain.greenF() + (tint.greenF() - plain.greenF()) * t,
                                         plain.blueF() + (tint.blueF() - plain.blueF()) * t);
    const QColor border =
        t > 0.5 ? QColor::fromRgba(KorviTheme::primary) : QColor::fromRgba(KorviTheme::outline);
    painter.setPen(QPen(border, t > 0.5 ? 1.6 : 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 14, 14);

    // The quantity square, in inverse colours while selected.
    const QRectF square = QRectF(m_square->geometry()).adjusted(0, 0, 0, 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        QColor::fromRgba(m_selected ? KorviTheme::inverseSurface : KorviTheme::surfaceContainerHighest));
    painter.drawRoundedRect(square, 10, 10);
}

void DesktopPosLineTile::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeControls();
    elide();
    // The name's lines set the row's height.
    updateMinimumHeight();
}

void DesktopPosLineTile::placeControls()
{
    // Measured as one row of stepper, price box and delete button, wherever
    // they stand now.
    auto *row = static_cast<QHBoxLayout *>(m_controls->layout());
    const int gap = row->spacing();
    const int stepper =
        m_minus->sizeHint().width() + m_quantityButton->width() + m_plus->sizeHint().width() + 2 * 2;
    const int price = m_priceButton->sizeHint().width();
    const int remove = m_delete->sizeHint().width();
    const int controls = stepper + gap + price + gap + remove;
    // One row while the name keeps a readable width beside the controls.
    const QMargins margins = layout()->contentsMargins();
    const int oneRow = margins.left() + margins.right() + m_square->width() + 2 * m_top->spacing() +
                       minimumNameWidth + controls;
    const bool twoRows = width() < oneRow;
    // Under the name the controls keep one row where they fit; short of
    // that, the delete button goes up beside the name (a row saved in a
    // narrow invoice), and only then the price box takes a row of its own.
    const int inner = width() - margins.left() - margins.right();
    const bool deleteUp = twoRows && inner < controls && inner >= controls - gap - remove;
    const bool priceAlone = twoRows && inner < controls - gap - remove;
    if (deleteUp != m_deleteUp) {
        m_deleteUp = deleteUp;
        if (deleteUp) {
            row->removeWidget(m_delete);
            m_top->addWidget(m_delete, 0, Qt::AlignTop);
        } else {
            m_top->removeWidget(m_delete);
            row->addWidget(m_delete);
        }
    }
    if (priceAlone != m_priceAlone) {
        m_priceAlone = priceAlone;
        if (priceAlone) {
            row->removeWidget(m_priceButton);
            m_priceRow->addWidget(m_priceButton);
        } else {
            m_priceRow->removeWidget(m_priceButton);
            row->insertWidget(1, m_priceButton);
        }
    }
    if (twoRows != m_twoRows) {
        m_twoRows = twoRows;
        if (twoRows) {
            m_top->removeWidget(m_controls);
            m_bottom->addWidget(m_controls);
        } else {
            m_bottom->removeWidget(m_controls);
            m_top->addWidget(m_controls);
        }
    }
    updateMinimumHeight();
}

void DesktopPosLineTile::updateMinimumHeight()
{
    // Never squeezed below what its rows need (the name, the price over the
    // line total): a short invoice panel scrolls its lines instead.
    layout()->activate();
    setMinimumHeight(qMax(64, layout()->sizeHint().height()));
}

void DesktopPosLineTile::elide()
{
    // A long name wraps to a second line, so its strength and form stay in
    // view; only a name longer than that ends with an ellipsis.
    const int width = qMax(24, m_name->width());
    if (width != m_wrappedWidth || layoutDirection() != m_wrappedDirection ||
        m_line.productName() != m_wrappedName) {
        m_wrappedWidth = width;
        m_wrappedDirection = layoutDirection();
        m_wrappedName = m_line.productName();
        // Cleaned and isolated as the receipt prints it.
        const QString name =
            korvi::ui::wrappedName(m_wrappedName, m_name->font(), width, maxNameLines).join(u'\n');
        if (name != m_name->text())
            m_name->setText(name);
    }
    const int detailWidth = qMax(24, m_detail->width());
    const QString detail = detailText(m_line);
    if (detailWidth != m_fittedDetailWidth || detail != m_fittedDetail) {
        m_fittedDetailWidth = detailWidth;
        m_fittedDetail = detail;
        m_detail->setText(m_detail->fontMetrics().elidedText(detail, Qt::ElideRight, detailWidth));
    }
}

void DesktopPosLineTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT selectRequested(key());
    QFrame::mousePressEvent(event);
}
