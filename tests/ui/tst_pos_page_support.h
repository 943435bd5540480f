#pragma once

#include "app/pos/desktop_pos_checkout.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/screens/sales/desktop_pos_entrance.h"
#include "app/screens/sales/desktop_pos_page.h"
#include "app/widgets/korvi_snack_bar.h"
#include "platform/memory_preferences_store.h"
#include "tests/support/late_answers.h"
#include "tests/support/pos_device.h"
#include "tests/support/queued_work.h"

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace korvi::test::pos {

// A device (see PosDevice) with a point-of-sale page over it in a window
// of its own.
struct Till : PosDevice
{
    std::shared_ptr<platform::MemoryPreferencesStore> preferences;
    std::unique_ptr<QWidget> window;
    DesktopPosPage *page = nullptr;

    explicit Till(DevServer &server, std::shared_ptr<platform::MemoryPreferencesStore> prefs = {})
        : PosDevice(server)
        , preferences(prefs ? std::move(prefs) : std::make_shared<platform::MemoryPreferencesStore>())
    {}

    ~Till()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Builds the page (which starts its first search) in a window not yet shown.
    void build(QSize size = {1450, 900})
    {
        window = std::make_unique<QWidget>();
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(size);
        page = new DesktopPosPage(api, runtime->activeScopeKey(), preferences.get(), window.get());
        page->setGeometry(QRect(QPoint(0, 0), size));
    }

    // Builds the page and shows it.
    bool open(QSize size = {1450, 900})
    {
        build(size);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        return QTest::qWaitFor([this] { return !page->isSearching() && !page->results().isEmpty(); }, 10000);
    }

    void resize(QSize size)
    {
        window->resize(size);
        page->setGeometry(QRect(QPoint(0, 0), size));
        QCoreApplication::processEvents();
    }

    QString snack() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(window.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }

    // True once every entrance of the page (panels, rows) has played:
    // a screenshot then shows the final state.
    bool entrancesDone(int ms = 5000)
    {
        return QTest::qWaitFor([this] { return window->findChildren<DesktopPosEntrance *>().isEmpty(); }, ms);
    }

    bool searchSettled(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return !page->isSearching(); }, ms);
    }

    // Returns once the page has caught up with what the test did on this
    // device: a write announces on the next turn of the event loop that
    // the figures changed, the page then reads its results again, and a
    // synchronisation may follow. All of that has ended, with every
    // request it sent. Only then does the server see nothing but what the
    // test does next: a fault armed for a scan's lookup is met by that
    // lookup, and the journal holds the scan's requests alone.
    bool caughtUp(DevServer &server, int ms = 20000)
    {
        if (!queuedWorkRan())
            return false;
        const auto idle = [this] {
            return !page->isSearching() && !page->searchPending() && !runtime->syncRunning();
        };
        for (int round = 0; round < 3; ++round) {
            if (!QTest::qWaitFor(idle, ms) || !answersSettled(server, *runtime, 0, ms))
                return false;
            // The end of a reload or a synchronisation may start another
            // one on the next turn.
            if (!queuedWorkRan())
                return false;
            if (idle() && runtime->activeScopedWork() == 0)
                return true;
        }
        return false;
    }
};

// The topmost shown dialog of a class, or null.
template<typename T> T *shownDialog()
{
    T *found = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<T *>(widget); dialog != nullptr && dialog->isVisible())
            found = dialog;
    }
    return found;
}

// The topmost dialog of a class, once it is shown.
template<typename T> T *waitForDialog(int ms = 5000)
{
    T *found = nullptr;
    (void)QTest::qWaitFor([&found] { return (found = shownDialog<T>()) != nullptr; }, ms);
    return found;
}

// Types text as a scanner or a person does: one key event per character.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(widget, c.toLatin1() != 0 ? c.toLatin1() : char(0));
}

} // namespace korvi::test::pos
