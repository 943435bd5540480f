/*
 * Takes a barcode typed by a keyboard-like scanner and returns it to a waiting coroutine. The
 * entry widget owns the field and emits the trimmed code; the page wraps it in a dialog, stores
 * the code it receives and accepts. scan() ties this together: it creates the page, fits it to the
 * opener's window, opens it and turns the outcome into an optional code. The code moves from field
 * to signal to m_code and last to the string that scan() returns.
 */
#include "barcode_scanner_page.h"

#include "app/screens/ordering/ordering_widgets.h"
#include "app/screens/ordering/warehouse_picker.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_page_backdrop.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

// Builds the card with its field and button, then centres it in the page. The explanation asks the
// user to keep the field selected, because the scanner's keystrokes go to the focused widget.
DesktopBarcodeEntry::DesktopBarcodeEntry(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("barcode-entry"));
    QFrame *card = korvi::ui::cardFrame(this);
    card->setMaximumWidth(560);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);
    auto *icon = new QLabel(card);
    icon->setPixmap(KorviIcons::pixmap(u"qr_code_scanner", 72, QColor::fromRgba(KorviTheme::primary),
                                       devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *heading =
        textLabel(QStringLiteral("امسح الباركود بقارئ USB"), 800, 16, KorviTheme::onSurface, card);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto *explanation =
        textLabel(QStringLiteral("يعمل قارئ USB كلوحة مفاتيح. أبقِ الحقل محدداً ثم امسح العبوة."), 600, 11,
                  KorviTheme::onSurfaceVariant, card);
    explanation->setAlignment(Qt::AlignCenter);
    column->addWidget(explanation);
    column->addWidget(textLabel(QStringLiteral("الباركود"), 700, 11, KorviTheme::onSurface, card));
    m_field = new QLineEdit(card);
    m_field->setObjectName(QStringLiteral("barcode-field"));
    m_field->setAccessibleName(QStringLiteral("الباركود"));
    m_field->addAction(KorviIcons::icon(u"qr_code", QColor::fromRgba(KorviTheme::onSurfaceVariant), 20),
                       QLineEdit::LeadingPosition);
    column->addWidget(m_field);
    m_use = korvi::ordering::labelledButton(QStringLiteral("استخدام الباركود"), QStringLiteral("search"),
                                            true, card);
    column->addWidget(m_use);

    // The card's stretch of 100 against 1 on each side lets it fill a narrow row, up to its
    // maximum width of 560. In a row 1000 wide it gets 560 and the two sides share the rest, about
    // 220 each.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card, 100);
    row->addStretch(1);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->addStretch(1);
    page->addLayout(row);
    // Twice the stretch below as above puts the card a little over the middle: of 300 spare
    // pixels, 100 go above it and 200 below.
    page->addStretch(2);

    // Enter in the field and a click on the button end in the same slot, so both follow the same
    // rule for blank input.
    connect(m_field, &QLineEdit::returnPressed, this, &DesktopBarcodeEntry::submit);
    connect(m_use, &QPushButton::clicked, this, &DesktopBarcodeEntry::submit);
}

void DesktopBarcodeEntry::showEvent(QShowEvent *event)
{
    // Runs each time the widget is shown, so the field regains the focus after it was hidden as
    // well.
    QWidget::showEvent(event);
    // The scanner types into whatever holds the focus.
    m_field->setFocus(Qt::OtherFocusReason);
}

void DesktopBarcodeEntry::submit()
{
    const QString code = m_field->text().trimmed();
    if (code.isEmpty()) {
        // A click on the button may have moved the focus there; giving it back lets the next scan
        // land in the field.
        m_field->setFocus(Qt::OtherFocusReason);
        return;
    }
    Q_EMIT submitted(code);
}

// The entry is created without a parent and handed to the backdrop further down, which fills the
// space under the title bar.
BarcodeScannerPage::BarcodeScannerPage(QWidget *parent)
    : QDialog(parent)
    , m_entry(new DesktopBarcodeEntry)
{
    setObjectName(QStringLiteral("barcode-scanner"));
    setWindowTitle(title());
    auto *bar = new korvi::ui::PageTitleBar(title(), this);
    m_close = korvi::ui::dialogCloseButton(KorviTheme::primary, bar);
    // The close button goes before the title, and the trailing stretch keeps both at the leading
    // edge. The cast guards against a title bar with another kind of layout, which would be left
    // as it is.
    if (auto *barRow = qobject_cast<QHBoxLayout *>(bar->layout())) {
        barRow->insertWidget(0, m_close);
        barRow->addStretch(1);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(new KorviPageBackdrop(m_entry, this), 1);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // The code is stored before accept(), because accepted is emitted during that call and the
    // handler in scan() reads code() right then.
    connect(m_entry, &DesktopBarcodeEntry::submitted, this, [this](const QString &code) {
        m_code = code;
        accept();
    });
}

QString BarcodeScannerPage::title()
{
    return QStringLiteral("قارئ الباركود المكتبي");
}

QCoro::Task<std::optional<QString>> BarcodeScannerPage::scan(QWidget *opener)
{
    auto *page = new BarcodeScannerPage(opener);
    korvi::ordering::fillWindow(page, opener);
    // The shared string outlives the page's own copy, so the code can be returned after the wait
    // without reading the page again.
    auto code = std::make_shared<QString>();
    connect(page, &QDialog::accepted, page, [page, code] { *code = page->code(); });
    auto waiting = korvi::ui::openAndWait(page);
    const int result = co_await std::move(waiting);
    // A result counts only if the page was accepted and a code was copied; closing the page gives
    // no value.
    if (result != QDialog::Accepted || code->isEmpty())
        co_return std::nullopt;
    co_return *code;
}
