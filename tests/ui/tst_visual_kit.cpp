/*
 * Builds the widgets of the shared visual kit in small themed windows and checks their state,
 * geometry, painted pixels and signals, saving screenshots along the way. initTestCase has to pass
 * first, because the right-to-left direction, the font and the colours compared later come from
 * the theme it installs. Each test then makes its own window, often a Page, fills it, shows it and
 * only then measures, since geometry is settled once the window is laid out. The test class holds
 * no data, so what the tests share is the application and its theme.
 */
#include "app/ui/brand_splash_page.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_brand_badge.h"
#include "app/ui/korvi_brand_logo.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_hero_panel.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_backdrop.h"
#include "app/ui/korvi_pill.h"
#include "app/ui/korvi_section_header.h"
#include "app/ui/placeholder_root.h"
#include "app/widgets/korvi_error_panel.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_brand_badge.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <stdexcept>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

namespace {

// Draws a widget on a transparent image. Passing DrawChildren alone leaves out the window
// background, so pixels the widget does not paint keep alpha 0 and can be told from painted ones.
// The image takes the widget's logical size, so one pixel stands for one layout unit.
QImage renderBare(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A page on the theme's background, as the kit's widgets sit in a screen.
struct Page
{
    // Declared before the layout because members are initialised in this order and the layout is
    // built on this widget. Widgets added to the layout become its children and are deleted with
    // the Page.
    QWidget widget;
    // Owned by the widget it was built on, so it must not be deleted separately.
    QVBoxLayout *layout;

    explicit Page(const QSize &size)
        : layout(new QVBoxLayout(&widget))
    {
        widget.setAutoFillBackground(true);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(16);
        widget.resize(size);
    }

    // Gives false if the window is not exposed in time. Callers wrap it in QVERIFY, so the test
    // stops there instead of measuring a window that is not laid out.
    bool show()
    {
        widget.show();
        return QTest::qWaitForWindowExposed(&widget);
    }
};

// The label comes back without a parent; the layout it is added to has to give it an owner.
QLabel *whiteLabel(const QString &text, int weight, qreal size)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    korvi::design::KorviTypography::style(weight, Qt::white, size).applyTo(label);
    return label;
}

// Adds up the differences in red, green and blue, from 0 for equal colours to 765 for black
// against white; alpha is not counted. Between 007F7A and 12304A it is 18 + 79 + 48 = 145.
qreal distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

} // namespace

// Qt Test runs the private slots in the order declared here, with initTestCase before the others.
// A slot ending in _data is not run as a test; it supplies the rows for the slot whose name it
// extends.
class TestVisualKit final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void metricTileShowsFormattedValueAndCutsWhenNarrow();
    void pillShowsItsIconOnlyWhenGiven();
    void sectionHeaderSubtitleIsOptional();
    void emptyStateButtonNeedsLabelAndAction_data();
    void emptyStateButtonNeedsLabelAndAction();
    void heroPanelGradientRunsFromTopStartToBottomEnd();
    void brandLogoLoadsItsImagesOrFallsBackToAmber();
    void brandBadgeAndBackdropWrapThePackage();
    void splashAnimatesInThenBreathes();
    void snackBarShowsReplacesAndHides();
    void snackBarActionRunsOnceAndContainsExceptions();
    void snackBarLeavesTheButtonsAtTheFootFree();
    void errorPanelShowsPlainTextAndAsksForRetry();
    void placeholderRootScreenshot();
};

void TestVisualKit::initTestCase()
{
    // If this fails, Qt Test does not go on to the tests, which would otherwise compare fonts and
    // colours against an unthemed application.
    QVERIFY(KorviTheme::install(*qApp));
    // Several checks below take the right edge as the start, so they hold only in this direction.
    QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
}

