#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/desktop/korvi_header_button.h"
#include "app/desktop/korvi_hover_group_menu.h"
#include "app/desktop/korvi_top_grouped_navigation.h"
#include "app/desktop/korvi_top_nav_group.h"
#include "app/desktop/korvi_unified_top_header.h"
#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_runtime.h"
#include "app/pos/desktop_pos_checkout.h"
#include "app/pos/desktop_pos_line.h"
#include "app/screens/auth/login_page.h"
#include "app/screens/auth/pharmacy_choice_tile.h"
#include "app/screens/auth/pharmacy_selection_page.h"
#include "app/screens/pos/desktop_pos_confirm_dialog.h"
#include "app/screens/sales/desktop_pos_invoice_panel.h"
#include "app/screens/sales/desktop_pos_keyboard.h"
#include "app/screens/sales/desktop_pos_line_tile.h"
#include "app/screens/sales/desktop_pos_page.h"
#include "app/screens/sales/desktop_pos_result_model.h"
#include "app/screens/sales/desktop_pos_search_panel.h"
#include "app/screens/shell/management_desktop_shell.h"
#include "app/screens/startup/korvi_pharmacy_app.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_auth_scaffold.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_security/local_auth_device_authenticator.h"
#include "packages/korvi_mobile_security/shared_preferences_korvi_app_lock_settings_store.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/fake_device_authentication_service.h"
#include "platform/memory_preferences_store.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/late_answers.h"
#include "tests/support/program_device.h"
#include "tests/support/screenshot.h"
#include "tests/unit/task_outcome.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using korvi::offline::OfflineRuntime;
using korvi::test::DevServer;
using Page = KorviPharmacyApp::Page;

namespace {

constexpr int waitMs = 20000;
const QString owner = QStringLiteral("07700000001");
const QString password = QStringLiteral("Korvi@2026");

// Its folder lives as long as the program's devices.
struct CounterFolder
{
    QTemporaryDir folder;
};

// One counter: the whole program in a folder of its own.
struct Counter : CounterFolder, korvi::test::ProgramDevice
{
    Counter()
        : ProgramDevice(folder.path())
    {}

    ManagementDesktopShell *shell() const
    {
        return app->currentPage()->findChild<ManagementDesktopShell *>();
    }

    QString snack() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(app.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }
};

// Records every window shown that is neither the application, a dialog nor
// a menu: a parentless widget made visible before it is placed flashes up
// as a window of its own and takes the keyboard from the counter.
class StrayWindowWatch final : public QObject
{
public:
    StrayWindowWatch() { qApp->installEventFilter(this); }
    ~StrayWindowWatch() override { qApp->removeEventFilter(this); }

    QStringList seen;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *widget = qobject_cast<QWidget *>(object);
        if (widget == nullptr || !widget->isWindow() || qobject_cast<KorviPharmacyApp *>(widget) != nullptr ||
            qobject_cast<QDialog *>(widget) != nullptr || qobject_cast<QMenu *>(widget) != nullptr ||
            widget->windowType() == Qt::ToolTip || widget->windowType() == Qt::Popup)
            return false;
        const auto *label = qobject_cast<QLabel *>(widget);
        seen.append(QString::fromLatin1(widget->metaObject()->className()) + u' ' +
                    (label != nullptr ? label->text() : widget->objectName()));
        return false;
    }
};

QString t(const char *text)
{
    return QString::fromUtf8(text);
}

// One key per digit, then Enter, as a scanner types.
void scan(DesktopPosPage *page, const QString &code)
{
    QLineEdit *field = page->searchPanel()->field();
    for (const QChar digit : code)
        QTest::keyClick(field, digit.toLatin1());
    QTest::keyClick(field, Qt::Key_Return);
}

