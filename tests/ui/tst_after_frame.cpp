// Work that waits for a window's next frame: it runs after a page shown just
// before has painted, runs anyway when no frame comes, and never runs once
// its widget is gone.
#include "app/ui/korvi_after_frame.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <stdexcept>

namespace {

class CountingPage final : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

class TstAfterFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A page put into a window already on the screen, as the sign-in page
    // replaces the splash: the work sees the page painted.
    void runsAfterThePageShownBeforeHasPainted()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        auto *page = new CountingPage;
        page->setParent(&window);
        page->setGeometry(0, 0, 400, 300);
        page->show();
        int paintsWhenRun = -1;
        korvi::ui::afterNextFrame(
            &window, [&] { paintsWhenRun = page->paints; }, std::chrono::minutes(1));
        QCOMPARE(paintsWhenRun, -1);
        QTRY_VERIFY(paintsWhenRun != -1);
        QVERIFY(paintsWhenRun > 0);
    }

    // Hidden, a window paints nothing; the work still runs, on a later turn.
    void aHiddenWindowRunsTheWorkOnTheNextTurn()
    {
        QWidget window;
        bool ran = false;
        korvi::ui::afterNextFrame(
            &window, [&] { ran = true; }, std::chrono::minutes(1));
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
    }

    // A shown window with nothing to paint: the limit starts the work.
    void aWindowThatPaintsNothingRunsTheWorkAtTheLimit()
    {
        QWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        bool ran = false;
        korvi::ui::afterNextFrame(
            &window, [&] { ran = true; }, std::chrono::milliseconds(50));
        QTRY_VERIFY(ran);
    }

    void runsNothingOnceItsWidgetIsGone()
    {
        bool ran = false;
        auto *widget = new QWidget;
        korvi::ui::afterNextFrame(
            widget, [&] { ran = true; }, std::chrono::milliseconds(10));
        delete widget;
        // The same wait on a live widget, asked for after it, has run: the
        // gone widget's work had its turn.
        QWidget alive;
        bool later = false;
        korvi::ui::afterNextFrame(
            &alive, [&] { later = true; }, std::chrono::milliseconds(10));
        QTRY_VERIFY(later);
        QVERIFY(!ran);
        korvi::ui::afterNextFrame(nullptr, [&] { ran = true; });
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    void aFailingWorkStaysInside()
    {
        QWidget widget;
        bool after = false;
        korvi::ui::afterNextFrame(&widget, [] { throw std::runtime_error("no backend"); });
        korvi::ui::afterNextFrame(&widget, [&] { after = true; });
        QTRY_VERIFY(after);
        // Finished waits leave nothing behind in their widget.
        QTRY_COMPARE(widget.children().size(), 0);
    }
};

QTEST_MAIN(TstAfterFrame)
#include "tst_after_frame.moc"