void TestVisualKit::metricTileShowsFormattedValueAndCutsWhenNarrow()
{
    Page page(QSize(560, 200));
    auto *row = new QHBoxLayout;
    auto *sales = new KorviMetricTile(QStringLiteral("point_of_sale"), QStringLiteral("مبيعات اليوم"),
                                      iqFormat(1250000), QColor::fromRgba(KorviTheme::primary));
    auto *narrow =
        new KorviMetricTile(QStringLiteral("inventory_2"), QStringLiteral("أصناف قاربت على النفاد"),
                            iqFormat(987654321), QColor::fromRgba(0xFFF59E0B));
    // 120 pixels are too few for this label and for a nine-digit amount with its currency, so both
    // lines have to be cut.
    narrow->setFixedWidth(120);
    row->addWidget(sales);
    row->addWidget(narrow);
    page.layout->addLayout(row);
    page.layout->addStretch();
    QVERIFY(page.show());

    // iqFormat groups the digits by thousands and puts the currency after them.
    QCOMPARE(sales->value(), QStringLiteral("1,250,000 د.ع"));
    QCOMPARE(sales->label(), QStringLiteral("مبيعات اليوم"));
    QVERIFY(!sales->valueLine()->isTruncated());
    // QFontInfo reports the font really in use, not the one asked for, so a substitute taken
    // because Cairo did not load fails here.
    QCOMPARE(QFontInfo(sales->valueLine()->font()).family(), QStringLiteral("Cairo"));
    // One line each: a narrow tile cuts, it does not grow taller.
    QVERIFY(narrow->valueLine()->isTruncated());
    QVERIFY(narrow->labelLine()->isTruncated());
    QCOMPARE(narrow->height(), sales->height());
    korvi::test::saveScreenshot(&page.widget, QStringLiteral("kit_metric_tiles"));
}

void TestVisualKit::pillShowsItsIconOnlyWhenGiven()
{
    Page page(QSize(360, 120));
    auto *row = new QHBoxLayout;
    auto *online =
        new KorviPill(QStringLiteral("متصل"), QColor::fromRgba(KorviTheme::primary), QStringLiteral("wifi"));
    auto *plain = new KorviPill(QStringLiteral("بانتظار المزامنة"), QColor::fromRgba(KorviTheme::secondary));
    row->addWidget(online);
    row->addWidget(plain);
    row->addStretch();
    page.layout->addLayout(row);
    page.layout->addStretch();
    QVERIFY(page.show());

    QVERIFY(online->hasIcon());
    QVERIFY(!plain->hasIcon());
    QCOMPARE(online->label(), QStringLiteral("متصل"));
    // Starts at the right in RTL: the first pill stands right of the second.
    QVERIFY(online->x() > plain->x());
    // Stadium shape: the corners stay clear, the middle is tinted.
    const QImage image = renderBare(online);
    // The first pixel lies outside the rounded end, so nothing may be painted there.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // One row below the top and half way along, the point is on the straight part of the outline,
    // so the tint has to reach it.
    QVERIFY(qAlpha(image.pixel(image.width() / 2, 1)) > 0);
    korvi::test::saveScreenshot(&page.widget, QStringLiteral("kit_pills"));
}

void TestVisualKit::sectionHeaderSubtitleIsOptional()
{
    Page page(QSize(520, 200));
    auto *full =
        new KorviSectionHeader(QStringLiteral("حركة المخزون"), QStringLiteral("آخر ٣٠ يوماً من الحركات"));
    // Markup in the title lets the check for plain text below stand for a real case.
    auto *bare = new KorviSectionHeader(QStringLiteral("<b>تنبيهات</b>"));
    page.layout->addWidget(full);
    page.layout->addWidget(bare);
    page.layout->addStretch();
    QVERIFY(page.show());

    QVERIFY(full->subtitleLabel() != nullptr);
    QCOMPARE(full->subtitleLabel()->text(), QStringLiteral("آخر ٣٠ يوماً من الحركات"));
    QVERIFY(bare->subtitleLabel() == nullptr);
    // Searching by object name as well catches a label that was created but is not returned by the
    // accessor.
    QVERIFY(bare->findChild<QLabel *>(QStringLiteral("subtitle")) == nullptr);
    // Alone, the title leaves no gap below it.
    QVERIFY(bare->sizeHint().height() < full->sizeHint().height());
    QCOMPARE(bare->titleLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(QFontInfo(bare->titleLabel()->font()).family(), QStringLiteral("Cairo"));
    // The bar stands at the start, the right edge in RTL, and the title is
    // aligned to it even when it begins with Latin letters or markup.
    QVERIFY(bare->titleLabel()->geometry().right() < bare->width() - 10);
    // Tested as a bit because alignment() also carries the vertical flags, so an equality check
    // could fail on those.
    QVERIFY(bare->titleLabel()->alignment() & Qt::AlignRight);
    korvi::test::saveScreenshot(&page.widget, QStringLiteral("kit_section_headers"));
}

// The rows cover the four combinations of label and action; a button is expected only when both
// are given.
void TestVisualKit::emptyStateButtonNeedsLabelAndAction_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("withAction");
    QTest::addColumn<bool>("hasButton");
    QTest::newRow("label and action") << QStringLiteral("إضافة صنف") << true << true;
    QTest::newRow("label without action") << QStringLiteral("إضافة صنف") << false << false;
    QTest::newRow("action without label") << QString() << true << false;
    QTest::newRow("neither") << QString() << false << false;
}

