/*
 * Runs the Korvi design system through Qt Test: fonts, icons, style sheet, labels, shadows, images
 * and brand widgets. initTestCase installs the theme on the application first, and the later tests
 * lean on that shared state for their font, right-to-left direction and style sheet. Slots ending
 * in _data supply rows to the slot of the same name, which fetches them by column. Much of the
 * checking is done on pixels: a widget is rendered or grabbed into an image, then ink is counted
 * or its edges located. A few tests also save screenshots for people to look at.
 */
#include "packages/korvi_mobile_design_system/korvi_box_shadow.h"
#include "packages/korvi_mobile_design_system/korvi_brand_badge.h"
#include "packages/korvi_mobile_design_system/korvi_brand_logo.h"
#include "packages/korvi_mobile_design_system/korvi_fonts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_image_assets.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_page_backdrop.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRawFont>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace korvi::design;

namespace {

// True when some pixel of the image is close to colour (each channel within
// tolerance) and clearly visible.
bool hasPixelNear(const QImage &image, const QColor &color, int tolerance = 40)
{
    // The conversion undoes premultiplied alpha, so a half-transparent red still reads as red and
    // the channels compare the same way whatever format the caller's image had.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            // Both conditions must hold in the same pixel. With a tolerance of 30, the badge
            // test's colour (0, 155, 145) accepts red up to 30, green from 125 to 185 and blue
            // from 115 to 175. The alpha limit leaves out faint antialiased edges, whose colour
            // may be right while hardly anything is visible.
            if (pixel.alpha() > 200 && qAbs(pixel.red() - color.red()) <= tolerance &&
                qAbs(pixel.green() - color.green()) <= tolerance &&
                qAbs(pixel.blue() - color.blue()) <= tolerance)
                return true;
        }
    }
    // An image without pixels ends here too, so a null pixmap counts as not having the colour.
    return false;
}

// The widget's own painting on a transparent image, without the window
// background a grab adds.
QImage renderBare(QWidget *widget)
{
    // The image has the widget's logical size and a pixel ratio of 1, unlike a grab, so ink counts
    // do not grow with the scale of the screen the tests run on.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this fill, leftovers would be counted as ink.
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Counts the pixels that are more than half opaque and ignores their colour. That only measures
// drawing on a transparent ground, as renderBare gives; on an image with an opaque background it
// would return the whole area.
int inkedPixels(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(argb.pixel(x, y)) > 128 ? 1 : 0;
    return count;
}

// A change made to a wrapped label after its height was measured.
using LabelChange = void (*)(KorviLabel &label);

} // namespace

// Lets the function pointer type be used as a test data column. The macro specialises a Qt
// template, so it has to stand at global scope, outside the anonymous namespace that holds the
// alias.
Q_DECLARE_METATYPE(LabelChange)

class TestDesignSystem final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name through the meta-object. initTestCase runs before the
    // tests, and a slot called X_data runs before X to fill its table, so the two names of a pair
    // must be changed together.
    void initTestCase();
    void installGivesCairoAndRightToLeft();
    void everyBundledWeightResolvesToCairo_data();
    void everyBundledWeightResolvesToCairo();
    void heavierWeightsDrawHeavierFaces();
    void typographyStyle_data();
    void typographyStyle();
    void iconNamesResolveFromTheFontTable_data();
    void iconNamesResolveFromTheFontTable();
    void iconsDrawFromTheBundledFont();
    void bundledFontsWinOverSystemCopies_data();
    void bundledFontsWinOverSystemCopies();
    void styleSheetHasNoUnresolvedNames();
    void styleSheetSizesButtonsAndFields();
    void wideButtonKeepsItsIconBesideItsText_data();
    void wideButtonKeepsItsIconBesideItsText();
    void menuButtonShowsItsWholeLabel();
    void focusedChipShowsItsBorder_data();
    void focusedChipShowsItsBorder();
    void labelAlignsByLayoutDirectionNotByText_data();
    void labelAlignsByLayoutDirectionNotByText();
    void arabicSentenceReadsRightToLeftWhateverItsFirstWord_data();
    void arabicSentenceReadsRightToLeftWhateverItsFirstWord();
    void wrappedLabelHeightFollowsWhatItIsMeasuredWith_data();
    void wrappedLabelHeightFollowsWhatItIsMeasuredWith();
    void textLineCutsOrFadesWhenNarrow();
    void textLineSizeFollowsTextAndFont();
    void boxShadowIsSymmetricAndFades_data();
    void boxShadowIsSymmetricAndFades();
    void bundledImagesDecodeWithoutProbing_data();
    void bundledImagesDecodeWithoutProbing();
    void imageCopiesFitTheDrawnSize_data();
    void imageCopiesFitTheDrawnSize();
    void badgeFallsBackToThePharmacyIcon();
    void logoShowsTheTaglineOnlyWhenAsked();
    void backdropChildFillsAndGlowsFollowTheLayoutDirection();
    void themeSamplerScreenshot();
};

void TestDesignSystem::initTestCase()
{
    // A failure here makes Qt Test skip the remaining tests, which is wanted: without the bundled
    // fonts and the style sheet their results would mean nothing.
    QVERIFY(KorviTheme::install(*qApp));
}

// Checks the installation at three levels: the families known to the font database, the
// application's defaults, and a fresh label that was given nothing of its own and so must inherit
// all of it.
void TestDesignSystem::installGivesCairoAndRightToLeft()
{
    const QStringList families = QFontDatabase::families();
    QVERIFY(families.contains(QStringLiteral("Cairo")));
    QVERIFY(families.contains(KorviFonts::iconFamily()));
    QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
    QCOMPARE(QApplication::font().family(), QStringLiteral("Cairo"));

    QLabel label(QStringLiteral("مرحباً"));
    // QFont::family() only repeats the name that was asked for. QFontInfo tells which family was
    // actually matched, so a silent substitution would show here.
    QCOMPARE(QFontInfo(label.font()).family(), QStringLiteral("Cairo"));
    QCOMPARE(label.layoutDirection(), Qt::RightToLeft);
    QCOMPARE(label.palette().color(QPalette::Window), QColor::fromRgba(KorviTheme::background));
}

void TestDesignSystem::everyBundledWeightResolvesToCairo_data()
{
    QTest::addColumn<int>("weight");
    // Nine rows, 100 to 900, each named after its weight so that a failure names the weight at
    // once.
    for (int weight = 100; weight <= 900; weight += 100)
        QTest::addRow("%d", weight) << weight;
}