// A keyboard-wedge scanner: each key goes where the keyboard is, as the
// window system would send it (into an open modal dialog, else to the
// focused widget, else to the window).
void wedgeScan(QWidget *window, const QString &code)
{
    const auto target = [window] {
        if (QWidget *modal = QApplication::activeModalWidget())
            return modal->focusWidget() != nullptr ? modal->focusWidget() : modal;
        QWidget *focus = QApplication::focusWidget();
        return focus != nullptr ? focus : window;
    };
    for (const QChar digit : code)
        QTest::keyClick(target(), digit.toLatin1());
    QTest::keyClick(target(), Qt::Key_Return);
}

// F8 at the counter, then the confirmation's approval; the answer is the
// snack bar's text once the invoice has been reset for the next customer.
QString sellForCash(Counter &counter, DesktopPosPage *page)
{
    if (page->checkout()->cart().paymentMethod() != DesktopPosCart::cashMethod())
        return QStringLiteral("not cash");
    QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
    DesktopPosConfirmDialog *dialog = nullptr;
    (void)QTest::qWaitFor(
        [&dialog] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<DesktopPosConfirmDialog *>(widget);
                    found && found->isVisible())
                    dialog = found;
            }
            return dialog != nullptr;
        },
        5000);
    if (dialog == nullptr)
        return QStringLiteral("no confirmation");
    QTest::mouseClick(dialog->approveButton(), Qt::LeftButton);
    if (!QTest::qWaitFor(
            [&] { return !page->checkout()->submitting() && page->checkout()->cart().isEmpty(); }, waitMs))
        return QStringLiteral("not sold: ") + counter.snack();
    // The window manager gives the keyboard back to the window once its
    // dialog is gone; the offscreen platform has none.
    counter.app->activateWindow();
    if (!QTest::qWaitForWindowActive(counter.app.get()))
        return QStringLiteral("window not active");
    return counter.snack();
}

} // namespace