void TestVisualKit::emptyStateButtonNeedsLabelAndAction()
{
    QFETCH(QString, label);
    QFETCH(bool, withAction);
    QFETCH(bool, hasButton);

    // Declared before the page, so it is destroyed after it and the action stored in the widget
    // cannot outlive the counter it refers to.
    int runs = 0;
    // Stays empty in the rows without an action; an empty function is how the caller says there is
    // nothing to run.
    std::function<void()> action;
    if (withAction)
        action = [&runs] { ++runs; };
    Page page(QSize(520, 420));
    auto *state = new KorviEmptyState(
        QStringLiteral("inventory_2"), QStringLiteral("لا توجد أصناف بعد"),
        QStringLiteral("أضف أول صنف إلى المخزون ليظهر هنا مع كميته وتاريخ انتهائه."), label, action);
    page.layout->addWidget(state);
    QVERIFY(page.show());

    QCOMPARE(state->actionButton() != nullptr, hasButton);
    // Looks for a button of any name in the widget, so one that exists but is not returned by
    // actionButton() also counts.
    QCOMPARE(state->findChild<QPushButton *>() != nullptr, hasButton);
    if (hasButton) {
        QCOMPARE(state->actionButton()->text(), label);
        QTest::mouseClick(state->actionButton(), Qt::LeftButton);
        QCOMPARE(runs, 1);
    }
    // The three rows without a button share one screenshot name.
    korvi::test::saveScreenshot(&page.widget, hasButton ? QStringLiteral("kit_empty_state_action")
                                                        : QStringLiteral("kit_empty_state"));
}

void TestVisualKit::heroPanelGradientRunsFromTopStartToBottomEnd()
{
    const QColor teal = QColor::fromRgba(0xFF007F7A);
    const QColor navy = QColor::fromRgba(0xFF12304A);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(whiteLabel(QStringLiteral("صباح الخير، صيدلية الشفاء"), 900, 22));
    column->addWidget(whiteLabel(QStringLiteral("مبيعات اليوم ") + iqFormat(1250000), 700, 15));
    column->addWidget(new KorviPill(QStringLiteral("متصل"), Qt::white, QStringLiteral("wifi")), 0,
                      Qt::AlignLeading);

    Page page(QSize(720, 300));
    auto *hero = new KorviHeroPanel(content, {teal, navy});
    page.layout->addWidget(hero);
    page.layout->addStretch();
    QVERIFY(page.show());

    // The panel insets its content by 20 on each side, so a panel 600 wide leaves 560 for the
    // content. The content's own margins are set to 0 above and add nothing to this.
    QCOMPARE(content->geometry(), hero->rect().marginsRemoved(QMargins(20, 20, 20, 20)));
    // The positions below are layout coordinates used directly as pixels, which fits a grab made
    // at a device pixel ratio of 1.
    const QImage image = page.widget.grab().toImage();
    const QRect card = hero->geometry();
    // The corners away from the decorations: top start (right) and bottom
    // end (left) in RTL.
    const QColor topStart = image.pixelColor(card.right() - 30, card.top() + 30);
    const QColor bottomEnd = image.pixelColor(card.left() + 30, card.bottom() - 30);
    // Thirty pixels in from a corner the gradient has already left its end colour, so the check
    // asks which end is nearer and not for an exact match.
    QVERIFY(distance(topStart, teal) < distance(topStart, navy));
    QVERIFY(distance(bottomEnd, navy) < distance(bottomEnd, teal));
    // Clipped to the rounded card: its very corner shows the page.
    const QColor pageColor = QColor::fromRgba(KorviTheme::background);
    // The tolerance leaves room for a soft edge or a trace of shadow on this pixel.
    QVERIFY(distance(image.pixelColor(card.topRight()), pageColor) < 20);
    // The shadow falls below the card, on the page, and fades out.
    QVERIFY(distance(image.pixelColor(card.center().x(), card.bottom() + 12), pageColor) > 6);
    // An exact match: 70 pixels down, no trace of the shadow may be left. The page has to stay
    // tall enough for this point to lie inside the image, so a taller panel needs a taller page.
    QCOMPARE(image.pixelColor(card.center().x(), card.bottom() + 70), pageColor);
    korvi::test::saveScreenshot(&page.widget, QStringLiteral("kit_hero_panel"));
}

