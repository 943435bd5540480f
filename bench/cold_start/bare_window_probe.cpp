// The baseline of the start-up benchmark: the least a Qt Widgets program
// does to put a window on the screen.
#include "first_frame_watch.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    FirstFrameWatch watch("QWidget");
    application.installEventFilter(&watch);
    QWidget window;
    window.setGeometry(10, 10, 1440, 900);
    window.show();
    return QApplication::exec();
}