void TestDesignSystem::everyBundledWeightResolvesToCairo()
{
    QFETCH(int, weight);
    QLabel label(QStringLiteral("كورفي"));
    KorviTypography::style(weight, Qt::black, 15).applyTo(&label);
    // Thin weights are not bundled; Cairo's lightest face stands in, never
    // another family.
    QCOMPARE(QFontInfo(label.font()).family(), QStringLiteral("Cairo"));
}

void TestDesignSystem::heavierWeightsDrawHeavierFaces()
{
    // Each weight must reach its own file: a missing face would be
    // synthesised or replaced by a neighbour and draw the same ink.
    const auto ink = [](int weight) {
        // The sample mixes Arabic and Latin letters, so the glyphs of both scripts add to the ink
        // being compared.
        KorviTextLine line(QStringLiteral("منصة الدواء العراقية Korvi"));
        KorviTypography::style(weight, Qt::black, 24).applyTo(&line);
        // Bolder text is also wider. Sizing the line to its own hint for each weight keeps it from
        // being cut, which would lower the ink of the heavy faces and upset the order.
        line.resize(line.sizeHint());
        return inkedPixels(renderBare(&line));
    };
    // Starting from 0 makes the first weight, 400, prove that it draws something at all. After
    // that each of the weights up to 900 must draw strictly more ink than the one before it; equal
    // ink fails.
    int previous = 0;
    for (int weight = 400; weight <= 900; weight += 100) {
        const int current = ink(weight);
        QVERIFY2(current > previous, qPrintable(QStringLiteral("weight %1").arg(weight)));
        previous = current;
    }
}

void TestDesignSystem::typographyStyle_data()
{
    QTest::addColumn<int>("weight");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<qreal>("fontSize");
    QTest::addColumn<int>("expectedWeight");
    QTest::addColumn<qreal>("expectedPointSize");

    // The expected point size is three quarters of the font size passed in: 18 gives 13.5 and 11.5
    // gives 8.625. A size of zero or below gives 10.5, the same as a size of 14 would.
    QTest::newRow("defaults") << 700 << QColor() << 0.0 << 700 << 10.5;
    QTest::newRow("sized and coloured") << 900 << QColor(Qt::red) << 18.0 << 900 << 13.5;
    QTest::newRow("half size") << 400 << QColor() << 11.5 << 400 << 8.625;
    // 650 lies exactly halfway between two steps and has to go up to 700, not down to 600.
    QTest::newRow("between steps rounds") << 650 << QColor() << 0.0 << 700 << 10.5;
    QTest::newRow("below range clamps") << 0 << QColor() << 0.0 << 100 << 10.5;
    QTest::newRow("above range clamps") << 1200 << QColor() << 0.0 << 900 << 10.5;
    QTest::newRow("negative size is the default") << 500 << QColor() << -3.0 << 500 << 10.5;
}

void TestDesignSystem::typographyStyle()
{
    QFETCH(int, weight);
    QFETCH(QColor, color);
    QFETCH(qreal, fontSize);
    QFETCH(int, expectedWeight);
    QFETCH(qreal, expectedPointSize);

    const KorviTextStyle style = KorviTypography::style(weight, color, fontSize);
    QCOMPARE(style.font.family(), QStringLiteral("Cairo"));
    QCOMPARE(static_cast<int>(style.font.weight()), expectedWeight);
    // QCOMPARE compares floating point values with a small relative tolerance, so the result of
    // the conversion need not match to the last bit.
    QCOMPARE(style.font.pointSizeF(), expectedPointSize);
    // In the rows with a default-constructed colour this requires that style() hands the invalid
    // colour back as it is and does not put a default in its place.
    QCOMPARE(style.color, color);
}

void TestDesignSystem::iconNamesResolveFromTheFontTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("codePoint");
    QTest::newRow("pharmacy") << QStringLiteral("local_pharmacy") << 0xe550u;
    QTest::newRow("refresh") << QStringLiteral("refresh") << 0xe5d5u;
    // This row and the next take the two ends of the table, where a lookup that is off by one
    // would show first.
    QTest::newRow("first entry of the table") << QStringLiteral("10k") << 0xe951u;
    QTest::newRow("last entry of the table") << QStringLiteral("zoom_out_map") << 0xe56bu;
    QTest::newRow("name of digits") << QStringLiteral("123") << 0xeb8du;
    // A code point of 0 stands for not found. Names must match exactly, so a difference in case
    // alone, as in the last row, also gives 0.
    QTest::newRow("unknown") << QStringLiteral("no_such_icon") << 0u;
    QTest::newRow("empty") << QString() << 0u;
    QTest::newRow("needs the exact name") << QStringLiteral("Refresh") << 0u;
}

void TestDesignSystem::iconNamesResolveFromTheFontTable()
{
    QFETCH(QString, name);
    QFETCH(uint, codePoint);
    QCOMPARE(static_cast<uint>(KorviIcons::codePoint(name)), codePoint);
    // Ties the two lookups together: glyph() is empty exactly for the names whose code point is 0,
    // so callers may test either one.
    QCOMPARE(KorviIcons::glyph(name).isEmpty(), codePoint == 0);
}

void TestDesignSystem::iconsDrawFromTheBundledFont()
{
    // Without merging, a glyph the icon font lacks would draw nothing; ink
    // proves the glyph came from the bundled font.
    const QImage pharmacy = KorviIcons::pixmap(u"local_pharmacy", 48, Qt::black).toImage();
    // The two limits bracket a real glyph. More than 200 pixels means that something was drawn,
    // and fewer than 48 * 48 = 2304 means that it is a shape and not a filled square.
    QVERIFY(inkedPixels(pharmacy) > 200);
    QVERIFY(inkedPixels(pharmacy) < 48 * 48);
    // An unknown name must leave no ink. A fully transparent pixmap and a null one both count as
    // 0, so this does not fix which of the two is returned.
    QCOMPARE(inkedPixels(KorviIcons::pixmap(u"no_such_icon", 48, Qt::black).toImage()), 0);
    QVERIFY(hasPixelNear(KorviIcons::pixmap(u"refresh", 32, Qt::red).toImage(), Qt::red));
}

void TestDesignSystem::bundledFontsWinOverSystemCopies_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("file");
    // The icon font is also a system package here, as TTF, WOFF and WOFF2.
    QTest::newRow("icons") << KorviIcons::font(24)
                           << QStringLiteral(":/korvi_mobile_design_system/icons/MaterialIcons-Regular.ttf");
    // The heaviest text weight is taken here, with the file of that very face to compare it with.
    QTest::newRow("text") << KorviTypography::font(900, 24)
                          << QStringLiteral(":/korvi_mobile_design_system/assets/fonts/Cairo_900Black.ttf");
}

