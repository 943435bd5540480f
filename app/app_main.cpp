#include "app_main.h"

#include "app/ui/placeholder_root.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

extern "C" Q_DECL_EXPORT int korvi_app_main(QWidget *window, int argc, const char *const *argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    if (window == nullptr)
        return 1;
    QApplication::setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PlaceholderRoot(window));
    return 0;
}
