#include "app/desktop/korvi_desktop_workspace.h"
#include "app/offline/fake_active_scope_access.h"
#include "app/screens/customers/desktop_cash_section.h"
#include "app/screens/customers/desktop_customer_details.h"
#include "app/screens/customers/desktop_customer_table_model.h"
#include "app/screens/customers/desktop_customers_finance_page.h"
#include "app/screens/customers/desktop_finance_sale_dialog.h"
#include "app/screens/overview/desktop_overview_page.h"
#include "app/screens/shell/management_desktop_shell.h"
#include "app/services/auth_api.h"
#include "app/services/desktop_customer_finance_export_service.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_error_panel.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_preferences_store.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/late_answers.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_management_shell_support.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>

#include <memory>

using korvi::offline::OfflineRuntime;
using korvi::services::PharmacyManagementApi;
using korvi::services::PharmacyManagementLimits;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

constexpr int waitMs = 20000;
const QString salesPath = QStringLiteral("/api/v1/pharmacy/management/sales");
const QString reportsPath = QStringLiteral("/api/v1/pharmacy/management/reports");

QString daysAgo(double days)
{
    return QDateTime::currentDateTimeUtc().addSecs(qint64(-days * 86400)).toString(Qt::ISODateWithMs);
}

QJsonObject staged(const QString &name, const QString &phone, qint64 total, qint64 paid,
                   const QString &method, double age, const QString &status = QStringLiteral("completed"))
{
    return QJsonObject{{"customer_name", name}, {"customer_phone", phone},  {"total_iqd", total},
                       {"paid_iqd", paid},      {"payment_method", method}, {"sold_at", daysAgo(age)},
                       {"status", status}};
}

// A counter's week: named customers with debts of several ages, cash, card,
// wallet and transfer payments, and walk-in sales without a name.
QJsonArray counterSales()
{
    return {
        staged("أحمد كريم", "0770 123 4567", 45000, 20000, "credit", 2),
        staged("أحمد كريم", "07701234567", 18000, 18000, "cash", 40),
        staged("زينب علي", "0750-222-3333", 32000, 0, "credit", 70),
        staged("مصطفى حسن", "", 12500, 12500, "card", 1),
        staged("سارة محمود", "0781 555 0000", 27000, 7000, "credit", 95),
        staged("", "", 6000, 6000, "cash", 0.2),
        staged("", "", 3500, 3500, "wallet", 3),
        staged("نور الهدى", "0790 111 2222", 9000, 9000, "bank_transfer", 5),
        staged("علي \"أبو حسين\"", "+964 771 000 1111", 15000, 5000, "credit", 20),
    };
}

QJsonArray manySales(int count, int notCompleted = 0)
{
    QJsonArray sales;
    for (int i = 0; i < count; ++i)
        sales.append(staged(QStringLiteral("عميل %1").arg(i % 7), QString(), 1000 + i, 1000, "cash", i % 20,
                            i < notCompleted ? QStringLiteral("cancelled") : QStringLiteral("completed")));
    return sales;
}

} // namespace

