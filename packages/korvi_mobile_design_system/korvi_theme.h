#pragma once

#include "packages/korvi_mobile_design_system/korvi_text_style.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace korvi::design {

// The application's one theme: colour roles, text styles, the palette and an
// application style sheet that gives the standard widgets the kit's look.
//
// Widgets opt into the variants that one widget class cannot tell apart
// (outlined or icon buttons, chips, cards) with setRole(); a push button
// without a role is the filled button.
class KorviTheme final
{
public:
    // Colour roles of the light scheme (ARGB).
    static constexpr QRgb primary = 0xFF007F7A;
    static constexpr QRgb onPrimary = 0xFFFFFFFF;
    static constexpr QRgb primaryContainer = 0xFFE6F8F6;
    static constexpr QRgb onPrimaryContainer = 0xFF12304A;
    static constexpr QRgb secondary = 0xFF2563EB;
    static constexpr QRgb onSecondary = 0xFFFFFFFF;
    static constexpr QRgb secondaryContainer = 0xFFEFF6FF;
    static constexpr QRgb onSecondaryContainer = 0xFF2563EB;
    static constexpr QRgb tertiary = 0xFF00B8A9;
    static constexpr QRgb onTertiary = 0xFFFFFFFF;
    static constexpr QRgb tertiaryContainer = 0xFFE6F8F6;
    static constexpr QRgb onTertiaryContainer = 0xFF007F7A;
    static constexpr QRgb error = 0xFFEF4444;
    static constexpr QRgb onError = 0xFFFFFFFF;
    static constexpr QRgb errorContainer = 0xFFFFE9E9;
    static constexpr QRgb onErrorContainer = 0xFF6F2020;
    static constexpr QRgb surface = 0xFFFFFFFF;
    static constexpr QRgb onSurface = 0xFF111827;
    static constexpr QRgb onSurfaceVariant = 0xFF4B5563;
    static constexpr QRgb surfaceContainerHighest = 0xFFF3F4F6;
    static constexpr QRgb outline = 0xFFE5E7EB;
    static constexpr QRgb outlineVariant = 0xFFF3F4F6;
    static constexpr QRgb shadow = 0x2412304A;
    static constexpr QRgb scrim = 0x6612304A;
    static constexpr QRgb inverseSurface = 0xFF12304A;
    static constexpr QRgb onInverseSurface = 0xFFFFFFFF;
    static constexpr QRgb inversePrimary = 0xFF5EEAD4;
    static constexpr QRgb background = 0xFFF7F9FC;

    // Further colours of the kit.
    static constexpr QRgb navy = 0xFF12304A;
    static constexpr QRgb amber = 0xFFF59E0B;
    static constexpr QRgb paleAquaText = 0xFFDFF8F7;
    static constexpr QRgb suffixIcon = 0xFF334155;
    static constexpr QRgb disabledFill = 0xFFB8C7CC;

    // Sizes of the theme's components, in logical pixels.
    static constexpr int cardRadius = 20;
    static constexpr int fieldRadius = 20;
    static constexpr int fieldPadding = 16;
    static constexpr int buttonRadius = 16;
    static constexpr int filledButtonMinWidth = 48;
    static constexpr int filledButtonMinHeight = 52;
    static constexpr int outlinedButtonMinHeight = 50;
    static constexpr int iconButtonSize = 42;
    static constexpr int iconButtonRadius = 14;
    static constexpr int snackBarRadius = 16;
    static constexpr int dialogRadius = 26;
    static constexpr int bottomSheetRadius = 28;
    static constexpr int navigationBarHeight = 72;
    static constexpr int navigationIconSize = 23;

    // What a widget is, where its class alone does not say (see setRole).
    enum class Role {
        None,
        FilledButton,
        OutlinedButton,
        TextButton,
        IconButton,
        Chip,
        Card,
        NavigationBar,
        NavigationItem,
    };

    // The dynamic property the style sheet's role selectors read.
    static constexpr const char *roleProperty = "korviRole";
    // Set to true on a text field to give it the error borders.
    static constexpr const char *errorProperty = "korviError";
    // Set to true on a chip to give it the warning (amber) look.
    static constexpr const char *warningProperty = "korviWarning";
    // Set to true on a filled button to draw it in the error colour.
    static constexpr const char *dangerProperty = "korviDanger";

    // Builds the light theme anew.
    static KorviTheme light();

    // Registers the bundled fonts and gives the application the light theme:
    // the Fusion style (the same on every platform, and the one style sheets
    // build on cleanly), palette, style sheet, Cairo as the default font and
    // the right-to-left layout. Returns false when a font failed to load.
    static bool install(QApplication &application);

    // Marks a widget with a role and re-polishes it when it is already shown.
    static void setRole(QWidget *widget, Role role);
    // Switches a text field's error borders on or off.
    static void setError(QWidget *widget, bool hasError);
    // Switches a chip's warning look on or off.
    static void setWarning(QWidget *widget, bool warning);
    static QString roleName(Role role);

    const QPalette &palette() const { return m_palette; }
    const QFont &defaultFont() const { return m_defaultFont; }
    const QString &styleSheet() const { return m_styleSheet; }

    // The text scale.
    const KorviTextStyle &displaySmall() const { return m_displaySmall; }
    const KorviTextStyle &headlineSmall() const { return m_headlineSmall; }
    const KorviTextStyle &titleLarge() const { return m_titleLarge; }
    const KorviTextStyle &titleMedium() const { return m_titleMedium; }
    const KorviTextStyle &bodyLarge() const { return m_bodyLarge; }
    const KorviTextStyle &bodyMedium() const { return m_bodyMedium; }
    const KorviTextStyle &bodySmall() const { return m_bodySmall; }
    const KorviTextStyle &labelLarge() const { return m_labelLarge; }

private:
    KorviTheme() = default;

    QPalette m_palette;
    QFont m_defaultFont;
    QString m_styleSheet;
    KorviTextStyle m_displaySmall;
    KorviTextStyle m_headlineSmall;
    KorviTextStyle m_titleLarge;
    KorviTextStyle m_titleMedium;
    KorviTextStyle m_bodyLarge;
    KorviTextStyle m_bodyMedium;
    KorviTextStyle m_bodySmall;
    KorviTextStyle m_labelLarge;
};

} // namespace korvi::design