void TestVisualKit::brandLogoLoadsItsImagesOrFallsBackToAmber()
{
    Page page(QSize(420, 260));
    auto *row = new QHBoxLayout;
    auto *full = new KorviBrandLogo(KorviBrandLogo::Kind::FullLogo, 120);
    auto *mark = new KorviBrandLogo(KorviBrandLogo::Kind::Mark, 64);
    auto *missing = new KorviBrandLogo(KorviBrandLogo::Kind::Mark, 64);
    // A path that does not exist forces the fallback, while the untouched mark beside it has the
    // same kind and size and must load its image.
    missing->setImagePath(QStringLiteral(":/no/such/logo.png"));
    for (QWidget *logo :
         {static_cast<QWidget *>(full), static_cast<QWidget *>(mark), static_cast<QWidget *>(missing)})
        row->addWidget(logo);
    page.layout->addLayout(row);
    page.layout->addStretch();
    QVERIFY(page.show());

    QVERIFY(!full->showsFallback());
    QVERIFY(!mark->showsFallback());
    QCOMPARE(full->height(), 120);
    QCOMPARE(mark->sizeHint(), QSize(64, 64));
    QCOMPARE(full->accessibleName(), QStringLiteral("كورفي فارما"));

    QVERIFY(missing->showsFallback());
    // Same size, format and transparent start as in renderBare, so the two images can be compared
    // directly.
    QImage expected(missing->size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is compared.
        QPainter painter(&expected);
        // The row may make the widget wider than its 64 pixels, and the icon is then centred
        // across it and kept at the top: in a width of 100 it starts at x = 18.
        KorviIcons::paint(painter, QRectF((missing->width() - 64) / 2.0, 0, 64, 64), u"local_pharmacy",
                          QColor::fromRgba(KorviTheme::amber));
    }
    // Compares whole images, so a change of icon, size, place or colour in the fallback fails
    // here.
    QCOMPARE(renderBare(missing), expected);
    korvi::test::saveScreenshot(&page.widget, QStringLiteral("kit_brand_logos"));
}

void TestVisualKit::brandBadgeAndBackdropWrapThePackage()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *badge = new KorviBrandBadge(56);
    auto *missingBadge = new KorviBrandBadge(56);
    missingBadge->badge()->setImagePath(QString());
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addWidget(missingBadge, 0, Qt::AlignHCenter);
    column->addWidget(new KorviSectionHeader(QStringLiteral("اختر الصيدلية التي تريد إدارتها")));
    column->addStretch();

    KorviPageBackdrop backdrop(content);
    backdrop.resize(640, 420);
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

    QCOMPARE(backdrop.child(), content);
    // The content covers the backdrop from edge to edge, without the inset the hero panel gives.
    QCOMPARE(content->geometry(), backdrop.rect());
    QCOMPARE(badge->size(), QSize(56, 56));
    // badge() reaches the inner widget that the app's badge wraps; the image path and the fallback
    // state belong to that one.
    QVERIFY(!badge->badge()->showsFallback());
    QVERIFY(missingBadge->badge()->showsFallback());
    korvi::test::saveScreenshot(&backdrop, QStringLiteral("kit_backdrop_badges"));
}