// A day at the counter through the whole application against the local
// backend: sign in, open the point of sale with F2, scan and sell for cash;
// scan after clicking a row, after another module and with the confirmation
// open;
// the server goes away and the next sale is kept on the device; the server
// comes back on the same address and the kept sale reaches it once.
class TestE2ePosCounterDay final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(korvi::design::KorviTheme::install(*qApp)); }

    void signInScanSellGoOfflineAndDrain()
    {
        // A file database, so that the restarted server keeps the token,
        // the lease and the stock.
        QTemporaryDir serverDir;
        auto server = DevServer::demoOnFile(serverDir.filePath(QStringLiteral("devserver.db")));
        QVERIFY2(server->isReady(), qPrintable(server->errorString()));
        const quint16 port = server->port();
        qputenv("KORVI_API_ORIGIN", server->baseUrl().toUtf8());

        StrayWindowWatch strays;
        Counter counter;
        counter.start();
        QVERIFY(QTest::qWaitForWindowActive(counter.app.get()));
        QTRY_VERIFY_WITH_TIMEOUT(counter.settledOn(Page::Login), waitMs);
        auto *login = qobject_cast<LoginPage *>(counter.app->currentPage());
        QVERIFY(login != nullptr);
        login->scaffold()->phoneField()->setText(owner);
        login->scaffold()->passwordField()->setText(password);
        QTest::mouseClick(login->scaffold()->submitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(counter.settledOn(Page::PharmacySelection), waitMs);
        auto *choice = qobject_cast<PharmacySelectionPage *>(counter.app->currentPage());
        QVERIFY(choice != nullptr && !choice->tiles().isEmpty());
        QTest::mouseClick(choice->tiles().first(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(counter.settledOn(Page::Management), waitMs);
        const qint64 pharmacyId = *counter.app->session()->approvedPharmacyId();
        // The signed-in start takes the lease and the local copy.
        QTRY_VERIFY_WITH_TIMEOUT(counter.shell() != nullptr && counter.shell()->isReady(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!OfflineRuntime::instance().syncRunning(), waitMs);

        // F2 from wherever the shell stands opens the point of sale.
        ManagementDesktopShell *shell = counter.shell();
        QTest::keyClick(shell, Qt::Key_F2);
        QTRY_COMPARE_WITH_TIMEOUT(shell->workspace().activeId(), QStringLiteral("sales"), waitMs);
        auto *page = qobject_cast<DesktopPosPage *>(shell->pageOf(QStringLiteral("sales")));
        QVERIFY(page != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isSearching() && !page->results().isEmpty(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(page->searchPanel()->field()->hasFocus(), waitMs);

        // An item sold in one unit with a 13-digit barcode, as the first
        // search lists it.
        QJsonObject item;
        for (const QJsonObject &record : page->results()) {
            if (DesktopPosLine::fromInventory(record).saleUnits().size() == 1 &&
                DesktopPosResultModel::stock(record) > 5 &&
                DesktopPosResultModel::barcode(record).size() == 13) {
                item = record;
                break;
            }
        }
        QVERIFY(!item.isEmpty());
        const qint64 itemId = DesktopPosResultModel::inventoryId(item);
        const QString barcode = DesktopPosResultModel::barcode(item);
        // Enough for every sale of the day; each scan reads the server's stock.
        QVERIFY(server->setStock(itemId, 500));
        const qint64 stock = server->stockOf(itemId);
        const qsizetype salesAtStart = server->serverSales(pharmacyId).size();

        // The counter's day is about selling: the offer to print after each
        // sale is switched off, as a pharmacy without a printer does.
        KorviPrintSettingsRepository::activeScope(counter.preferences)
            .saveNow(KorviPrintSettings({.autoPromptAfterSale = false}));

        // Scan and sell for cash while the server answers.
        scan(page, barcode);
        QTRY_VERIFY_WITH_TIMEOUT(!page->checkout()->cart().isEmpty(), waitMs);
        QCOMPARE(page->checkout()->cart().lines().first().inventoryId(), itemId);
        QVERIFY(page->searchPanel()->field()->text().isEmpty());
        QVERIFY(page->searchPanel()->field()->hasFocus());
        const qint64 perScan = page->checkout()->cart().lines().first().unit().factorToBase();
        const QString online = sellForCash(counter, page);
        QVERIFY2(online.startsWith(t("تم تسجيل الفاتورة ")) && !online.contains(u"OFFLINE-"),
                 qPrintable(online));
        QCOMPARE(server->serverSales(pharmacyId).size(), salesAtStart + 1);
        QCOMPARE(server->stockOf(itemId), stock - perScan);
        QVERIFY(page->searchPanel()->field()->hasFocus());

        // Scans wherever the keyboard is: keys under load stay one burst.
        page->keyboard()->setMaxGapMs(60000);
        // After clicking the invoice row.
        scan(page, barcode);
        QTRY_VERIFY_WITH_TIMEOUT(!page->checkout()->cart().isEmpty(), waitMs);
        const QString lineKey = page->checkout()->cart().lines().first().key();
        DesktopPosLineTile *row = page->invoicePanel()->tileFor(lineKey);
        QVERIFY(row != nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, 6));
        QVERIFY(!page->searchPanel()->field()->hasFocus());
        wedgeScan(counter.app.get(), barcode);
        QTRY_COMPARE_WITH_TIMEOUT(page->checkout()->cart().lines().first().quantity(), qint64(2), waitMs);
        // After another module and back with F2: the focus is in the search.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        QTRY_VERIFY_WITH_TIMEOUT(shell->workspace().activeId() != QStringLiteral("sales"), waitMs);
        QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : shell,
                        Qt::Key_F2);
        QTRY_COMPARE_WITH_TIMEOUT(shell->workspace().activeId(), QStringLiteral("sales"), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(page->searchPanel()->field()->hasFocus(), waitMs);
        wedgeScan(counter.app.get(), barcode);
        QTRY_COMPARE_WITH_TIMEOUT(page->checkout()->cart().lines().first().quantity(), qint64(3), waitMs);
        // With the confirmation open: its Enter approves nothing, and the
        // code is searched once the cashier has answered.
        QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
        QTRY_VERIFY_WITH_TIMEOUT(
            qobject_cast<DesktopPosConfirmDialog *>(QApplication::activeModalWidget()) != nullptr, waitMs);
        auto *confirm = qobject_cast<DesktopPosConfirmDialog *>(QApplication::activeModalWidget());
        wedgeScan(counter.app.get(), barcode);
        QVERIFY(korvi::test::answersSettled(*server, OfflineRuntime::instance()));
        QVERIFY(confirm->isVisible());
        QCOMPARE(server->serverSales(pharmacyId).size(), salesAtStart + 1);
        QTest::mouseClick(confirm->reviewButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->checkout()->cart().lines().first().quantity(), qint64(4), waitMs);
        counter.app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(counter.app.get()));
        const QString fourScans = sellForCash(counter, page);
        QVERIFY2(fourScans.startsWith(t("تم تسجيل الفاتورة ")), qPrintable(fourScans));
        QCOMPARE(server->serverSales(pharmacyId).size(), salesAtStart + 2);
        QCOMPARE(server->stockOf(itemId), stock - 5 * perScan);

        // The server goes away; the runtime's next periodic check knows it.
        QCOMPARE(server->terminate(), 0);
        QVERIFY(counter.stepUntil([] { return OfflineRuntime::instance().serverKnownUnavailable(); }));
        QTRY_VERIFY_WITH_TIMEOUT(counter.app->networkBannerShown(), waitMs);

        // The same item scanned twice: the local copy finds it, the line
        // counts two, and the sale is kept on the device.
        scan(page, barcode);
        QTRY_VERIFY_WITH_TIMEOUT(!page->checkout()->cart().isEmpty(), waitMs);
        scan(page, barcode);
        QTRY_COMPARE_WITH_TIMEOUT(page->checkout()->cart().lines().first().quantity(), qint64(2), waitMs);
        const QString offline = sellForCash(counter, page);
        QVERIFY2(offline.startsWith(t("تم تسجيل الفاتورة OFFLINE-")), qPrintable(offline));
        QTRY_COMPARE_WITH_TIMEOUT(OfflineRuntime::instance().status().value().pending(), 1, waitMs);
        // The picture once the figures' swap has played.
        QTest::qWait(400);
        korvi::test::saveScreenshot(counter.app.get(), QStringLiteral("pos-counter-offline"));

        // Back on the same port: the next check finds it and the queue drains.
        server = server->restarted();
        QVERIFY2(server->isReady(), qPrintable(server->errorString()));
        QCOMPARE(server->port(), port);
        const auto drained = [] {
            OfflineRuntime &runtime = OfflineRuntime::instance();
            const korvi::offline::OfflineStatusSnapshot &status = runtime.status().value();
            return status.online() && status.unresolved() == 0 && !runtime.syncRunning();
        };
        QVERIFY2(counter.stepUntil(drained),
                 qPrintable(OfflineRuntime::instance().status().value().lastError().value_or(QString())));
        QTRY_VERIFY_WITH_TIMEOUT(!counter.app->networkBannerShown(), waitMs);

        // Both sales on the server, the kept one once, and the stock down by three.
        QCOMPARE(server->serverSales(pharmacyId).size(), salesAtStart + 3);
        QCOMPARE(server->stockOf(itemId), stock - 7 * perScan);
        QCOMPARE(strays.seen, QStringList());

        // Five lines of the longest names, at the smallest window and at
        // 1440 x 900: every command of the page stands whole inside it.
        QList<QJsonObject> longest;
        for (const QJsonObject &record : page->results()) {
            if (DesktopPosLine::fromInventory(record).saleUnits().size() == 1 &&
                DesktopPosResultModel::stock(record) > 0)
                longest.append(record);
        }
        std::stable_sort(longest.begin(), longest.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return DesktopPosResultModel::productName(a).size() >
                   DesktopPosResultModel::productName(b).size();
        });
        QVERIFY(longest.size() >= 5);
        for (int index = 0; index < 5; ++index) {
            korvi::test::outcomeOf(page->addResult(longest.at(index)));
        }
        QCOMPARE(page->checkout()->cart().lines().size(), 5);
        for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
            counter.app->resize(size);
            QTest::qWait(400);
            korvi::test::saveScreenshot(
                counter.app.get(), QStringLiteral("pos-counter-%1x%2").arg(size.width()).arg(size.height()));
            for (QPushButton *button : {page->newButton(), page->holdButton(), page->payButton()}) {
                QVERIFY(button->isVisible());
                QVERIFY2(button->width() >= button->sizeHint().width(),
                         qPrintable(QStringLiteral("%1: %2 < %3")
                                        .arg(button->text())
                                        .arg(button->width())
                                        .arg(button->sizeHint().width())));
                const QRect inWindow(button->mapTo(counter.app.get(), QPoint(0, 0)), button->size());
                QVERIFY(counter.app->rect().contains(inWindow));
            }
            QVERIFY(page->heldButton()->isVisible());

            // Every module of the header's groups stands in the row, whole,
            // or in the overflow menu.
            KorviTopGroupedNavigation *navigation = shell->header()->navigation();
            QStringList reachable;
            for (KorviHoverGroupMenu *menu : navigation->groupMenus()) {
                if (!menu->isVisible())
                    continue;
                const QRect box(menu->button()->mapTo(navigation, QPoint(0, 0)), menu->button()->size());
                QVERIFY2(navigation->rect().contains(box), qPrintable(menu->button()->text()));
                QCOMPARE(box.width(), menu->button()->sizeHint().width());
                for (const KorviDesktopModule &module : menu->modules())
                    reachable.append(module.id);
            }
            if (navigation->overflowMenu()->isVisible()) {
                for (const KorviDesktopModule &module : navigation->overflowMenu()->modules())
                    reachable.append(module.id);
            }
            QStringList all;
            for (const KorviTopNavGroup &group : KorviTopNavGroup::groups())
                all += group.moduleIds;
            QCOMPARE(reachable, all);

            // The long names show whole, on at most two lines, in the results
            // and on the invoice rows.
            QListView *results = page->searchPanel()->resultsView();
            for (int index = 0; index < 5; ++index) {
                const QStringList lines = DesktopPosResultDelegate::nameLines(
                    longest.at(index), results->viewport()->width(), results->layoutDirection());
                QVERIFY(lines.size() <= DesktopPosResultDelegate::maxNameLines);
                QVERIFY2(!lines.join(QString()).contains(QChar(0x2026)), qPrintable(lines.join(u'|')));
            }
            const QList<DesktopPosLineTile *> tiles = page->invoicePanel()->tiles();
            for (DesktopPosLineTile *tile : tiles) {
                QVERIFY2(!tile->shownName().contains(QChar(0x2026)), qPrintable(tile->shownName()));
                QVERIFY(tile->shownName().count(u'\n') < DesktopPosLineTile::maxNameLines);
            }
            // At least three rows stand whole in the lines area at once.
            QScrollArea *lines = page->invoicePanel()->linesArea();
            lines->verticalScrollBar()->setValue(0);
            int whole = 0;
            for (DesktopPosLineTile *tile : tiles) {
                const QRect box(tile->mapTo(lines->viewport(), QPoint(0, 0)), tile->size());
                if (lines->viewport()->rect().contains(box))
                    ++whole;
            }
            QVERIFY2(whole >= DesktopPosInvoicePanel::rowsInView, qPrintable(QString::number(whole)));
        }
    }
};

QTEST_MAIN(TestE2ePosCounterDay)
#include "tst_e2e_pos_counter_day.moc"