// The faces drawn are the compiled-in files, not a system font of the same
// family: the glyph outlines are those of the bundled file.
void TestDesignSystem::bundledFontsWinOverSystemCopies()
{
    QFETCH(QFont, font);
    QFETCH(QString, file);
    QFile bundled(file);
    QVERIFY(bundled.open(QIODevice::ReadOnly));
    // Built straight from the file's bytes, this font bypasses the font database and so cannot be
    // swapped for an installed one. The size of 24 has no influence on the comparison, which reads
    // font tables and not rendered glyphs.
    const QRawFont expected(bundled.readAll(), 24);
    QVERIFY(expected.isValid());
    // This is the face Qt settles on for the requested font, the same choice that drawing text
    // would make.
    const QRawFont drawn = QRawFont::fromFont(font);
    QCOMPARE(drawn.familyName(), expected.familyName());
    // A system copy would carry the same family name, so the name alone proves little. The glyf
    // table holds the outlines of a TrueType font, and comparing it byte for byte tells two builds
    // of one family apart.
    QVERIFY(drawn.fontTable("glyf") == expected.fontTable("glyf"));
}

void TestDesignSystem::styleSheetHasNoUnresolvedNames()
{
    const QString css = KorviTheme::light().styleSheet();
    QVERIFY(!css.isEmpty());
    // Every "@name" stands for a value; one left over means a rule Qt drops.
    QVERIFY2(!css.contains(QLatin1Char('@')), qPrintable(css.mid(css.indexOf(QLatin1Char('@')), 40)));
    // The application must carry exactly the text checked above; otherwise the search for leftover
    // names would have looked at a sheet that is not in use.
    QCOMPARE(qApp->styleSheet(), css);
}

void TestDesignSystem::styleSheetSizesButtonsAndFields()
{
    // The page lives on the stack and takes over the widgets added to its layout, so they are
    // deleted with it and need no cleanup of their own.
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *filled = new QPushButton(QStringLiteral("حفظ"));
    auto *outlined = new QPushButton(QStringLiteral("إلغاء"));
    KorviTheme::setRole(outlined, KorviTheme::Role::OutlinedButton);
    auto *icon = new QToolButton;
    KorviTheme::setRole(icon, KorviTheme::Role::IconButton);
    auto *field = new QLineEdit;
    for (QWidget *widget : {static_cast<QWidget *>(filled), static_cast<QWidget *>(outlined),
                            static_cast<QWidget *>(icon), static_cast<QWidget *>(field)})
        layout->addWidget(widget);
    // Sizes from the style sheet and the layout are settled once the page is shown. Heights read
    // before that would be default geometry.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    QVERIFY(filled->height() >= KorviTheme::filledButtonMinHeight);
    QVERIFY(outlined->height() >= KorviTheme::outlinedButtonMinHeight);
    // Both buttons may grow past their minimum, so the two checks above would also pass if they
    // were equally high. This one makes sure that the outlined role really is the lower of the
    // two.
    QVERIFY(outlined->height() < filled->height());
    QVERIFY(icon->width() >= KorviTheme::iconButtonSize);
    QVERIFY(icon->height() >= KorviTheme::iconButtonSize);
    // 16 of inner space above and below the text, plus the border.
    QVERIFY(field->height() >= 2 * KorviTheme::fieldPadding + field->fontMetrics().height());

    // A role set after polishing takes effect: the button turns transparent.
    const QImage before = filled->grab().toImage();
    KorviTheme::setRole(filled, KorviTheme::Role::TextButton);
    const QImage after = filled->grab().toImage();
    // Four pixels in from the left edge at half height lies on the button's fill, past the border
    // and clear of the centred label, so the probe reads the background colour.
    const QPoint probe(4, filled->height() / 2);
    // The fill must first be exactly the primary colour. Without that, the following check that it
    // is no longer primary could pass for a button that never had it.
    QCOMPARE(before.pixelColor(probe), QColor::fromRgba(KorviTheme::primary));
    QVERIFY(after.pixelColor(probe) != QColor::fromRgba(KorviTheme::primary));
}

void TestDesignSystem::wideButtonKeepsItsIconBesideItsText_data()
{
    QTest::addColumn<bool>("filled");
    QTest::newRow("filled") << true;
    QTest::newRow("outlined") << false;
}

// A right-to-left button much wider than its label draws the icon and the
// text as one group in the middle, the icon on the right.
void TestDesignSystem::wideButtonKeepsItsIconBesideItsText()
{
    QFETCH(bool, filled);
    const QString text = QStringLiteral("فتح نافذة الطباعة");
    QPushButton button(text);
    if (!filled)
        KorviTheme::setRole(&button, KorviTheme::Role::OutlinedButton);
    // A colour of its own, so the icon's ink can be told from the text's.
    const QColor iconColor(0xFF, 0x00, 0x00);
    button.setIcon(KorviIcons::icon(u"print", iconColor, 20));
    QCOMPARE(button.layoutDirection(), Qt::RightToLeft);
    // Far wider than the label needs, so that an icon pushed to the button's edge would end up
    // well away from the text.
    button.resize(600, KorviTheme::filledButtonMinHeight);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    const QImage image = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // A grab comes in device pixels while the widget's measures are logical. Offsets are therefore
    // multiplied by the ratio when reading the image and distances divided by it when compared
    // with the widget.
    const qreal ratio = image.devicePixelRatio();
    // The sample is taken near the left end and above the rows scanned below, where a group
    // centred in 600 pixels has no ink. The colour is read and not assumed because the filled and
    // the outlined button differ in it.
    const QColor background = image.pixelColor(int(30 * ratio), int(8 * ratio));
    // The ranges start out empty, with left at the image width and right at -1. If no pixel
    // matches they stay that way, and the checks that right is greater than left fail.
    int inkLeft = image.width();
    int inkRight = -1;
    int iconLeft = image.width();
    int iconRight = -1;
    // The scan keeps 12 logical pixels away from the top and bottom and 6 from the sides, so that
    // the button's border and rounded corners are not taken for ink.
    for (int y = int(12 * ratio); y < image.height() - int(12 * ratio); ++y) {
        for (int x = int(6 * ratio); x < image.width() - int(6 * ratio); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = qAbs(pixel.red() - background.red()) +
                                 qAbs(pixel.green() - background.green()) +
                                 qAbs(pixel.blue() - background.blue());
            // The distance is the sum over three channels. Pixels that differ by less than 120 in
            // total are mostly soft glyph edges and would blur the measured limits.
            if (distance < 120)
                continue;
            inkLeft = qMin(inkLeft, x);
            inkRight = qMax(inkRight, x);
            // Icon pixels were already counted in the ink range above, so that range spans the
            // icon and the text together, while this one follows the icon alone.
            if (pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80) {
                iconLeft = qMin(iconLeft, x);
                iconRight = qMax(iconRight, x);
            }
        }
    }
    QVERIFY(inkRight > inkLeft);
    QVERIFY(iconRight > iconLeft);
    // The group may take the text's advance, the icon's 20 and 16 more for the gap. A text 110
    // wide therefore allows 146 of the 600 pixels. The centre may be off by 12, so it must lie
    // between 288 and 312, and the icon's right edge must come within 2 pixels of the rightmost
    // ink.
    const int textWidth = button.fontMetrics().horizontalAdvance(text);
    // One compact group...
    QVERIFY2((inkRight - inkLeft) / ratio <= textWidth + 20 + 16,
             qPrintable(QStringLiteral("ink from %1 to %2").arg(inkLeft).arg(inkRight)));
    // ...in the middle...
    QVERIFY(qAbs((inkLeft + inkRight) / 2.0 / ratio - button.width() / 2.0) <= 12);
    // ...led by the icon.
    QVERIFY(iconRight >= inkRight - int(2 * ratio));
}