void TestVisualKit::splashAnimatesInThenBreathes()
{
    // Made on the heap so that the test can delete it at the end and see what goes with it.
    auto *splash = new BrandSplashPage;
    splash->resize(900, 640);
    // The animations do not exist until the page is shown, so their pointers must be fetched after
    // show().
    QVERIFY(splash->entryAnimation() == nullptr);
    splash->show();
    QVERIFY(QTest::qWaitForWindowExposed(splash));

    QVariantAnimation *entry = splash->entryAnimation();
    QVariantAnimation *pulse = splash->pulseAnimation();
    QVERIFY(entry != nullptr && pulse != nullptr);
    QCOMPARE(entry->duration(), 1050);
    QCOMPARE(entry->loopCount(), 1);
    // One loop is the way up and the way back, 1250 ms each.
    QCOMPARE(pulse->duration(), 2 * 1250);
    // A loop count of -1 repeats until stopped, so the breathing has no end of its own.
    QCOMPARE(pulse->loopCount(), -1);
    QCOMPARE(pulse->state(), QAbstractAnimation::Running);

    // Driven by hand from here on, so nothing depends on the clock.
    entry->pause();
    pulse->pause();
    // Setting the time of a paused animation still updates its value at once, so each check below
    // reads an exact moment.
    entry->setCurrentTime(0);
    pulse->setCurrentTime(0);
    QCOMPARE(splash->contentOpacity(), 0.0);
    QCOMPARE(splash->contentScale(), 0.0);

    // Ease-out-back overshoots on the way in.
    entry->setCurrentTime(600);
    // At 600 of 1050 ms the scale is already past its final 1.0 while the opacity is still on its
    // way to it, so the two do not follow the same curve.
    QVERIFY(splash->contentScale() > 1.0);
    QVERIFY(splash->contentOpacity() > 0.5 && splash->contentOpacity() < 1.0);

    entry->setCurrentTime(1050);
    QCOMPARE(splash->contentOpacity(), 1.0);
    QCOMPARE(splash->contentScale(), 1.0);
    korvi::test::saveScreenshot(splash, QStringLiteral("kit_splash"));

    // The pulse peaks half way through its loop at 102.5 % and returns.
    pulse->setCurrentTime(1250);
    // The entry animation rests at its end, where it leaves the scale at 1.0, so the extra 0.025
    // comes from the pulse alone.
    QVERIFY(qFuzzyCompare(splash->contentScale(), 1.025));
    // Time 3125 is 625 ms into the second loop, half of the way up, so half of the 0.025 is added:
    // 1.0125. It also shows that the second loop starts again from 1.0.
    pulse->setCurrentTime(2500 + 625);
    QVERIFY(qFuzzyCompare(splash->contentScale(), 1.0125));

    // A QPointer turns null when its object is destroyed, so it can be asked after the delete,
    // when the plain pointers may no longer be used.
    QPointer<QVariantAnimation> entryAlive = entry;
    QPointer<QVariantAnimation> pulseAlive = pulse;
    delete splash;
    QVERIFY(entryAlive.isNull());
    QVERIFY(pulseAlive.isNull());
}

