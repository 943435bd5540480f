/*
 * Builds the light theme from the constants of KorviTheme and puts it on the application. light()
 * fills one KorviTheme value with a palette, a style sheet and the text styles; install()
 * registers the fonts first and then hands the parts to QApplication. The style sheet is a
 * template whose @names are replaced by colours and sizes, and its selectors read dynamic
 * properties of the widgets. setRole(), setWarning() and setError() write those properties and
 * then polish the widget again, since a changed property alone does not change its look.
 */
#include "korvi_theme.h"

#include "packages/korvi_mobile_design_system/korvi_fonts.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace korvi::design {

namespace {

// The alpha byte is dropped, so this suits opaque colours: 0xFF007F7A becomes "#007F7A". A
// translucent colour has to go through rgba().
QString hex(QRgb rgb)
{
    return QColor::fromRgba(rgb).name(QColor::HexRgb).toUpper();
}

// Keeps the alpha, written as a number from 0 to 255 like the other three: 0x14007F7A becomes
// "rgba(0, 127, 122, 20)", a light tint over whatever lies beneath.
QString rgba(QRgb argb)
{
    const QColor color = QColor::fromRgba(argb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// KorviTypography::style() leaves lineHeight at 0, so the factor is filled in afterwards. The size
// is in logical pixels.
KorviTextStyle textStyle(int weight, qreal size, QRgb color, qreal lineHeight = 0)
{
    KorviTextStyle style = KorviTypography::style(weight, QColor::fromRgba(color), size);
    style.lineHeight = lineHeight;
    return style;
}

QPalette buildPalette()
{
    QPalette palette;
    // setColor() without a group writes the role for Active, Inactive and Disabled alike. The
    // Disabled colours below therefore have to come after these calls, or they would be
    // overwritten.
    const auto set = [&palette](QPalette::ColorRole role, QRgb argb) {
        palette.setColor(role, QColor::fromRgba(argb));
    };
    set(QPalette::Window, KorviTheme::background);
    set(QPalette::WindowText, KorviTheme::onSurface);
    set(QPalette::Base, KorviTheme::surface);
    set(QPalette::AlternateBase, KorviTheme::surfaceContainerHighest);
    set(QPalette::Text, KorviTheme::onSurface);
    set(QPalette::PlaceholderText, KorviTheme::onSurfaceVariant);
    set(QPalette::Button, KorviTheme::surface);
    set(QPalette::ButtonText, KorviTheme::navy);
    set(QPalette::BrightText, KorviTheme::onPrimary);
    set(QPalette::Highlight, KorviTheme::primary);
    set(QPalette::HighlightedText, KorviTheme::onPrimary);
    set(QPalette::Link, KorviTheme::primary);
    set(QPalette::LinkVisited, KorviTheme::navy);
    set(QPalette::ToolTipBase, KorviTheme::inverseSurface);
    set(QPalette::ToolTipText, KorviTheme::onInverseSurface);
    set(QPalette::Light, KorviTheme::surface);
    set(QPalette::Midlight, KorviTheme::surfaceContainerHighest);
    set(QPalette::Mid, KorviTheme::outline);
    set(QPalette::Dark, 0xFFCBD5E1);
    set(QPalette::Shadow, KorviTheme::navy);
    const QColor disabledText = QColor::fromRgba(0xFF9CA3AF);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    // The same fills the style sheet gives disabled fields and disabled filled buttons, so that a
    // widget drawn from the palette matches them.
    palette.setColor(QPalette::Disabled, QPalette::Base,
                     QColor::fromRgba(KorviTheme::surfaceContainerHighest));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor::fromRgba(KorviTheme::disabledFill));
    return palette;
}

// The standard widgets in the kit's look. Colours, radii and sizes follow the
// theme's constants; text fonts stay with the widgets (the application font is
// Cairo) except on buttons, whose label style belongs to the theme.
QString buildStyleSheet()
{
    // Names starting with @ are placeholders for the list below. Those for sizes end in a space
    // that is replaced too, so "@buttonRadius px" becomes "16px". Of two rules equally specific
    // the later one wins, which is why the danger button repeats its :disabled rule and why the
    // error rule follows the :focus rule: a focused field with an error keeps the 2px border and
    // takes the error colour. The chip's radius of 17px is half its least outer height, 32 + 1 + 1
    // = 34, so these numbers change together.
    QString css = QStringLiteral(R"(
QPushButton {
    background-color: @primary;
    color: @onPrimary;
    border: 2px solid transparent;
    border-radius: @buttonRadius px;
    padding: 0px 18px;
    min-width: @filledMinWidth px;
    min-height: @filledMinHeight px;
    font-size: 14px;
    font-weight: 900;
    /* Keeps an icon and its text together in the middle; without it a wide
       right-to-left button puts the icon in the middle and the text at the
       far edge. */
    text-align: center;
}
/* The arrow of a button with a menu stands at the button's end, mid-height:
   in its default corner the centred label would run under it and be cut. */
QPushButton::menu-indicator {
    subcontrol-origin: padding;
    subcontrol-position: center right;
    right: 6px;
}
QPushButton:hover { background-color: #00736F; }
QPushButton:pressed { background-color: #006863; }
QPushButton:focus { border-color: @inversePrimary; }
QPushButton:disabled { background-color: @disabledFill; color: @onPrimary; }
/* A filled button whose action takes something away (suspending a member). */
QPushButton[korviDanger="true"] { background-color: @error; }
QPushButton[korviDanger="true"]:hover { background-color: #DC2626; }
QPushButton[korviDanger="true"]:pressed { background-color: #B91C1C; }
QPushButton[korviDanger="true"]:disabled { background-color: @disabledFill; }

QPushButton[korviRole="outlinedButton"] {
    background-color: transparent;
    color: @navy;
    border: 1px solid #CBD5E1;
    min-height: @outlinedMinHeight px;
    padding: 0px 18px;
}
QPushButton[korviRole="outlinedButton"]:hover { background-color: @navyHover; }
QPushButton[korviRole="outlinedButton"]:pressed { background-color: @navyPressed; }
QPushButton[korviRole="outlinedButton"]:focus { border-color: @tertiary; }
QPushButton[korviRole="outlinedButton"]:disabled { color: #9CA3AF; border-color: @outline; }

QPushButton[korviRole="textButton"] {
    background-color: transparent;
    color: @primary;
    border: none;
    min-height: 40px;
    padding: 0px 12px;
}
QPushButton[korviRole="textButton"]:hover { background-color: @primaryHover; }
QPushButton[korviRole="textButton"]:disabled { color: #9CA3AF; }

QPushButton[korviRole="iconButton"], QToolButton[korviRole="iconButton"] {
    background-color: transparent;
    color: @navy;
    border: none;
    border-radius: @iconButtonRadius px;
    min-width: @iconButtonSize px;
    min-height: @iconButtonSize px;
    padding: 0px;
}
QPushButton[korviRole="iconButton"]:hover, QToolButton[korviRole="iconButton"]:hover {
    background-color: @navyHover;
}
QPushButton[korviRole="iconButton"]:pressed, QToolButton[korviRole="iconButton"]:pressed {
    background-color: @navyPressed;
}

QPushButton[korviRole="chip"] {
    background-color: @surface;
    color: @onSurface;
    border: 1px solid @outline;
    border-radius: 17px;
    min-width: 0px;
    min-height: 32px;
    padding: 0px 14px;
    font-size: 13px;
    font-weight: 700;
}
QPushButton[korviRole="chip"]:hover { background-color: @surfaceHighest; }
QPushButton[korviRole="chip"]:checked {
    background-color: @primaryContainer;
    border-color: @primaryContainer;
    color: @primary;
}
/* A chip that warns (a count of items that need attention) takes amber for teal. */
QPushButton[korviRole="chip"][korviWarning="true"] {
    border-color: @amber;
    color: @amberText;
}
QPushButton[korviRole="chip"][korviWarning="true"]:checked {
    background-color: @amberContainer;
    border-color: @amber;
    color: @amberText;
}
/* Reached with Tab, a chip shows it by its border, as the outlined buttons
   do; written after the warning chips so that it holds for them too. */
QPushButton[korviRole="chip"]:focus { border-color: @tertiary; }
/* A badge: a chip that only shows. */
QLabel[korviRole="chip"] {
    background-color: @surfaceHighest;
    color: @onSurfaceVariant;
    border-radius: 11px;
    padding: 3px 10px;
}

QFrame[korviRole="card"] {
    background-color: @surface;
    border: 1px solid @outline;
    border-radius: @cardRadius px;
}

QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox {
    background-color: @surface;
    color: @onSurface;
    border: 1px solid @outline;
    border-radius: @fieldRadius px;
    padding: @fieldPadding px;
    selection-background-color: @primary;
    selection-color: @onPrimary;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {
    border: 2px solid @tertiary;
    padding: @fieldPaddingFocus px;
}
QLineEdit[korviError="true"], QTextEdit[korviError="true"], QPlainTextEdit[korviError="true"],
QAbstractSpinBox[korviError="true"], QComboBox[korviError="true"] {
    border-color: @error;
}
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled,
QComboBox:disabled {
    background-color: @surfaceHighest;
}
QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: center right;
    border: none;
    width: 28px;
}
QComboBox::down-arrow {
    image: url(:/korvi_mobile_design_system/assets/icons/expand_more.png);
    width: 20px;
    height: 20px;
}
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {
    subcontrol-origin: border;
    border: none;
    width: 24px;
}
QAbstractSpinBox::up-button { subcontrol-position: top right; margin-top: 8px; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; margin-bottom: 8px; }
QAbstractSpinBox::up-arrow {
    image: url(:/korvi_mobile_design_system/assets/icons/arrow_drop_up.png);
    width: 16px;
    height: 16px;
}
QAbstractSpinBox::down-arrow {
    image: url(:/korvi_mobile_design_system/assets/icons/arrow_drop_down.png);
    width: 16px;
    height: 16px;
}
/* Positions are written for left-to-right; the style mirrors them. */
QComboBox QAbstractItemView {
    background-color: @surface;
    border: 1px solid @outline;
    selection-background-color: @primaryContainer;
    selection-color: @primary;
    outline: none;
}

QDialog, QMessageBox { background-color: @surface; }

QMenu {
    background-color: @surface;
    border: 1px solid @outline;
    padding: 6px;
}
QMenu::item { padding: 8px 22px; border-radius: 8px; color: @onSurface; }
QMenu::item:selected { background-color: @primaryContainer; color: @primary; }
QMenu::item:disabled { color: #9CA3AF; }
QMenu::separator { height: 1px; background: @outline; margin: 6px 8px; }

QToolTip {
    background-color: @inverseSurface;
    color: @onInverseSurface;
    border: none;
    padding: 6px 10px;
}

QFrame[frameShape="4"], QFrame[frameShape="5"] {
    background-color: @outline;
    border: none;
}
QFrame[frameShape="4"] { min-height: 1px; max-height: 1px; }
QFrame[frameShape="5"] { min-width: 1px; max-width: 1px; }

QProgressBar {
    background-color: @primaryContainer;
    border: none;
    border-radius: 4px;
    min-height: 8px;
    max-height: 8px;
    text-align: center;
    color: transparent;
}
QProgressBar::chunk { background-color: @tertiary; border-radius: 4px; }

QWidget[korviRole="navigationBar"] {
    background-color: @surface;
    border-top: 1px solid @outline;
    min-height: @navigationHeight px;
    max-height: @navigationHeight px;
}
QToolButton[korviRole="navigationItem"] {
    background-color: transparent;
    color: @onSurfaceVariant;
    border: none;
    border-radius: 16px;
    padding: 4px 10px;
    font-size: 7.875pt;
    font-weight: 700;
}
QToolButton[korviRole="navigationItem"]:checked {
    background-color: @primaryContainer;
    color: @primary;
    font-weight: 900;
}
)");
    // The pairs are applied one after the other as plain text, so their order matters. Were
    // "@primary" replaced first, "@primaryContainer" would turn into "#007F7AContainer" and the
    // colour would be lost; a map sorted by name therefore cannot stand in for this list. A new
    // placeholder goes before any shorter name it begins with. The focus padding comes out as 16 -
    // 1 = 15, and 2 + 15 equals the 1 + 16 of the unfocused field.
    const QList<std::pair<QString, QString>> values = {
        // Longer names first, so that no name is replaced inside another.
        {QStringLiteral("@filledMinHeight "), QString::number(KorviTheme::filledButtonMinHeight)},
        {QStringLiteral("@filledMinWidth "), QString::number(KorviTheme::filledButtonMinWidth)},
        {QStringLiteral("@outlinedMinHeight "), QString::number(KorviTheme::outlinedButtonMinHeight)},
        {QStringLiteral("@buttonRadius "), QString::number(KorviTheme::buttonRadius)},
        {QStringLiteral("@iconButtonRadius "), QString::number(KorviTheme::iconButtonRadius)},
        {QStringLiteral("@iconButtonSize "), QString::number(KorviTheme::iconButtonSize)},
        {QStringLiteral("@cardRadius "), QString::number(KorviTheme::cardRadius)},
        {QStringLiteral("@fieldRadius "), QString::number(KorviTheme::fieldRadius)},
        // The focused border is one pixel wider; the padding gives it back so
        // the text does not move.
        {QStringLiteral("@fieldPaddingFocus "), QString::number(KorviTheme::fieldPadding - 1)},
        {QStringLiteral("@fieldPadding "), QString::number(KorviTheme::fieldPadding)},
        {QStringLiteral("@navigationHeight "), QString::number(KorviTheme::navigationBarHeight)},
        {QStringLiteral("@amberContainer"), hex(0xFFFEF3C7)},
        {QStringLiteral("@amberText"), hex(0xFFB45309)},
        {QStringLiteral("@amber"), hex(KorviTheme::amber)},
        {QStringLiteral("@onPrimary"), hex(KorviTheme::onPrimary)},
        {QStringLiteral("@primaryContainer"), hex(KorviTheme::primaryContainer)},
        {QStringLiteral("@primaryHover"), rgba(0x14007F7A)},
        {QStringLiteral("@primary"), hex(KorviTheme::primary)},
        {QStringLiteral("@inversePrimary"), hex(KorviTheme::inversePrimary)},
        {QStringLiteral("@inverseSurface"), hex(KorviTheme::inverseSurface)},
        {QStringLiteral("@onInverseSurface"), hex(KorviTheme::onInverseSurface)},
        {QStringLiteral("@navyHover"), rgba(0x1412304A)},
        {QStringLiteral("@navyPressed"), rgba(0x2412304A)},
        {QStringLiteral("@navy"), hex(KorviTheme::navy)},
        {QStringLiteral("@tertiary"), hex(KorviTheme::tertiary)},
        {QStringLiteral("@error"), hex(KorviTheme::error)},
        {QStringLiteral("@surfaceHighest"), hex(KorviTheme::surfaceContainerHighest)},
        {QStringLiteral("@surface"), hex(KorviTheme::surface)},
        {QStringLiteral("@onSurfaceVariant"), hex(KorviTheme::onSurfaceVariant)},
        {QStringLiteral("@onSurface"), hex(KorviTheme::onSurface)},
        {QStringLiteral("@outline"), hex(KorviTheme::outline)},
        {QStringLiteral("@disabledFill"), hex(KorviTheme::disabledFill)},
    };
    // Each pass replaces every occurrence of one name. The values hold no @, so a later pass
    // cannot hit text that an earlier one put in. A name missing from the list stays in the sheet
    // as it is.
    for (const auto &[name, value] : values)
        css.replace(name, value);
    return css;
}

} // namespace

KorviTheme KorviTheme::light()
{
    KorviTheme theme;
    theme.m_palette = buildPalette();
    theme.m_styleSheet = buildStyleSheet();
    // Arguments are weight, logical pixels, colour and line height factor. The factor is stored
    // beside the font and has to be applied by whoever draws the text: 30 x 1.25 asks for lines of
    // 37.5 pixels.
    theme.m_displaySmall = textStyle(900, 30, onSurface, 1.25);
    theme.m_headlineSmall = textStyle(900, 22, onSurface, 1.3);
    theme.m_titleLarge = textStyle(900, 18, onSurface);
    theme.m_titleMedium = textStyle(800, 15, onSurface);
    theme.m_bodyLarge = textStyle(400, 15, onSurface, 1.55);
    theme.m_bodyMedium = textStyle(400, 13, onSurface, 1.55);
    // Fractions of a pixel survive, as the font gets its size as a real number of points: 11.5 x
    // 0.75 = 8.625.
    theme.m_bodySmall = textStyle(400, 11.5, onSurfaceVariant, 1.5);
    theme.m_labelLarge = textStyle(900, 14, onSurface);
    // Taken from the finished body style, so it has to follow that line; 13 pixels make a 9.75
    // point default font.
    theme.m_defaultFont = theme.m_bodyMedium.font;
    return theme;
}

// The fonts are registered before light() builds its text styles from their family. A font that
// fails to load does not stop the rest: the theme is still installed in full, and the caller
// learns of the failure from the result alone.
bool KorviTheme::install(QApplication &application)
{
    const bool fontsLoaded = KorviFonts::registerFonts();
    const KorviTheme theme = light();
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(theme.palette());
    QApplication::setFont(theme.defaultFont());
    QApplication::setLayoutDirection(Qt::RightToLeft);
    application.setStyleSheet(theme.styleSheet());
    return fontsLoaded;
}

// The names have to match the korviRole selectors in the style sheet letter for letter; a mismatch
// shows up as a missing look, not as an error. "filledButton" has no selector of its own, so such
// a button falls back to the plain QPushButton rules.
QString KorviTheme::roleName(Role role)
{
    switch (role) {
    // None has no name; setRole() takes the empty text as the sign to remove the property.
    case Role::None:
        return {};
    case Role::FilledButton:
        return QStringLiteral("filledButton");
    case Role::OutlinedButton:
        return QStringLiteral("outlinedButton");
    case Role::TextButton:
        return QStringLiteral("textButton");
    case Role::IconButton:
        return QStringLiteral("iconButton");
    case Role::Chip:
        return QStringLiteral("chip");
    case Role::Card:
        return QStringLiteral("card");
    case Role::NavigationBar:
        return QStringLiteral("navigationBar");
    case Role::NavigationItem:
        return QStringLiteral("navigationItem");
    }
    // Reached only with a value outside the enumeration. With no default label in the switch,
    // compilers can warn when a new role has no case.
    return {};
}

namespace {

// A style sheet reads dynamic properties only when it polishes a widget.
void repolish(QWidget *widget)
{
    // A widget not yet polished reads its properties when the style polishes it for the first
    // time, so there is nothing to renew before that.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    // Unpolishing drops what the style had settled for the widget and polishing works it out again
    // with the new property value; update() then asks for a repaint.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

void KorviTheme::setRole(QWidget *widget, Role role)
{
    if (widget == nullptr)
        return;
    const QString name = roleName(role);
    // An invalid QVariant removes a dynamic property, so with Role::None the widget matches no
    // role selector and a push button looks filled again.
    widget->setProperty(roleProperty, name.isEmpty() ? QVariant() : QVariant(name));
    // Plain QWidgets draw a style-sheet background only when asked to.
    if (role == Role::NavigationBar)
        widget->setAttribute(Qt::WA_StyledBackground);
    repolish(widget);
}

// Reads the state from the property itself: one that was not set counts as false, so switching the
// warning off on a fresh chip does nothing, and repeating a state costs no new polishing.
void KorviTheme::setWarning(QWidget *widget, bool warning)
{
    if (widget == nullptr || widget->property(warningProperty).toBool() == warning)
        return;
    widget->setProperty(warningProperty, warning);
    repolish(widget);
}

// Polishes the widget again at each call, also when the state stays the same. The rule it switches
// changes just the border colour, so the width set by the :focus rule remains.
void KorviTheme::setError(QWidget *widget, bool hasError)
{
    if (widget == nullptr)
        return;
    widget->setProperty(errorProperty, hasError);
    repolish(widget);
}

} // namespace korvi::design