// A button with a menu at its natural width shows its icon, its whole text
// and the menu's arrow side by side, none over another.
void TestDesignSystem::menuButtonShowsItsWholeLabel()
{
    const QString text = QStringLiteral("التصفية");
    QWidget page;
    auto *layout = new QHBoxLayout(&page);
    auto *button = new QPushButton(text);
    KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    button->setIcon(KorviIcons::icon(u"filter_list", QColor(0xFF, 0x00, 0x00), 20));
    // An empty menu is enough, since the button draws its arrow as soon as it has a menu. The
    // button is the menu's parent and deletes it.
    button->setMenu(new QMenu(button));
    // Without the focus ring, whose colour would count as ink.
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button);
    // The stretch takes up the spare width of the page, which leaves the button at its natural
    // width. A button widened by the layout would hide a size hint that is too small.
    layout->addStretch(1);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // The text's ink: the dark pixels that are not the icon's red.
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = image.devicePixelRatio();
    int inkLeft = image.width();
    int inkRight = -1;
    int iconLeft = image.width();
    for (int y = int(8 * ratio); y < image.height() - int(8 * ratio); ++y) {
        for (int x = int(3 * ratio); x < image.width() - int(3 * ratio); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Red is tested first so that icon pixels never enter the dark range. What remains
            // counts when it is opaque and dark, which takes in the menu's arrow as well as the
            // text; inkRight is therefore the text's right end, but inkLeft may be the arrow's.
            if (pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80)
                iconLeft = qMin(iconLeft, x);
            else if (pixel.alpha() > 200 && pixel.lightness() < 110) {
                inkLeft = qMin(inkLeft, x);
                inkRight = qMax(inkRight, x);
            }
        }
    }
    // The text lies between the arrow, apart at the left end, and the icon.
    QVERIFY2(inkRight < iconLeft,
             qPrintable(QStringLiteral("%1 %2 %3").arg(inkLeft).arg(inkRight).arg(iconLeft)));
    // From the text's left end to the icon there must be room for the whole advance plus 2 of the
    // spacing of 4; the other 2 allow for glyphs that start a little inside their advance. A text
    // 50 wide needs at least 52, and an icon drawn over the text would leave less. If no text
    // pixel is found, textLeft stays at the image width, the distance is negative and the check
    // fails.
    const int textWidth = button->fontMetrics().horizontalAdvance(text);
    // Only the left edge of this rectangle is used. The second scan starts 24 logical pixels in,
    // past the arrow, and stops at the icon, so textLeft is the start of the text itself.
    const QRect arrowFree(int(24 * ratio), 0, image.width(), image.height());
    int textLeft = image.width();
    for (int y = 0; y < image.height(); ++y)
        for (int x = arrowFree.left(); x < iconLeft; ++x)
            if (image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).lightness() < 110 &&
                image.pixelColor(x, y).red() < 200)
                textLeft = qMin(textLeft, x);
    // The icon keeps a spacing of 4 from the text.
    QVERIFY2((iconLeft - textLeft) / ratio >= textWidth + 2,
             qPrintable(QStringLiteral("text from %1 to the icon at %2, %3 wide")
                            .arg(textLeft)
                            .arg(iconLeft)
                            .arg(textWidth)));
}

void TestDesignSystem::focusedChipShowsItsBorder_data()
{
    QTest::addColumn<bool>("warning");
    QTest::newRow("chip") << false;
    QTest::newRow("warning chip") << true;
}

// A chip reached with Tab wears the focus colour on its border, a warning
// chip too; without the focus it keeps its own border.
void TestDesignSystem::focusedChipShowsItsBorder()
{
    QFETCH(bool, warning);
    QWidget page;
    auto *layout = new QHBoxLayout(&page);
    auto *first = new QPushButton(QStringLiteral("اليوم"));
    auto *chip = new QPushButton(QStringLiteral("هذا الشهر"));
    KorviTheme::setRole(chip, KorviTheme::Role::Chip);
    // The property is set before the page is shown, so it is there when the style sheet's rules
    // are matched. A dynamic property changed after polishing would need the widget to be polished
    // again.
    chip->setProperty("korviWarning", warning);
    layout->addWidget(first);
    layout->addWidget(chip);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The focus is put on the other button on purpose. A page may give it to some widget of its
    // own accord, and the unfocused state of the chip has to be certain for the first reading.
    first->setFocus(Qt::TabFocusReason);

    // The border's colour at the middle of the chip's straight left edge.
    const auto edge = [chip] {
        const QImage image = chip->grab().toImage();
        // The point is computed in logical pixels and scaled by the ratio, because the grab is in
        // device pixels.
        return image.pixelColor(QPoint(0, chip->height() / 2) * image.devicePixelRatio());
    };
    const auto isFocusColour = [](const QColor &color) {
        // The three channel differences are added up and may reach 40 in total, which leaves room
        // for antialiasing but not for another colour of the theme that is clearly different.
        const QColor focus = QColor::fromRgba(KorviTheme::tertiary);
        return qAbs(color.red() - focus.red()) + qAbs(color.green() - focus.green()) +
                   qAbs(color.blue() - focus.blue()) <=
               40;
    };
    // The reading without focus must not already match. Otherwise the check after the focus change
    // would prove nothing.
    QVERIFY(!isFocusColour(edge()));
    chip->setFocus(Qt::TabFocusReason);
    // Keyboard focus also depends on the window being active. Checking it separately tells a focus
    // that never arrived from a border drawn in the wrong colour.
    QVERIFY(chip->hasFocus());
    QVERIFY2(isFocusColour(edge()), qPrintable(edge().name()));
}