void TestVisualKit::snackBarShowsReplacesAndHides()
{
    Page page(QSize(900, 560));
    page.layout->addWidget(
        new KorviSectionHeader(QStringLiteral("المبيعات"), QStringLiteral("فواتير اليوم")));
    auto *inner = new QLabel(QStringLiteral("محتوى الصفحة"));
    page.layout->addWidget(inner);
    page.layout->addStretch();
    QVERIFY(page.show());
    QVERIFY(KorviSnackBar::current(inner) == nullptr);

    // The caller passes a label deep in the page, yet the bar becomes a child of the window, so
    // any widget inside the window will do. The 60000 ms keep it from hiding by itself while the
    // test runs.
    KorviSnackBar *bar = KorviSnackBar::show(inner, QStringLiteral("تم حفظ الفاتورة <b>رقم 12</b>"), 60000);
    QVERIFY(bar != nullptr);
    QCOMPARE(bar->parentWidget(), &page.widget);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->text(), QStringLiteral("تم حفظ الفاتورة <b>رقم 12</b>"));
    QVERIFY(bar->findChild<QLabel *>()->textFormat() == Qt::PlainText);
    // Floats above the bottom edge, centred, never wider than the window.
    QVERIFY(bar->geometry().bottom() < page.widget.height());
    QVERIFY(bar->geometry().bottom() > page.widget.height() - 40);
    // One pixel is allowed for the rounding when widths are halved.
    QVERIFY(qAbs(bar->geometry().center().x() - page.widget.width() / 2) <= 1);
    korvi::test::saveScreenshot(&page.widget, QStringLiteral("kit_snack_bar"));

    // One at a time: a second message replaces the first in the same bar.
    QSignalSpy dismissed(bar, &KorviSnackBar::dismissed);
    KorviSnackBar *again = KorviSnackBar::show(&page.widget, QStringLiteral("تعذر الاتصال بالخادم"), 60000);
    QCOMPARE(again, bar);
    QCOMPARE(bar->text(), QStringLiteral("تعذر الاتصال بالخادم"));
    QCOMPARE(page.widget.findChildren<KorviSnackBar *>().size(), 1);
    // Replacing the message is not a dismissal, so the signal must not have been sent.
    QCOMPARE(dismissed.count(), 0);

    // Follows the window when it is resized.
    page.widget.resize(600, 400);
    QVERIFY(bar->geometry().bottom() > 400 - 40 && bar->geometry().right() < 600);

    bar->dismiss();
    QVERIFY(!bar->isVisible());
    QCOMPARE(dismissed.count(), 1);

    // Hides by itself once its time is up.
    KorviSnackBar::show(inner, QStringLiteral("تم"), 1);
    // Even 1 ms cannot run out before events are processed, so the bar is still visible here;
    // QTRY_VERIFY then keeps the event loop running until it hides.
    QVERIFY(bar->isVisible());
    QTRY_VERIFY(!bar->isVisible());
    // One for the call to dismiss() and one for the time running out.
    QCOMPARE(dismissed.count(), 2);
}

// A row of buttons at the window's foot (a dialog's) stays in reach: the bar
// stands above it; a button scrolled out of its view takes no room, and a
// window with buttons from top to bottom keeps the bar at its foot.
void TestVisualKit::snackBarLeavesTheButtonsAtTheFootFree()
{
    Page page(QSize(700, 400));
    auto *text = new QLabel(QStringLiteral("نص النافذة"));
    // The stretch gives the label all spare height, which pushes the row of buttons down to the
    // foot.
    page.layout->addWidget(text, 1);
    auto *row = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("حفظ"));
    auto *cancel = new QPushButton(QStringLiteral("إلغاء"));
    save->setMinimumHeight(48);
    row->addWidget(save);
    row->addWidget(cancel);
    page.layout->addLayout(row);
    QVERIFY(page.show());
    KorviSnackBar *bar = KorviSnackBar::show(text, QStringLiteral("تعذر الحفظ."), 60000);
    for (QPushButton *button : {save, cancel})
        QVERIFY(!button->geometry().intersects(bar->geometry()));
    QVERIFY(bar->geometry().bottom() < save->geometry().top());
    // Standing above the buttons must not push the bar out at the top of the window.
    QVERIFY(bar->geometry().top() >= 0);
    // Placed again when the window's size changes.
    page.widget.resize(700, 300);
    // Waits for the new size before the overlap is checked again, as the window system may apply
    // it later.
    QTRY_COMPARE(page.widget.height(), 300);
    QVERIFY(!save->geometry().intersects(bar->geometry()));

    // Hidden, the buttons leave the foot to the bar.
    save->hide();
    cancel->hide();
    // Shown again so that the bar is placed anew with the buttons hidden; the window still has the
    // same bar, so the pointer stays good.
    KorviSnackBar::show(text, QStringLiteral("تعذر الحفظ."), 60000);
    QVERIFY(bar->geometry().bottom() > page.widget.height() - 40);

    // Buttons filling the window from top to bottom leave no room: the bar
    // stands at the foot as before.
    Page full(QSize(400, 200));
    QList<QPushButton *> column;
    for (int i = 0; i < 4; ++i) {
        column.append(new QPushButton(QString::number(i)));
        full.layout->addWidget(column.last());
    }
    // Replaces the 24 pixel margins of Page, so the buttons reach both the top and the bottom edge
    // and no free strip is left for the bar.
    full.layout->setContentsMargins(0, 0, 0, 0);
    QVERIFY(full.show());
    // A second window gets a bar of its own, apart from the one above.
    KorviSnackBar *crowded = KorviSnackBar::show(&full.widget, QStringLiteral("تم."), 60000);
    QVERIFY(crowded->geometry().bottom() > full.widget.height() - 40);
}

