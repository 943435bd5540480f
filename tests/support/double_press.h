#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

namespace korvi::test {

// Two presses of `button` before anything else runs: two mouse clicks, or
// `key` (Enter on a page's button, Space on a dialog's, whose Enter is its
// default button's) on the focused button and a second one right behind
// it, which goes wherever the focus is once the first press was handled.
inline void pressTwice(QAbstractButton *button, bool keyboard, Qt::Key key = Qt::Key_Return)
{
    if (!keyboard) {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        return;
    }
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, key);
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : button, key);
}

// The shown dialogs of this type under `parent`.
template<typename Dialog> qsizetype shownCount(QWidget *parent)
{
    qsizetype shown = 0;
    for (Dialog *dialog : parent->findChildren<Dialog *>())
        shown += dialog->isVisible() ? 1 : 0;
    return shown;
}

} // namespace korvi::test