void TestDesignSystem::labelAlignsByLayoutDirectionNotByText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<bool>("inkOnTheRight");
    QTest::newRow("arabic, rtl") << QStringLiteral("بانادول") << Qt::RightToLeft << true;
    QTest::newRow("latin first, rtl") << QStringLiteral("Panadol 500 بانادول") << Qt::RightToLeft << true;
    QTest::newRow("markup, rtl") << QStringLiteral("<b>تنبيهات</b>") << Qt::RightToLeft << true;
    // The same word as in the first row, with the direction turned round. The ink must change
    // sides, which shows that the direction decides and not the script.
    QTest::newRow("arabic, ltr") << QStringLiteral("بانادول") << Qt::LeftToRight << false;
}

void TestDesignSystem::labelAlignsByLayoutDirectionNotByText()
{
    QFETCH(QString, text);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(bool, inkOnTheRight);

    KorviLabel label(text);
    label.setLayoutDirection(direction);
    // At three times its natural width the text fits wholly into one half. With a hint of 100 the
    // label is 300 wide and each half 150, so text at either edge stays on its side of the middle.
    label.resize(label.sizeHint().width() * 3, label.sizeHint().height());
    const QImage image = renderBare(&label);
    const int half = image.width() / 2;
    const int left = inkedPixels(image.copy(0, 0, half, image.height()));
    const int right = inkedPixels(image.copy(half, 0, image.width() - half, image.height()));
    // A label that draws nothing would have 0 on both sides, and the left-to-right row would then
    // pass by accident.
    QVERIFY(left + right > 0);
    QCOMPARE(right > left, inkOnTheRight);
    // The format must be plain for the markup row too, so the tags are shown as typed and not
    // interpreted.
    QCOMPARE(label.textFormat(), Qt::PlainText);
}

void TestDesignSystem::arabicSentenceReadsRightToLeftWhateverItsFirstWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wrapped");
    // The printer line under a linked printer on A4.
    QTest::newRow("printer line")
        << QStringLiteral(
               "USB • طابعة افتراضية • لا تُستخدم لورق A4: اختر 58 أو 80 ملم لطباعة الإيصالات عليها.")
        << false;
    QTest::newRow("printer line, wrapped")
        << QStringLiteral(
               "USB • طابعة افتراضية • لا تُستخدم لورق A4: اختر 58 أو 80 ملم لطباعة الإيصالات عليها.")
        << true;
    // These sentences start with Latin letters or digits, the case in which a direction guessed
    // from the first strong character could come out as left to right.
    QTest::newRow("product first") << QStringLiteral("Panadol 500: نفد من المخزون") << false;
    QTest::newRow("number first") << QStringLiteral("12 علبة • 3 شرائط") << false;
}

// A sentence with Arabic in it is laid out as the same sentence led by a
// right-to-left mark would be: its parts keep their Arabic order.
void TestDesignSystem::arabicSentenceReadsRightToLeftWhateverItsFirstWord()
{
    QFETCH(QString, text);
    QFETCH(bool, wrapped);
    const auto render = [&](const QString &shown) {
        KorviLabel label(shown);
        label.setLayoutDirection(Qt::RightToLeft);
        label.setWordWrap(wrapped);
        // The wrapped rows use a fixed 220 so that the sentence breaks over several lines. The
        // others get 40 pixels more than they need, so a text aligned to the wrong side would also
        // show.
        const int width = wrapped ? 220 : label.sizeHint().width() + 40;
        label.resize(width, label.heightForWidth(width) > 0 && wrapped ? label.heightForWidth(width)
                                                                       : label.sizeHint().height());
        return renderBare(&label);
    };
    const QImage plain = render(text);
    // U+200F is invisible but counts as a strong right-to-left character, so it fixes the
    // paragraph's direction without adding ink. If the label already lays the plain text out that
    // way, the two images are identical.
    const QImage marked = render(QChar(0x200F) + text);
    // Each image takes its size from its own label. Comparing sizes first reports a difference in
    // measuring as such and not merely as unequal images.
    QCOMPARE(plain.size(), marked.size());
    QVERIFY(plain == marked);
}

void TestDesignSystem::wrappedLabelHeightFollowsWhatItIsMeasuredWith_data()
{
    QTest::addColumn<LabelChange>("change");
    // The changes are lambdas without captures, converted by hand to the plain function pointer
    // that the column holds. A lambda that captured something could not be stored here.
    QTest::newRow("longer text") << LabelChange([](KorviLabel &label) {
        label.setText(label.text() +
                      QStringLiteral(" مع صلاحيات آمنة لكل مستخدم في كل فرع من فروع الصيدلية"));
    });
    // As many dots as the text had characters. An answer remembered by text length instead of by
    // the text itself would survive this change and be caught.
    QTest::newRow("shorter text of the same length")
        << LabelChange([](KorviLabel &label) { label.setText(QString(label.text().size(), u'.')); });
    QTest::newRow("larger font of its own")
        << LabelChange([](KorviLabel &label) { label.setFont(KorviTypography::font(900, 26)); });
    QTest::newRow("margin") << LabelChange([](KorviLabel &label) { label.setMargin(9); });
    // QLabel applies the indent at the edges the text is aligned to. With leading and top
    // alignment, the 40 narrows the lines and also adds to the height.
    QTest::newRow("indent") << LabelChange([](KorviLabel &label) {
        label.setLogicalAlignment(Qt::AlignLeading | Qt::AlignTop);
        label.setIndent(40);
    });
    QTest::newRow("contents margins")
        << LabelChange([](KorviLabel &label) { label.setContentsMargins(0, 12, 0, 30); });
    QTest::newRow("no word wrap") << LabelChange([](KorviLabel &label) { label.setWordWrap(false); });
    QTest::newRow("minimum height") << LabelChange([](KorviLabel &label) { label.setMinimumHeight(400); });
}