void TestVisualKit::snackBarActionRunsOnceAndContainsExceptions()
{
    Page page(QSize(700, 400));
    page.layout->addStretch();
    QVERIFY(page.show());

    int undone = 0;
    KorviSnackBar *bar = KorviSnackBar::show(
        &page.widget, QStringLiteral("حذف الصنف من السلة"), QStringLiteral("تراجع"), [&undone] { ++undone; },
        60000);
    QCOMPARE(bar->actionLabel(), QStringLiteral("تراجع"));
    QVERIFY(bar->actionButton()->isVisible());
    korvi::test::saveScreenshot(&page.widget, QStringLiteral("kit_snack_bar_action"));
    QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
    // One click runs the action once and, as the next check shows, closes the bar as well.
    QCOMPARE(undone, 1);
    QVERIFY(!bar->isVisible());

    // A plain message after one with an action shows no button.
    KorviSnackBar::show(&page.widget, QStringLiteral("تم"), 60000);
    QVERIFY(bar->actionLabel().isEmpty());
    QVERIFY(!bar->actionButton()->isVisible());

    // The action throws on purpose: the exception must be caught inside the bar, since Qt does not
    // support exceptions passing through its event handling.
    KorviSnackBar::show(
        &page.widget, QStringLiteral("إعادة"), QStringLiteral("حاول"),
        [] { throw std::runtime_error("boom"); }, 60000);
    // Has to be set before the click. It swallows the one expected warning and fails the test if
    // that warning does not come, so it also proves that the exception was caught and its text
    // logged.
    QTest::ignoreMessage(QtWarningMsg, "Snack bar action failed: boom");
    QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
    // The bar closes after a failed action just as it does after a good one.
    QVERIFY(!bar->isVisible());
}

void TestVisualKit::errorPanelShowsPlainTextAndAsksForRetry()
{
    Page page(QSize(640, 440));
    auto *panel = new KorviErrorPanel(QStringLiteral("تعذر تحميل المخزون: <i>انتهت مهلة الاتصال</i>"));
    page.layout->addWidget(panel);
    QVERIFY(page.show());

    // Found by object name, so renaming the label inside the panel breaks this test.
    auto *message = panel->findChild<QLabel *>(QStringLiteral("message"));
    QVERIFY(message != nullptr);
    QCOMPARE(message->textFormat(), Qt::PlainText);
    QCOMPARE(panel->message(), QStringLiteral("تعذر تحميل المخزون: <i>انتهت مهلة الاتصال</i>"));
    QCOMPARE(panel->retryButton()->text(), QStringLiteral("إعادة المحاولة"));
    korvi::test::saveScreenshot(&page.widget, QStringLiteral("kit_error_panel"));

    QSignalSpy retries(panel, &KorviErrorPanel::retryRequested);
    // The click only reports the wish to retry through a signal; the panel keeps its message until
    // its owner sets another.
    QTest::mouseClick(panel->retryButton(), Qt::LeftButton);
    QCOMPARE(retries.count(), 1);
    panel->setMessage(QStringLiteral("تعذر الاتصال بالخادم"));
    QCOMPARE(panel->message(), QStringLiteral("تعذر الاتصال بالخادم"));
}

void TestVisualKit::placeholderRootScreenshot()
{
    PlaceholderRoot root;
    root.resize(1080, 680);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // Only the presence of these widgets in the page is checked; how they look together is left to
    // the screenshot.
    QVERIFY(root.findChild<KorviBrandLogo *>() != nullptr);
    QVERIFY(root.findChild<KorviEmptyState *>() != nullptr);
    korvi::test::saveScreenshot(&root, QStringLiteral("kit_placeholder_root"));
}

// Supplies main() with the QApplication these widgets need. The moc output below belongs to the
// test class, whose Q_OBJECT declaration stands in this .cpp.
QTEST_MAIN(TestVisualKit)
#include "tst_visual_kit.moc"