// The customers page against the local backend: its load of the period's
// sales and report, the warnings of a long or partly incomplete answer, a
// failing report, a period changed during a slow load, the selection, the
// sale dialog, the calculator, the keys and the exports. Ctrl+9 in the
// shell builds the page through the program's own module registry.
class TestE2eCustomersFinance final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    // A device signed in to the first demo pharmacy with the page on it.
    struct Counter
    {
        ManagementDevice device;
        QTemporaryDir files;
        korvi::platform::RootedStandardFolders folders{files.path()};
        DesktopCustomerFinanceExportService exports{folders};
        int newSales = 0;
        std::unique_ptr<DesktopCustomersFinancePage> page;

        explicit Counter(DevServer &server)
            : device(server, PharmacyManagementLimits{})
        {
            QDir(files.path()).mkpath(QStringLiteral("Downloads"));
        }

        ~Counter()
        {
            page.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }

        bool open(QSize size = {1450, 900})
        {
            if (!device.start(true))
                return false;
            auto api = std::make_shared<PharmacyManagementApi>(*device.runtime, device.store, device.limits);
            api->setApiBase(QUrl(device.server.apiUrl()));
            page = std::make_unique<DesktopCustomersFinancePage>(api, exports, [this] { ++newSales; });
            page->resize(size);
            page->show();
            page->activateWindow();
            return QTest::qWaitForWindowExposed(page.get());
        }

        bool shown()
        {
            return QTest::qWaitFor(
                       [this] { return page->state() != DesktopCustomersFinancePage::State::Loading; },
                       waitMs) &&
                   page->state() == DesktopCustomersFinancePage::State::Shown;
        }

        QString card(const QString &label) const
        {
            for (const auto &[name, value] : page->cardTexts()) {
                if (name == label)
                    return value;
            }
            return {};
        }

        QStringList exported() const
        {
            return QDir(files.path() + QStringLiteral("/Downloads")).entryList(QDir::Files, QDir::Name);
        }

        QString snack() const
        {
            KorviSnackBar *bar = KorviSnackBar::current(page.get());
            return bar != nullptr && bar->isVisible() ? bar->text() : QString();
        }
    };

    bool stage(const QJsonArray &sales)
    {
        return m_server->stageSales(ManagementDevice::pharmacyId, sales).size() == sales.size();
    }

    // The query of the last sales read the server saw.
    QUrlQuery lastSalesQuery()
    {
        QUrlQuery query;
        for (const QJsonValue &entry : m_server->journal()) {
            const QJsonObject row = entry.toObject();
            if (row.value("method").toString() == u"GET" && row.value("path").toString() == salesPath)
                query = QUrlQuery(row.value("raw_query").toString());
        }
        return query;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void cleanup() { QVERIFY(m_server->clearFaults()); }

    void pageShowsAccountsCashAndDetails()
    {
        QVERIFY(stage(counterSales()));
        Counter counter(*m_server);
        QVERIFY(counter.open());
        QVERIFY(counter.shown());
        DesktopCustomersFinancePage &page = *counter.page;

        QCOMPARE(page.period(), DesktopFinancePeriod::ninetyDays);
        QVERIFY(page.warnings().isEmpty());
        // Six accounts of eight sales (the one of 95 days ago is outside the
        // period): two sales of one phone are one account, the walk-in sales
        // the anonymous one, which is no registered customer.
        QCOMPARE(page.customerModel()->rowCount(), 6);
        QCOMPARE(counter.card(QStringLiteral("العملاء المسجلون")), QStringLiteral("5"));
        QCOMPARE(counter.card(QStringLiteral("عملاء لديهم رصيد")), QStringLiteral("3"));
        QCOMPARE(counter.card(QStringLiteral("الفواتير المحملة")), QStringLiteral("8"));
        // The report covers the period; it agrees with the sales here.
        QCOMPARE(counter.card(QStringLiteral("إجمالي الذمم")), iqFormat(67000));
        // Largest debt first: Zainab's 32,000.
        QCOMPARE(page.shownKey(), QStringLiteral("phone:07502223333"));
        QVERIFY(page.sideBySide());
        korvi::test::saveScreenshot(&page, QStringLiteral("customers-1450"));

        // Choosing a row shows its account; a filter that hides it shows the
        // first row, and setting the filter back brings the choice back.
        const int ahmed = page.customerModel()->rowOf(QStringLiteral("phone:07701234567"));
        QVERIFY(ahmed >= 0);
        QTest::mouseClick(page.customerTable()->viewport(), Qt::LeftButton, {},
                          page.customerTable()->visualRect(page.customerModel()->index(ahmed, 0)).center());
        QCOMPARE(page.shownKey(), QStringLiteral("phone:07701234567"));
        QCOMPARE(page.details()->account().invoiceCount, 2);
        QVERIFY(page.details()->texts().contains(korvi::ui::leftToRightRun(QStringLiteral("0770 123 4567"))));
        page.filterBox()->setCurrentIndex(2);
        Q_EMIT page.filterBox()->activated(2);
        QCOMPARE(page.filter(), DesktopCustomerFilter::settled);
        QCOMPARE(page.shownKey(), page.customerModel()->accounts().first().key);
        QCOMPARE(page.selectedKey(), QStringLiteral("phone:07701234567"));
        page.filterBox()->setCurrentIndex(0);
        Q_EMIT page.filterBox()->activated(0);
        QCOMPARE(page.shownKey(), QStringLiteral("phone:07701234567"));
        page.clearFilters();
        QVERIFY(!page.selectedKey());
        QCOMPARE(page.searchField(), QApplication::focusWidget());

        // Search by part of a phone; nothing matching shows the empty panel.
        QTest::keyClicks(page.searchField(), QStringLiteral("0781"));
        QCOMPARE(page.customerModel()->rowCount(), 0);
        QVERIFY(page.showsNoCustomers());
        page.clearFilters();
        page.searchField()->setText(QStringLiteral("أبو"));
        QCOMPARE(page.customerModel()->rowCount(), 1);
        QCOMPARE(page.details()->account().phone, QStringLiteral("+964 771 000 1111"));
        page.clearFilters();

        // The sale dialog from the details' list of sales.
        page.chooseAccount(QStringLiteral("phone:07701234567"));
        QCOMPARE(page.details()->saleButtons().size(), 2);
        QTest::mouseClick(page.details()->saleButtons().first(), Qt::LeftButton);
        DesktopFinanceSaleDialog *dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                dialog = page.findChild<DesktopFinanceSaleDialog *>();
                return dialog != nullptr && dialog->isVisible();
            },
            waitMs));
        QVERIFY(dialog->title().startsWith(u"INV-"));
        QVERIFY(dialog->texts().contains(QStringLiteral("آجل")));
        QVERIFY(dialog->texts().contains(iqFormat(25000)));
        QVERIFY(dialog->texts().contains(QStringLiteral("لا توجد تفاصيل مواد ضمن الاستجابة الحالية.")));
        korvi::test::saveScreenshot(dialog, QStringLiteral("customers-sale-dialog"));
        // Every text and the amounts' card keep an inner margin from both
        // side edges of the dialog.
        QList<QWidget *> inside;
        for (QWidget *label : dialog->findChildren<korvi::design::KorviLabel *>())
            inside.append(label);
        for (QWidget *card : dialog->findChildren<QFrame *>(QString(), Qt::FindChildrenRecursively)) {
            if (card->inherits("QFrame") && !card->inherits("QLabel") &&
                !card->inherits("QAbstractScrollArea"))
                inside.append(card);
        }
        for (QWidget *widget : inside) {
            if (!widget->isVisible())
                continue;
            const QRect at(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
            QVERIFY2(at.left() >= 16 && at.right() <= dialog->width() - 16,
                     qPrintable(widget->metaObject()->className() + QStringLiteral(" at ") +
                                QString::number(at.left()) + u'-' + QString::number(at.right()) + u'/' +
                                QString::number(dialog->width())));
        }
        // An Enter before the dialog could be read (the second of a double
        // Enter on the sale's button) opens nothing.
        auto *guard = dialog->findChild<KorviEarlyEnterGuard *>();
        QVERIFY(guard != nullptr);
        guard->setReadMs(60'000);
        QTest::keyClick(dialog->openPosButton(), Qt::Key_Return);
        QTest::keyClick(dialog, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QCOMPARE(counter.newSales, 0);
        guard->setReadMs(0);
        QTest::mouseClick(dialog->openPosButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return counter.newSales == 1; }, waitMs));

        // The cash section from the same load.
        page.setSection(1);
        DesktopCashSection *cash = page.cashSection();
        QCOMPARE(cash->snapshot().cashIqd, 24000);
        QCOMPARE(cash->snapshot().cardIqd, 12500);
        QCOMPARE(cash->snapshot().creditPaidIqd, 25000);
        QCOMPARE(cash->barFills().first(), 960);
        QVERIFY(cash->isSideBySide());
        QCOMPARE(page.exportButton()->text(), QStringLiteral("تصدير الصندوق"));
        QTest::keyClicks(cash->countedField(), QStringLiteral("23500"));
        QCOMPARE(cash->difference(), -500);
        // The section's layouts settle on the next turn of the event loop.
        QTest::qWait(50);
        korvi::test::saveScreenshot(&page, QStringLiteral("cash-1450"));

        // At 1,100 px the section is still 1,050 px wide; at the smallest
        // window the calculator stands above the receipts.
        page.resize(1100, 760);
        QTRY_VERIFY(cash->isSideBySide());
        korvi::test::saveScreenshot(&page, QStringLiteral("cash-1100"));
        page.resize(1080, 680);
        QTRY_VERIFY(!cash->isSideBySide());
        korvi::test::saveScreenshot(&page, QStringLiteral("cash-1080"));
        page.resize(1100, 760);
        page.setSection(0);
        QTRY_VERIFY(!page.sideBySide());
        korvi::test::saveScreenshot(&page, QStringLiteral("customers-1100"));

        // One under the other: one search result has its details right under
        // the table, and no result shows its message without scrolling.
        QVERIFY(page.customerModel()->rowCount() > 0);
        // A copy: the search refills the list the name would be read from.
        const QString firstName = page.customerModel()->accounts().first().name;
        page.searchField()->setText(firstName);
        QTRY_COMPARE(page.customerModel()->rowCount(), 1);
        const QWidget *table = page.findChild<QWidget *>(QStringLiteral("customer-table"));
        QVERIFY(table != nullptr);
        // Once the section's layouts have settled.
        const auto gap = [&] { return page.details()->geometry().top() - table->geometry().bottom(); };
        QTRY_VERIFY2(gap() >= 0 && gap() <= 24, qPrintable(QString::number(gap())));
        korvi::test::saveScreenshot(&page, QStringLiteral("customers-1100-one"));
        page.searchField()->setText(QStringLiteral("لا أحد بهذا الاسم"));
        QTRY_VERIFY(page.showsNoCustomers());
        const KorviEmptyState *empty = nullptr;
        for (const KorviEmptyState *candidate : page.findChildren<KorviEmptyState *>()) {
            if (candidate->isVisible())
                empty = candidate;
        }
        QVERIFY(empty != nullptr);
        // Its box is its own height, not the screen-high one of the other
        // pages (once the layouts have settled), and its title stands in
        // view under the section's tabs.
        QTRY_VERIFY2(empty->height() <= empty->minimumHeight() + 40,
                     qPrintable(QString::number(empty->height())));
        const int title = empty->mapTo(&page, QPoint(0, empty->height() / 2)).y();
        QVERIFY2(title <= page.height(), qPrintable(QString::number(title)));
        korvi::test::saveScreenshot(&page, QStringLiteral("customers-1100-none"));
    }

    // The sales list holds the whole period (the server cuts it nowhere):
    // every sale is counted and no warning says otherwise.
    void manySalesAreCountedWhole_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("100") << 100;
        QTest::newRow("152") << 152;
    }

    void manySalesAreCountedWhole()
    {
        QFETCH(int, count);
        // Two of them not completed.
        QVERIFY(stage(manySales(count, 2)));
        Counter counter(*m_server);
        QVERIFY(counter.open());
        QVERIFY(counter.shown());
        for (const QString &warning : counter.page->warnings())
            QVERIFY2(!warning.contains(QStringLiteral("فاتورة فقط")), qPrintable(warning));
        QCOMPARE(counter.card(QStringLiteral("الفواتير المحملة")), QString::number(count - 2));
    }

    void salesNotCompletedAreLeftOut()
    {
        QJsonArray sales = {
            staged("أ", "0770 1", 1000, 0, "credit", 1),
            staged("ب", "0770 2", 2000, 2000, "cash", 1),
            staged("ج", "0770 3", 3000, 3000, "cash", 1),
            staged("د", "0770 4", 4000, 0, "credit", 1, QStringLiteral("pending_sync")),
            staged("هـ", "0770 5", 5000, 5000, "cash", 1, QStringLiteral("cancelled")),
        };
        QVERIFY(stage(sales));
        Counter counter(*m_server);
        QVERIFY(counter.open());
        QVERIFY(counter.shown());
        // A sale awaiting synchronisation is a sale made: counted, and said.
        QCOMPARE(counter.page->warnings(),
                 (QStringList{QStringLiteral("تشمل الأرقام 1 فاتورة محفوظة على هذا الجهاز بانتظار المزامنة."),
                              QStringLiteral("تم استبعاد 1 فاتورة غير مكتملة من حساب الذمم والصندوق.")}));
        QCOMPARE(counter.card(QStringLiteral("الفواتير المحملة")), QStringLiteral("4"));
        QCOMPARE(counter.page->customerModel()->rowCount(), 4);
        QCOMPARE(counter.page->cashSection()->snapshot().totalIqd, 10000);
    }

    void aFailingReportFallsBackToTheSales()
    {
        QVERIFY(stage(counterSales()));
        QVERIFY(m_server->armFault(DevServer::fault("GET", reportsPath, "status", {{"status", 422}})));
        Counter counter(*m_server);
        QVERIFY(counter.open());
        QVERIFY(counter.shown());
        const QStringList warnings = counter.page->warnings();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(u"تعذر تحميل إجماليات التقارير: "),
                 qPrintable(warnings.first()));
        // The cards take the view's figures: every debt of the loaded sales.
        QCOMPARE(counter.card(QStringLiteral("إجمالي الذمم")), iqFormat(67000));
        QCOMPARE(counter.card(QStringLiteral("المقبوض في الفترة")),
                 iqFormat(counter.page->cashSection()->snapshot().paidIqd));
    }

    // A sales answer that is not the server's list (a proxy's page, a body
    // cut short, a connection closed before the answer) is not passed off
    // as the server's: the page shows the local copy (which would hold this
    // device's unsent sales too) and says so, for any period.
    void aBrokenSalesAnswerIsNotShownAsTheServers_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("html page") << DevServer::fault("GET", salesPath, "non_json", {}, 8);
        QTest::newRow("cut body") << DevServer::fault(
            "GET", salesPath, "status", {{"status", 200}, {"body", "{\"data\":[{\"id\":1,\"total"}}, 8);
        QTest::newRow("closed before the answer")
            << DevServer::fault("GET", salesPath, "close_before", {}, 8);
    }

    void aBrokenSalesAnswerIsNotShownAsTheServers()
    {
        QFETCH(QJsonObject, fault);
        QVERIFY(stage(counterSales()));
        Counter counter(*m_server);
        QVERIFY(counter.open());
        QVERIFY(counter.shown());
        // The device's copy holds the server's sales.
        counter.device.synchronize();
        QVERIFY(counter.page->warnings().isEmpty());
        const auto before = counter.page->cardTexts();
        const qsizetype sales = counter.page->lastBundle()->sales.size();
        QCOMPARE(sales, 8);

        QVERIFY(m_server->armFault(fault));
        QVERIFY(!outcomeOf(counter.page->refresh()).error);
        QVERIFY(counter.shown());
        // The local copy answers (it holds the same sales, and would hold
        // this device's unsent ones too), and the page says so.
        QCOMPARE(counter.page->cardTexts(), before);
        QCOMPARE(counter.page->lastBundle()->sales.size(), sales);
        QVERIFY(counter.page->lastBundle()->fromLocalCopy);
        QVERIFY2(counter.page->warnings().value(0) == korvi::ui::localCopyFiguresText(),
                 qPrintable(counter.page->warnings().join(u'\n')));
        korvi::test::saveScreenshot(counter.page.get(), QStringLiteral("customers-local-copy-figures"));

        // Another period: nothing of the server's to keep.
        counter.page->changePeriod(DesktopFinancePeriod::sevenDays);
        QVERIFY(counter.shown());
        QVERIFY2(counter.page->warnings().contains(korvi::ui::localCopyFiguresText()),
                 qPrintable(counter.page->warnings().join(u'\n')));
        QVERIFY(counter.page->lastBundle()->fromLocalCopy);
        korvi::test::saveScreenshot(counter.page.get(), QStringLiteral("customers-local-figures"));
        QVERIFY(m_server->clearFaults());

        // The server's answer again: its figures, no sentence.
        QVERIFY(!outcomeOf(counter.page->refresh()).error);
        QVERIFY(counter.shown());
        QVERIFY(!counter.page->lastBundle()->fromLocalCopy);
        QVERIFY(!counter.page->warnings().contains(korvi::ui::localCopyFiguresText()));
    }

    // Sales sold while the server was away, then the program restarted with
    // the server back: the customers page and home open, and their first
    // reads are answered from before the program's own push of those sales
    // at start-up. Once the push has settled both load again, whether their
    // first load had ended or not.
    void pagesOpenedBeforeTheStartUpPushLoadAgain_data()
    {
        QTest::addColumn<bool>("loadedBeforeThePush");
        QTest::newRow("first loads still running") << false;
        QTest::newRow("first loads shown") << true;
    }

    void pagesOpenedBeforeTheStartUpPushLoadAgain()
    {
        QFETCH(bool, loadedBeforeThePush);
        constexpr qint64 item = 1001;
        const QString buyer = QStringLiteral("زبون الليل");
        QVERIFY(stage(counterSales()));
        QVERIFY(m_server->setStock(item, 1000));
        ManagementDevice device(*m_server, PharmacyManagementLimits{});
        QVERIFY(device.start(true));
        device.synchronize();
        device.goOffline();
        QVERIFY(device.runtime->serverKnownUnavailable());
        QJsonObject stock = m_server->serverItem(item);
        stock.remove(QStringLiteral("organization_id"));
        const QJsonObject line = korvi::test::completeSaleLine(stock, 1);
        for (int i = 0; i < 2; ++i) {
            const auto sold = outcomeOf(device.api->createSale(buyer, QString(), 0, {line}));
            QVERIFY(sold.value);
            QVERIFY(sold.value->value(QStringLiteral("offline_pending")).toBool());
        }

        // The program ends; it starts again on the same files, the server back.
        device.close();
        device.open();
        QVERIFY(device.start(true));
        QCOMPARE(device.runtime->status().value().pending(), 2);

        QVERIFY(m_server->clearJournal());
        // Both pages' first sales reads are answered from the server's
        // sales of before the push (made when asked, sent late when the
        // loads are to be still running at its end; late enough for a slow,
        // busy machine to end the push first).
        constexpr int lateAnswerMs = 25000;
        if (!loadedBeforeThePush)
            QVERIFY(m_server->armFault(
                DevServer::fault("GET", salesPath, "delay", {{"delay_ms", lateAnswerMs}}, 2)));
        const auto client = [&device] {
            // Reads wait long enough for the late answers.
            PharmacyManagementLimits patient;
            patient.read = std::chrono::milliseconds(30000);
            auto api = std::make_shared<PharmacyManagementApi>(*device.runtime, device.store, patient);
            api->setApiBase(QUrl(device.server.apiUrl()));
            return api;
        };
        QTemporaryDir files;
        korvi::platform::RootedStandardFolders folders(files.path());
        DesktopCustomerFinanceExportService exports(folders);
        DesktopCustomersFinancePage customers(client(), exports, [] {});
        customers.resize(1450, 900);
        customers.show();
        DesktopOverviewPage home(korvi::test::shell::owner(), {}, false, client(), &device.runtime->status());
        home.resize(1440, 900);
        home.show();
        const auto buyerSales = [&buyer](const QList<QJsonObject> &sales) {
            return std::count_if(sales.begin(), sales.end(), [&buyer](const QJsonObject &sale) {
                return sale.value(QStringLiteral("customer_name")).toString() == buyer;
            });
        };
        if (loadedBeforeThePush) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return customers.state() == DesktopCustomersFinancePage::State::Shown &&
                           home.loadState() == DesktopOverviewPage::LoadState::Loaded;
                },
                waitMs));
            QCOMPARE(buyerSales(customers.lastBundle()->sales), 0);
            QCOMPARE(buyerSales(home.snapshot()->sales), 0);
        }

        // Both first reads have reached the server before the push.
        const auto salesReads = [this] {
            int reads = 0;
            for (const QJsonValue &entry : m_server->journal())
                reads += entry.toObject().value("method").toString() == u"GET" &&
                         entry.toObject().value("path").toString() == salesPath;
            return reads;
        };
        QVERIFY(QTest::qWaitFor([&] { return salesReads() >= 2; }, waitMs));

        // The program's own start: its first synchronisation pushes the two sales.
        QVERIFY(!outcomeOf(device.runtime->startSignedInSession()).error);
        QVERIFY(QTest::qWaitFor([&device] { return !device.runtime->syncRunning(); }, 60000));
        QCOMPARE(device.runtime->status().value().pending(), 0);
        // Without the late answers sent yet, both first loads are still running.
        if (!loadedBeforeThePush)
            QVERIFY2(!m_server->delayedAnswersEnded(), "the push took longer than the late answers' delay");

        const auto reloaded = [&] {
            return customers.state() == DesktopCustomersFinancePage::State::Shown &&
                   home.loadState() == DesktopOverviewPage::LoadState::Loaded &&
                   buyerSales(customers.lastBundle()->sales) == 2 && buyerSales(home.snapshot()->sales) == 2;
        };
        QVERIFY2(QTest::qWaitFor(reloaded, waitMs),
                 qPrintable(QStringLiteral("customers %1, home %2")
                                .arg(customers.lastBundle() ? buyerSales(customers.lastBundle()->sales) : -1)
                                .arg(home.snapshot() ? buyerSales(home.snapshot()->sales) : -1)));
        // The late answers, once they come, change nothing.
        QVERIFY(QTest::qWaitFor([this] { return m_server->delayedAnswersEnded(); }, lateAnswerMs + waitMs));
        device.settle();
        QVERIFY(reloaded());
        korvi::test::saveScreenshot(&customers, QStringLiteral("customers-after-start-up-push"));
    }

    void aFailedLoadShowsItsErrorAndRetries()
    {
        QVERIFY(stage(counterSales()));
        QVERIFY(m_server->armFault(DevServer::fault("GET", salesPath, "status", {{"status", 422}})));
        Counter counter(*m_server);
        QVERIFY(counter.open());
        QVERIFY(!counter.shown());
        QCOMPARE(counter.page->state(), DesktopCustomersFinancePage::State::Failed);
        QVERIFY(!counter.page->errorText().isEmpty());
        korvi::test::saveScreenshot(counter.page.get(), QStringLiteral("customers-failed"));
        // Ctrl+E before any load completed writes nothing.
        QTest::keyClick(counter.page.get(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(counter.exported().isEmpty());
        QTest::mouseClick(counter.page->errorPanel()->retryButton(), Qt::LeftButton);
        QVERIFY(counter.shown());
    }

    void theNewestPeriodIsShownAndExported()
    {
        // Sales of 3 days ago are in both periods, those of 50 days ago only
        // in the 90 days.
        QVERIFY(stage({staged("قريب", "0770 9", 1000, 0, "credit", 3),
                       staged("بعيد", "0770 8", 2000, 0, "credit", 50)}));
        // The first load, for 90 days, answers late.
        QVERIFY(m_server->armFault(DevServer::fault("GET", salesPath, "delay", {{"delay_ms", 1500}})));
        Counter counter(*m_server);
        QVERIFY(counter.open());
        QVERIFY(QTest::qWaitFor([&] { return counter.page->loadSequence() == 1; }, waitMs));
        counter.page->periodBox()->setCurrentIndex(0);
        Q_EMIT counter.page->periodBox()->activated(0);
        QCOMPARE(counter.page->period(), DesktopFinancePeriod::sevenDays);
        QVERIFY(counter.shown());
        // The late answer arrives and is taken: it changes nothing.
        QVERIFY(korvi::test::answersSettled(*m_server, *counter.device.runtime, 1));
        QCOMPARE(counter.page->lastBundle()->sales.size(), 1);
        QCOMPARE(counter.page->customerModel()->rowCount(), 1);
        QCOMPARE(counter.page->lastBundle()->from.date(), QDate::currentDate().addDays(-6));

        counter.page->searchField()->setFocus();
        QTest::keyClick(counter.page->searchField(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor(
            [&] { return !counter.page->isExporting() && counter.exported().size() == 1; }, waitMs));
        const QString file = counter.files.path() + "/Downloads/" + counter.exported().first();
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QVERIFY(bytes.contains("قريب"));
        QVERIFY(!bytes.contains("بعيد"));
        QCOMPARE(counter.snack(), QStringLiteral("تم التصدير إلى:\n") +
                                      korvi::ui::leftToRightRun(QDir::toNativeSeparators(file)));
        // The search field keeps its text and Ctrl+E did not move its cursor away.
        QCOMPARE(counter.page->searchField()->text(), QString());
    }

    // A second Ctrl+E while the first export is still being written is
    // ignored: one file, whole, and the page goes on.
    void aSecondExportWhileOneRunsWritesNothing()
    {
        QVERIFY(stage(counterSales()));
        Counter counter(*m_server);
        QVERIFY(counter.open());
        QVERIFY(counter.shown());
        QSignalSpy finished(counter.page.get(), &DesktopCustomersFinancePage::exportFinished);
        counter.page->customerTable()->setFocus();
        // Both keys are handled before the event loop turns, so the first
        // export is still waiting for its file when the second key comes.
        QTest::keyClick(counter.page->customerTable(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(counter.page->isExporting());
        QVERIFY(!counter.page->exportButton()->isEnabled());
        QTest::keyClick(counter.page->customerTable(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] { return !counter.page->isExporting(); }, waitMs));
        // A second export, had one started, comes to its end too: the
        // files are written on the pool.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(counter.exported().size(), 1);
        QVERIFY(counter.exported().first().startsWith(u"korvi-pharma-customers-debts-"));
        QFile written(counter.files.path() + "/Downloads/" + counter.exported().first());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains("زينب علي"));
        QVERIFY(counter.page->exportButton()->isEnabled());

        // Ctrl+E once more, after it ended, writes the next file; closing the
        // page while it is written leaves the file whole and nothing behind.
        // A few milliseconds on, so that the file's name (its time, to the
        // millisecond) is a new one.
        QTest::qWait(5);
        QTest::keyClick(counter.page->customerTable(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(counter.page->isExporting());
        counter.page.reset();
        QVERIFY(QTest::qWaitFor([&] { return counter.exported().size() == 2; }, waitMs));
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(counter.exported().size(), 2);
    }

    void keysAndCalculator()
    {
        QVERIFY(stage(counterSales()));
        Counter counter(*m_server);
        QVERIFY(counter.open({1100, 760}));
        QVERIFY(counter.shown());
        DesktopCustomersFinancePage &page = *counter.page;

        page.customerTable()->setFocus();
        QTest::keyClick(page.customerTable(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), page.searchField());

        page.setSection(1);
        QLineEdit *field = page.cashSection()->countedField();
        // A pasted amount keeps only its digits.
        QApplication::clipboard()->setText(QStringLiteral("1,500,000 د.ع"));
        field->setFocus();
        field->paste();
        QCOMPARE(field->text(), QStringLiteral("1500000"));
        QCOMPARE(page.cashSection()->counted(), 1500000);
        QCOMPARE(page.cashSection()->difference(), 1500000 - page.cashSection()->snapshot().cashIqd);

        // Ctrl+E inside the field exports the cash summary.
        QTest::keyClick(field, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] { return counter.exported().size() == 1; }, waitMs));
        QVERIFY(counter.exported().first().startsWith(u"korvi-pharma-cash-summary-"));
        QCOMPARE(field->text(), QStringLiteral("1500000"));

        // The figure survives a section switch and a refresh.
        page.setSection(0);
        page.setSection(1);
        auto refreshing = page.refresh();
        QVERIFY(!outcomeOf(std::move(refreshing)).error);
        QVERIFY(counter.shown());
        QCOMPARE(field->text(), QStringLiteral("1500000"));
        QCOMPARE(page.cashSection()->counted(), 1500000);

        // Twenty digits are more than the integer holds: counted as 0.
        field->setText(QStringLiteral("12345678901234567890"));
        QCOMPARE(page.cashSection()->counted(), 0);
        QCOMPARE(page.cashSection()->difference(), -page.cashSection()->snapshot().cashIqd);
        QTest::mouseClick(page.cashSection()->resetButton(), Qt::LeftButton);
        QCOMPARE(field->text(), QString());
    }

    void ctrl9OpensThePageFromTheShell()
    {
        // As the application does, for the walk by Tab below.
        korvi::ui::installKeyboardConventions(*qApp);
        QVERIFY(stage(counterSales()));
        QTemporaryDir dir;
        korvi::platform::RootedStandardFolders folders(dir.path());
        korvi::platform::MemorySecureStore store;
        korvi::platform::FakeClock clock(QDateTime::currentDateTimeUtc());
        korvi::platform::FakeScheduler scheduler(clock);
        korvi::platform::FakeConnectivitySource connectivity;
        const QString token = m_server->mintToken(QStringLiteral("07700000001"));
        store.write(QString::fromLatin1(korvi::services::ApiRequestPipeline::tokenKey), token);
        qputenv("KORVI_API_ORIGIN", m_server->baseUrl().toUtf8());
        auto runtime =
            std::make_unique<OfflineRuntime>(folders, store, clock, connectivity, scheduler,
                                             std::make_unique<korvi::test::ScriptedProbe>(scheduler));
        runtime->selectPharmacyScope(ManagementDevice::pharmacyId, ManagementDevice::permissions(), token,
                                     ManagementDevice::userId);
        OfflineRuntime::setUpInstance(std::move(runtime));
        QVERIFY(!outcomeOf(OfflineRuntime::instance().initialize()).error);
        outcomeOf(OfflineRuntime::instance().waitForInitialReachability());

        // The owner's session as the sign-in reads it.
        korvi::offline::FakeActiveScopeAccess scope;
        korvi::platform::MemorySecureStore authStore;
        korvi::platform::FakeClock authClock;
        korvi::services::AuthApi auth(scope, authStore, authClock);
        auth.setApiBase(QUrl(m_server->apiUrl()));
        auto signedIn = outcomeOf(auth.login(QStringLiteral("07700000001"), QStringLiteral("Korvi@2026")));
        QVERIFY(!signedIn.error && signedIn.value);
        const AuthSession session = signedIn.value->selectPharmacy(ManagementDevice::pharmacyId);
        QVERIFY(m_server->clearJournal());

        {
            korvi::platform::MemoryPreferencesStore preferences;
            KorviDesktopWorkspace workspace;
            ManagementDesktopShell::Environment environment;
            environment.preferences = &preferences;
            environment.workspace = &workspace;
            ManagementDesktopShell shell(
                session, []() -> QCoro::Task<> { co_return; }, []() -> QCoro::Task<> { co_return; },
                environment);
            shell.resize(1450, 900);
            shell.show();
            shell.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&shell));
            QTest::keyClick(&shell, Qt::Key_9, Qt::ControlModifier);
            QCOMPARE(workspace.activeId(), QStringLiteral("customers"));
            auto *page =
                qobject_cast<DesktopCustomersFinancePage *>(shell.pageOf(QStringLiteral("customers")));
            QVERIFY(page != nullptr);
            QVERIFY(QTest::qWaitFor(
                [&] { return page->state() != DesktopCustomersFinancePage::State::Loading; }, waitMs));
            QCOMPARE(page->state(), DesktopCustomersFinancePage::State::Shown);
            // Ninety calendar days ending today.
            const QUrlQuery query = lastSalesQuery();
            QCOMPARE(query.queryItemValue("date_from"),
                     QDate::currentDate().addDays(-89).toString(Qt::ISODate));
            QCOMPARE(query.queryItemValue("date_to"), QDate::currentDate().toString(Qt::ISODate));
            QCOMPARE(page->lastBundle()->sales.size(), 8);
            korvi::test::saveScreenshot(&shell, QStringLiteral("customers-shell-1450"));

            // The chosen account's panel, made anew for each account, comes
            // right after the list in Tab's order, before the shell's frame.
            for (const QString &key :
                 {QStringLiteral("phone:07701234567"), QStringLiteral("phone:07502223333")}) {
                page->chooseAccount(key);
                QVERIFY(!page->details()->saleButtons().isEmpty());
                QTRY_VERIFY(page->details()->saleButtons().last()->isVisible());
                page->customerTable()->setFocus(Qt::TabFocusReason);
                QTest::keyClick(page->customerTable(), Qt::Key_Tab);
                QWidget *first = QApplication::focusWidget();
                QVERIFY2(page->details()->isAncestorOf(first), first->metaObject()->className());
                QTest::keyClick(first, Qt::Key_Tab, Qt::ShiftModifier);
                QCOMPARE(QApplication::focusWidget(), page->customerTable());
            }

            // The page's new-sale button opens the point of sale through the shell.
            QTest::mouseClick(page->newSaleButton(), Qt::LeftButton);
            QCOMPARE(workspace.activeId(), QStringLiteral("sales"));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A grace for the closed pages' last timers before the runtime goes;
        // nothing is checked after it.
        QTest::qWait(100);
        OfflineRuntime::tearDownInstance();
    }
};

QTEST_MAIN(TestE2eCustomersFinance)
#include "tst_e2e_customers_finance.moc"