// Layouts ask a wrapped label its height for the same widths many times;
// whatever it was measured with changes, its answer is QLabel's own again.
void TestDesignSystem::wrappedLabelHeightFollowsWhatItIsMeasuredWith()
{
    QFETCH(LabelChange, change);
    QWidget parent;
    // The label sets no font of its own, so it is measured with this inherited one until a row
    // changes it.
    parent.setFont(KorviTypography::font(400, 13));
    auto *label = new KorviLabel(
        QStringLiteral("تابع المبيعات والمخزون والتقارير وإعادة التزويد مع صلاحيات آمنة لكل مستخدم."),
        &parent);
    label->setWordWrap(true);
    // 160 appears twice with other widths between, so a remembered answer has to belong to its
    // width and not simply be the last one given.
    const QList<int> widths = {90, 160, 240, 400, 700, 160};
    QList<int> before;
    for (const int width : widths) {
        before.append(label->heightForWidth(width));
        // The qualified call goes past any override to QLabel's own calculation, which is the
        // reference for what KorviLabel answers.
        QCOMPARE(before.last(), label->QLabel::heightForWidth(width));
    }
    // Asked again, a label answers the same.
    for (qsizetype i = 0; i < widths.size(); ++i)
        QCOMPARE(label->heightForWidth(widths[i]), before[i]);

    // By now the label has been asked for each width twice. If it keeps its answers, this is the
    // moment at which they go stale.
    change(*label);
    // The heights need not differ at all six widths; one is enough, since a small change may leave
    // the line count the same at some of them.
    bool changed = false;
    for (qsizetype i = 0; i < widths.size(); ++i) {
        const int height = label->heightForWidth(widths[i]);
        QCOMPARE(height, label->QLabel::heightForWidth(widths[i]));
        changed = changed || height != before[i];
    }
    // Else the row would show nothing.
    QVERIFY(changed);
}

void TestDesignSystem::textLineCutsOrFadesWhenNarrow()
{
    KorviTextLine line(QStringLiteral("منصة متكاملة لإدارة الأعمال الدوائية"));
    KorviTypography::style(700, Qt::black, 15).applyTo(&line);
    line.resize(line.sizeHint());
    QVERIFY(!line.isTruncated());
    // The ink of the whole line is the measure for the cut one further down, so it is taken while
    // the line still has its full size.
    const int fullInk = inkedPixels(renderBare(&line));

    // Half the natural width with the height unchanged, so that lost ink can come only from the
    // missing width.
    line.resize(line.sizeHint().width() / 2, line.sizeHint().height());
    QVERIFY(line.isTruncated());
    const QImage cut = renderBare(&line);
    QVERIFY(inkedPixels(cut) > 0);
    QVERIFY(inkedPixels(cut) < fullInk);

    // A faded line runs out to nothing at its end, the left edge in RTL.
    line.setOverflow(KorviTextLine::Overflow::Fade);
    const QImage faded = renderBare(&line);
    // The two outermost columns may still hold faint pixels, since inkedPixels ignores anything up
    // to half opacity. The other half of the line must still have ink, so a line that vanished
    // altogether does not pass as faded.
    QCOMPARE(inkedPixels(faded.copy(0, 0, 2, faded.height())), 0);
    QVERIFY(inkedPixels(faded.copy(faded.width() / 2, 0, faded.width() / 2, faded.height())) > 0);

    // A line-height factor sets the line box from the font size.
    KorviTextLine tight(QStringLiteral("Korvi Pharma"));
    tight.setFont(KorviTypography::font(900, 20));
    tight.setLineHeight(1.1);
    // The font size of 20 times 1.1 gives 22, whatever ascent and descent the font itself
    // declares.
    QCOMPARE(tight.sizeHint().height(), 22);
}

// The line keeps its text's advance between layouts' questions; a new
// text, a new font of its own or one passed down by its parent measure again.
void TestDesignSystem::textLineSizeFollowsTextAndFont()
{
    QWidget parent;
    parent.setFont(KorviTypography::font(400, 13));
    auto *line = new KorviTextLine(QStringLiteral("منصة"), &parent);
    const auto expectedWidth = [line] {
        // The advance is rounded up and one pixel is added: 87.3 becomes 88 and then 89. It is
        // worked out afresh from the line's current font and text on each call, so it can serve as
        // the reference after every change.
        return static_cast<int>(std::ceil(QFontMetricsF(line->font()).horizontalAdvance(line->text()))) + 1;
    };
    const int shortWidth = line->sizeHint().width();
    QCOMPARE(shortWidth, expectedWidth());

    line->setText(QStringLiteral("منصة متكاملة لإدارة الأعمال الدوائية"));
    const int longWidth = line->sizeHint().width();
    QCOMPARE(longWidth, expectedWidth());
    QVERIFY(longWidth > shortWidth);

    // The line has no font of its own yet, so the parent's new size reaches it. A width kept from
    // before would still be the one measured at 13.
    parent.setFont(KorviTypography::font(400, 26));
    QVERIFY(line->sizeHint().width() > longWidth);
    QCOMPARE(line->sizeHint().width(), expectedWidth());

    // From here on the line has its own font. Smaller than the 13 that longWidth was measured
    // with, it must give a shorter line although it is the heaviest weight.
    line->setFont(KorviTypography::font(900, 11));
    QCOMPARE(line->sizeHint().width(), expectedWidth());
    QVERIFY(line->sizeHint().width() < longWidth);

    line->resize(line->sizeHint());
    QVERIFY(!line->isTruncated());
    // The widget keeps its size while the text grows, so isTruncated() has to follow the text and
    // may not wait for a resize.
    line->setText(line->text() + QStringLiteral(" كورفي"));
    QVERIFY(line->isTruncated());
}

void TestDesignSystem::boxShadowIsSymmetricAndFades_data()
{
    QTest::addColumn<QSizeF>("box");
    QTest::addColumn<qreal>("blur");
    // The splash card's shadow, a narrow card's and a sharp one.
    QTest::newRow("splash card") << QSizeF(156, 156) << qreal(34);
    QTest::newRow("wide and low") << QSizeF(220, 40) << qreal(12);
    // Without blur the shadow is a hard-edged box, the case in which code that divides by the blur
    // or scales with it would break.
    QTest::newRow("no blur") << QSizeF(60, 30) << qreal(0);
}

// A shadow under nothing else: as strong as its colour in the middle of the
// box, the same on either side of the box's centre lines, and gone well
// outside the box.
void TestDesignSystem::boxShadowIsSymmetricAndFades()
{
    QFETCH(QSizeF, box);
    QFETCH(qreal, blur);
    // The free space round the box is twice the blur plus 8. For the splash card that is 76 on
    // each side, so its image measures 156 + 152 = 308 both ways, and the shadow has room to end
    // before the corners are checked.
    const int room = 2 * int(blur) + 8;
    QImage image(QSize(int(box.width()) + 2 * room, int(box.height()) + 2 * room),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read. While a painter is active
        // on an image, reading or copying it is not dependable.
        QPainter painter(&image);
        KorviBoxShadow::paint(painter, QRectF(QPointF(room, room), box), 0, QColor(0, 0, 0, 60), QPointF(),
                              blur);
    }
    // Where the box is larger than the blur, its middle is fully covered.
    const bool covered = blur == 0 || qMin(box.width(), box.height()) > 4 * blur;
    // The splash card qualifies, since 156 is more than 4 * 34 = 136. The wide, low box does not,
    // since 40 is less than 4 * 12 = 48: the blur thins out even its middle, so full strength is
    // not demanded there.
    if (covered)
        QCOMPARE(qAlpha(image.pixel(room + int(box.width()) / 2, room + int(box.height()) / 2)), 60);
    // Two opposite corners are enough, because the mirror checks in the loop carry the result over
    // to the other two.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            strongest = qMax(strongest, alpha);
            // Each pixel is held against its mirror image across the vertical centre line and then
            // across the horizontal one. The match must be exact, so a shadow shifted by a single
            // pixel fails.
            QCOMPARE(qAlpha(image.pixel(image.width() - 1 - x, y)), alpha);
            QCOMPARE(qAlpha(image.pixel(x, image.height() - 1 - y)), alpha);
        }
    }
    // Overlapping pieces painted twice would come out stronger than the colour's alpha of 60, and
    // the upper limit catches that at any place in the image.
    QVERIFY(strongest > 0 && strongest <= 60);
    if (covered)
        QCOMPARE(strongest, 60);
}

