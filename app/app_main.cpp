#include "app_main.h"

#include "app/ui/placeholder_root.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

extern "C" Q_DECL_EXPORT int korvi_app_main(QWidget *window, int argc, const char *const *argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (window == nullptr || application == nullptr)
        return 1;
    // The theme goes in before any widget exists, so every widget is
    // polished with the kit's style, palette and fonts from the start.
    if (!korvi::design::KorviTheme::install(*application))
        std::fprintf(stderr, "korvi_app_main: a bundled font failed to load\n");
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PlaceholderRoot(window));
    return 0;
}