void TestDesignSystem::bundledImagesDecodeWithoutProbing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("readable");
    const QString root = QStringLiteral(":/korvi_mobile_design_system/assets/");
    QTest::newRow("mark") << root + QStringLiteral("branding/korvi_mark.png") << true;
    QTest::newRow("small copy") << root + QStringLiteral("branding/korvi_mark@128.png") << true;
    QTest::newRow("style sheet arrow") << root + QStringLiteral("icons/arrow_drop_down.png") << true;
    QTest::newRow("missing") << root + QStringLiteral("branding/no_such_mark.png") << false;
    // A font under an image's name is not guessed at: it stays unreadable.
    QTest::newRow("not an image") << root + QStringLiteral("fonts/Cairo_400Regular.ttf") << false;
}

// Read by the reader its suffix names, a bundled image has the pixels the
// probing QImage load gives it.
void TestDesignSystem::bundledImagesDecodeWithoutProbing()
{
    QFETCH(QString, path);
    QFETCH(bool, readable);
    const QImage decoded = KorviImageAssets::decode(path);
    // A null image is the sign of failure, for a missing file and for one that cannot be read as
    // its suffix says.
    QCOMPARE(!decoded.isNull(), readable);
    if (readable)
        QCOMPARE(decoded, QImage(path));
}

void TestDesignSystem::imageCopiesFitTheDrawnSize_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("drawn");
    QTest::addColumn<int>("longest");
    const QString mark = KorviBrandBadge::defaultImagePath();
    // The mark's copies: the smallest at least as large as drawn, and one of
    // exactly the sign-in badge's size at each common scale.
    QTest::newRow("proportions") << mark << 0 << 128;
    QTest::newRow("small") << mark << 96 << 128;
    QTest::newRow("sign-in 100%") << mark << 221 << 221;
    // One pixel more than the copy of 221, so that copy would have to be enlarged; the next one
    // up, 256, is taken.
    QTest::newRow("just above") << mark << 222 << 256;
    QTest::newRow("sign-in 125%") << mark << 276 << 276;
    QTest::newRow("sign-in 150%") << mark << 331 << 331;
    QTest::newRow("sign-in 200%") << mark << 442 << 442;
    QTest::newRow("above every copy") << mark << 600 << 768;
    // An image with fewer copies skips the ones it lacks instead of decoding
    // the whole image.
    QTest::newRow("missing copy skipped") << QStringLiteral("few") << 200 << 256;
    // 300 is more than the largest copy there is, 256, so the whole image of 600 is used.
    QTest::newRow("none large enough") << QStringLiteral("few") << 300 << 600;
}

void TestDesignSystem::imageCopiesFitTheDrawnSize()
{
    QFETCH(QString, image);
    QFETCH(int, drawn);
    QFETCH(int, longest);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // In these rows the name is only a placeholder. The files are written to a temporary folder,
    // which removes itself at the end, and the fetched value is replaced by the real path.
    if (image == QLatin1String("few")) {
        image = folder.filePath(QStringLiteral("few.png"));
        for (const auto &[name, side] :
             {std::pair{"few.png", 600}, {"few@128.png", 128}, {"few@256.png", 256}}) {
            // The number after the @ is the copy's side in pixels. With copies of 128 and 256
            // alone, a drawn size of 200 passes over the 221 that the brand mark has and lands on
            // 256.
            QImage pixels(side, side, QImage::Format_ARGB32);
            pixels.fill(Qt::white);
            QVERIFY(pixels.save(folder.filePath(QString::fromLatin1(name)), "PNG"));
        }
    }
    const QImage chosen = KorviImageAssets::forSize(image, QSize(drawn, drawn));
    // The longer side is compared, so the check would also hold for an image that is not square.
    QCOMPARE(qMax(chosen.width(), chosen.height()), longest);
}

void TestDesignSystem::badgeFallsBackToThePharmacyIcon()
{
    KorviBrandBadge badge(72);
    QCOMPARE(badge.size(), QSize(72, 72));
    QVERIFY(!badge.showsFallback());
    QVERIFY(hasPixelNear(badge.grab().toImage(), QColor(0x00, 0x9B, 0x91), 30));
    korvi::test::saveScreenshot(&badge, QStringLiteral("design_badge"));

    badge.setImagePath(QStringLiteral(":/no/such/mark.png"));
    QVERIFY(badge.showsFallback());
    const QImage expected =
        KorviIcons::pixmap(u"local_pharmacy", 72, QColor::fromRgba(KorviTheme::primary)).toImage();
    // The comparison is exact to the pixel, and QImage treats images of different formats as
    // unequal, so the expected icon is converted to the format that renderBare uses.
    QCOMPARE(renderBare(&badge), expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    korvi::test::saveScreenshot(&badge, QStringLiteral("design_badge_fallback"));
}

void TestDesignSystem::logoShowsTheTaglineOnlyWhenAsked()
{
    QWidget page;
    // The page fills its own background so that the saved picture shows the logos on the page
    // colour.
    page.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&page);
    auto *withTagline = new KorviBrandLogo(64, true);
    auto *withoutTagline = new KorviBrandLogo(64, false);
    layout->addWidget(withTagline);
    layout->addWidget(withoutTagline);
    page.resize(460, 200);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    QVERIFY(withTagline->hasTagline());
    // The parts of the logo are found by object name, so renaming "tagline" or "wordMark" in the
    // widget breaks this test even if nothing visible changes.
    auto *tagline = withTagline->findChild<KorviTextLine *>(QStringLiteral("tagline"));
    QVERIFY(tagline != nullptr);
    QCOMPARE(tagline->text(), KorviBrandLogo::tagline());
    QVERIFY(!withoutTagline->hasTagline());
    QVERIFY(withoutTagline->findChild<KorviTextLine *>(QStringLiteral("tagline")) == nullptr);
    QCOMPARE(withoutTagline->findChild<KorviTextLine *>(QStringLiteral("wordMark"))->text(),
             QStringLiteral("Korvi Pharma"));
    QCOMPARE(withTagline->accessibleName(), QStringLiteral("كورفي فارما"));
    // The badge stands at the start: the right side in RTL.
    QVERIFY(withTagline->badge()->x() > withTagline->width() / 2);
    korvi::test::saveScreenshot(&page, QStringLiteral("design_logo"));

    withTagline->badge()->setImagePath(QString());
    QVERIFY(withTagline->badge()->showsFallback());
    korvi::test::saveScreenshot(withTagline, QStringLiteral("design_logo_fallback"));
}

void TestDesignSystem::backdropChildFillsAndGlowsFollowTheLayoutDirection()
{
    // Made on the heap because the backdrop takes the child over and deletes it. A label on the
    // stack would be deleted a second time.
    auto *child = new QLabel(QStringLiteral("مرحباً بك"));
    child->setAlignment(Qt::AlignCenter);
    KorviPageBackdrop backdrop(child);
    backdrop.resize(480, 360);
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
    QCOMPARE(child->geometry(), backdrop.rect());

    // The aqua glow overlaps the top end corner: left in RTL, right in LTR.
    const QImage rtl = backdrop.grab().toImage();
    // The two probes lie 10 pixels inside the top corners, at mirrored places, so they differ only
    // through the glows.
    const QPoint left(10, 10);
    const QPoint right(backdrop.width() - 10, 10);
    QVERIFY(rtl.pixelColor(left) != rtl.pixelColor(right));
    QVERIFY(rtl.pixelColor(left).blue() < rtl.pixelColor(right).blue());
    korvi::test::saveScreenshot(&backdrop, QStringLiteral("design_backdrop"));

    // Turning the direction round must mirror the painting: the colour seen at the left before has
    // to appear at the right, exactly.
    backdrop.setLayoutDirection(Qt::LeftToRight);
    const QImage ltr = backdrop.grab().toImage();
    QCOMPARE(ltr.pixelColor(right), rtl.pixelColor(left));

    // Replacing the child deletes the old one.
    QPointer<QLabel> old = child;
    // QPointer turns null when its object is destroyed. It is checked right after the call with no
    // event loop in between, so the old child must be deleted at once and not later through
    // deleteLater(). The pointer child dangles from here on.
    backdrop.setChild(new QLabel(QStringLiteral("جديد")));
    QVERIFY(old.isNull());
}

void TestDesignSystem::themeSamplerScreenshot()
{
    // The standard widgets under the theme, for people to look at.
    QWidget page;
    page.setAutoFillBackground(true);
    auto *grid = new QGridLayout(&page);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(14);
    auto *filled = new QPushButton(QStringLiteral("حفظ التغييرات"));
    auto *disabled = new QPushButton(QStringLiteral("غير متاح"));
    disabled->setEnabled(false);
    auto *outlined = new QPushButton(QStringLiteral("إلغاء"));
    KorviTheme::setRole(outlined, KorviTheme::Role::OutlinedButton);
    auto *text = new QPushButton(QStringLiteral("عرض الكل"));
    KorviTheme::setRole(text, KorviTheme::Role::TextButton);
    auto *icon = new QToolButton;
    icon->setIcon(KorviIcons::icon(u"refresh", QColor::fromRgba(KorviTheme::navy)));
    KorviTheme::setRole(icon, KorviTheme::Role::IconButton);
    auto *chip = new QPushButton(QStringLiteral("الأدوية"));
    KorviTheme::setRole(chip, KorviTheme::Role::Chip);
    // One chip is checked and the next is not, so the picture shows both states side by side.
    chip->setCheckable(true);
    chip->setChecked(true);
    auto *chip2 = new QPushButton(QStringLiteral("المستلزمات"));
    KorviTheme::setRole(chip2, KorviTheme::Role::Chip);
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("ابحث باسم الدواء أو الباركود"));
    auto *errorField = new QLineEdit(QStringLiteral("0770"));
    // Puts the second field in its error state, to be compared in the picture with the normal
    // field in the row above.
    KorviTheme::setError(errorField, true);
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("نقدي"), QStringLiteral("آجل")});
    auto *spin = new QSpinBox;
    spin->setValue(12);
    // Row 8 lies below the card in row 7; the order of the calls does not matter to a grid, only
    // the row and column given.
    grid->addWidget(spin, 8, 0);
    auto *check = new QCheckBox(QStringLiteral("تذكرني"));
    check->setChecked(true);
    auto *progress = new QProgressBar;
    progress->setValue(60);
    auto *card = new QFrame;
    KorviTheme::setRole(card, KorviTheme::Role::Card);
    auto *cardLayout = new QVBoxLayout(card);
    auto *cardTitle = new QLabel(QStringLiteral("بطاقة"));
    cardTitle->setTextFormat(Qt::PlainText);
    KorviTheme::light().titleLarge().applyTo(cardTitle);
    cardLayout->addWidget(cardTitle);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    cardLayout->addWidget(divider);
    auto *body = new QLabel(QStringLiteral("نص البطاقة بخط القاهرة"));
    body->setTextFormat(Qt::PlainText);
    cardLayout->addWidget(body);

    grid->addWidget(filled, 0, 0);
    grid->addWidget(disabled, 0, 1);
    grid->addWidget(outlined, 1, 0);
    grid->addWidget(text, 1, 1);
    grid->addWidget(icon, 2, 0);
    grid->addWidget(chip, 2, 1);
    grid->addWidget(chip2, 3, 1);
    grid->addWidget(field, 4, 0, 1, 2);
    grid->addWidget(errorField, 5, 0);
    grid->addWidget(combo, 5, 1);
    grid->addWidget(check, 6, 0);
    grid->addWidget(progress, 6, 1);
    grid->addWidget(card, 7, 0, 1, 2);
    page.resize(560, 720);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The focus goes to the search field before the picture is taken, so the sampler also shows
    // what a focused field looks like.
    field->setFocus();
    QCOMPARE(QFontInfo(field->font()).family(), QStringLiteral("Cairo"));
    korvi::test::saveScreenshot(&page, QStringLiteral("design_theme_sampler"));
}

// Supplies main() with a QApplication, which the qApp used in initTestCase needs. The class is
// declared in a source file and has Q_OBJECT, so its generated moc code must be included after it.
QTEST_MAIN(TestDesignSystem)
#include "tst_design_system.moc"
