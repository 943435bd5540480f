/*
 * Exercises the page collector without a network: scripted answers are fed to it one by one, and
 * the URLs it asks for, the rows it keeps and the failure it ends with are compared with a table.
 * The helper collect runs the loop of check, request and take, and turns both the result and the
 * exceptions into one plain Run value. The tests on top of it cover following pages, refusing
 * links, dropping duplicate rows and the page cap. Rows are read only after the last page, so a
 * failure on a later page leaves none.
 */
#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_format_exception.h"
#include "app/services/transport/api_page_collector.h"

#include <QJsonDocument>
#include <QTest>

using korvi::services::ApiException;
using korvi::services::ApiFormatException;
using korvi::services::ApiPageCollector;

namespace {

const QString base = QStringLiteral("https://api.test/api/v1/pharmacy/orders");
const QString orgQuery = QStringLiteral("organization_type=pharmacy&organization_id=7&pharmacy_id=7");
// The filter comes before the organisation parameters, and the expected URLs below depend on this
// order because they are compared as exact text.
const QString firstUrl = base + QStringLiteral("?status=open&") + orgQuery;

// JSON written with single quotes, to keep the tables readable.
QByteArray j(const char *text)
{
    // Every single quote is replaced, so a value in the tables cannot contain an apostrophe.
    return QByteArray(text).replace('\'', '"');
}

// Outcome of one scripted run; rows stays empty whenever the run ended early.
struct Run
{
    // URLs in the order they were asked for, fully encoded, without those the collector refused.
    QStringList requested;
    QStringList rows;
    int errorStatus = 0; // 0: none; -1: a format failure
    QString errorText;
};

// Drives the collector the way the pipeline does, with the answers given in
// order instead of a server.
Run collect(const QList<QByteArray> &answers, const QString &first = firstUrl, int pageLimit = 100)
{
    Run run;
    // The last argument is the message a format failure carries; the rows expecting -1 compare
    // against the same text.
    ApiPageCollector pages(QUrl(first), pageLimit, QStringLiteral("تعذر قراءة استجابة الخادم."));
    std::optional<QUrl> next = pages.firstUrl();
    try {
        while (next) {
            // The check throws for a page that must not be requested, so it has to come before the
            // URL is recorded; otherwise a refused page would count as sent.
            pages.checkBeforeRequest(*next);
            run.requested << next->toString(QUrl::FullyEncoded);
            // Ends the run when the collector wants more answers than the row supplies, which also
            // keeps the index below in range. The status stays 0, so the text is what makes the
            // test fail.
            if (run.requested.size() > answers.size()) {
                run.errorText = QStringLiteral("asked for more pages than scripted");
                return run;
            }
            next = pages.takePage(answers.at(run.requested.size() - 1));
        }
    } catch (const ApiFormatException &e) {
        run.errorStatus = -1;
        run.errorText = e.message();
        return run;
    } catch (const ApiException &e) {
        // An exception without a status also gives 0 here; only its text then tells it from
        // success.
        run.errorStatus = e.statusCode().value_or(0);
        run.errorText = e.message();
        return run;
    }
    // QJsonObject keeps its keys sorted, so a row sent as name, n is printed as n, name. Expected
    // rows must be written in sorted key order.
    for (const QJsonObject &row : pages.rows()) {
        run.rows << QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
    }
    return run;
}

// Builds a flat page with numbers but no next link, so the collector has to work out the next URL
// itself. The rows are inserted first, and a %1 or %2 left in them would be filled by the later
// arg calls.
QByteArray page(int current, int last, const QString &rows)
{
    return QString::fromUtf8(j("{'data':[%1],'current_page':%2,'last_page':%3}"))
        .arg(rows)
        .arg(current)
        .arg(last)
        .toUtf8();
}

} // namespace

// Reading a whole paged list: the answer shapes, the links the client
// follows, and the guards against servers that loop or lead elsewhere.
class TestApiPageCollector final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsList_data()
    {
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QStringList>("requested");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("errorStatus");
        QTest::addColumn<QString>("errorText");

        // A followed link keeps its own parameters in front and gets the missing ones of the first
        // URL after them; a URL built from page numbers instead has the page at the end.
        const QString page2ByLink = base + QStringLiteral("?page=2&status=open&") + orgQuery;
        const QString page2Built = firstUrl + QStringLiteral("&page=2");
        const QString repeated =
            QStringLiteral("أعاد الخادم رابط صفحة مكرراً؛ أُوقف التحميل لمنع حلقة لا نهائية.");
        const QString stuck =
            QStringLiteral("لم يتقدم ترقيم صفحات الخادم؛ أُوقف التحميل لمنع تكرار البيانات.");
        const QString outside =
            QStringLiteral("رفض التطبيق رابط الصفحة التالية لأنه خارج مسار واجهة النظام.");
        const QString invalid = QStringLiteral("أعاد الخادم رابط صفحة تالية غير صالح.");
        const QString unreadable = QStringLiteral("تعذر قراءة استجابة الخادم.");
        const QStringList twoRows{j("{'id':1}"), j("{'id':2}")};

        QTest::newRow("flat page")
            << QList<QByteArray>{j("{'data':[{'id':1}],'current_page':1,'last_page':2,'next_page_url':'https:"
                                   "//api.test/api/v1/pharmacy/orders?page=2'}"),
                                 j("{'data':[{'id':2}],'current_page':2,'last_page':2,'next_page_url':null}")}
            << QStringList{firstUrl, page2ByLink} << twoRows << 0 << QString();
        QTest::newRow("resource collection")
            << QList<QByteArray>{j("{'data':[{'id':1}],'meta':{'current_page':1,'last_page':2},'links':{'"
                                   "next':'https://api.test/api/v1/pharmacy/orders?page=2'}}"),
                                 j("{'data':[{'id':2}],'meta':{'current_page':2,'last_page':2},'links':{'"
                                   "next':null}}")}
            << QStringList{firstUrl, page2ByLink} << twoRows << 0 << QString();
        // The second answer has no link, and page 2 of 2 ends the list.
        QTest::newRow("wrapped page")
            << QList<QByteArray>{j("{'data':{'data':[{'id':1}],'current_page':1,'last_page':2,'next_page_url'"
                                   ":'https://api.test/api/v1/pharmacy/orders?page=2'}}"),
                                 j("{'data':{'data':[{'id':2}],'current_page':2,'last_page':2}}")}
            << QStringList{firstUrl, page2ByLink} << twoRows << 0 << QString();
        QTest::newRow("wrapped page, numbers and link on the outer level")
            << QList<QByteArray>{j("{'data':{'data':[{'id':1}]},'meta':{'current_page':1,'last_page':2},'"
                                   "links':{'next':'?page=2'}}"),
                                 j("{'data':{'data':[{'id':2}]},'meta':{'current_page':2,'last_page':2}}")}
            << QStringList{firstUrl, page2ByLink} << twoRows << 0 << QString();
        QTest::newRow("plain list is one page") << QList<QByteArray>{j("{'data':[{'id':1},{'id':2}]}")}
                                                << QStringList{firstUrl} << twoRows << 0 << QString();
        // With current_page 1 the next page is 1 + 1 = 2, set on the first URL.
        QTest::newRow("numbers without link: next page built from the first URI")
            << QList<QByteArray>{page(1, 2, j("{'id':1}")), page(2, 2, j("{'id':2}"))}
            << QStringList{firstUrl, page2Built} << twoRows << 0 << QString();
        QTest::newRow("page numbers as text")
            << QList<QByteArray>{j("{'data':[{'id':1}],'current_page':'1','last_page':'2'}"),
                                 j("{'data':[{'id':2}],'current_page':'2','last_page':'2'}")}
            << QStringList{firstUrl, page2Built} << twoRows << 0 << QString();
        // Only one answer is scripted: if 1.0 were taken as 1, the collector would ask for page 2
        // and the run would end with the out-of-answers text.
        QTest::newRow("page number 1.0 is unknown: one page")
            << QList<QByteArray>{j("{'data':[{'id':1}],'current_page':1.0,'last_page':2}")}
            << QStringList{firstUrl} << QStringList{j("{'id':1}")} << 0 << QString();
        QTest::newRow("relative link made of a query")
            << QList<QByteArray>{j("{'data':[{'id':1}],'next_page_url':'?page=2'}"), j("{'data':[{'id':2}]}")}
            << QStringList{firstUrl, page2ByLink} << twoRows << 0 << QString();
        // The link's parameter order is kept, but organization_id 99 becomes 7 and status closed
        // becomes open, as in the first URL. The unknown cursor passes through, and the missing
        // organisation parameters are appended.
        QTest::newRow("link cannot change filters or the organisation")
            << QList<QByteArray>{j("{'data':[],'next_page_url':'https://api.test/api/v1/pharmacy/"
                                   "orders?page=2&organization_id=99&status=closed&cursor=c2'}"),
                                 j("{'data':[]}")}
            << QStringList{firstUrl, base + QStringLiteral("?page=2&organization_id=7&status=open&cursor=c2&"
                                                           "organization_type=pharmacy&pharmacy_id=7")}
            << QStringList{} << 0 << QString();
        // The second answer points back to the page just read. The rows collected so far are
        // discarded with the failure.
        QTest::newRow("same next link twice")
            << QList<QByteArray>{j("{'data':[{'id':1}],'next_page_url':'?page=2'}"),
                                 j("{'data':[{'id':2}],'next_page_url':'?page=2'}")}
            << QStringList{firstUrl, page2ByLink} << QStringList{} << 508 << repeated;
        QTest::newRow("current page stays while last is ahead")
            << QList<QByteArray>{page(1, 3, j("{'id':1}")), page(1, 3, j("{'id':2}"))}
            << QStringList{firstUrl, page2Built} << QStringList{} << 508 << stuck;
        // The first answer claims page 2, so the next request is for page 3: the server's number
        // counts, not how many requests were made. Going from 2 down to 1 then stops the run.
        QTest::newRow("current page goes back")
            << QList<QByteArray>{page(2, 3, j("{'id':1}")), page(1, 3, j("{'id':2}"))}
            << QStringList{firstUrl, firstUrl + QStringLiteral("&page=3")} << QStringList{} << 508 << stuck;
        QTest::newRow("foreign host")
            << QList<QByteArray>{j(
                   "{'data':[],'next_page_url':'https://evil.test/api/v1/pharmacy/orders?page=2'}")}
            << QStringList{firstUrl} << QStringList{} << 502 << outside;
        // Without a scheme this resolves to https on the other host, so a leading slash does not
        // make a link local.
        QTest::newRow("scheme-relative foreign host")
            << QList<QByteArray>{j("{'data':[],'next_page_url':'//evil.test/api/v1/pharmacy/orders?page=2'}")}
            << QStringList{firstUrl} << QStringList{} << 502 << outside;
        // The real host is api.test and the path matches too; only the user name part before the @
        // differs from an acceptable link.
        QTest::newRow("credentials smuggled before the host")
            << QList<QByteArray>{j(
                   "{'data':[],'next_page_url':'https://evil.test@api.test/api/v1/pharmacy/orders?page=2'}")}
            << QStringList{firstUrl} << QStringList{} << 502 << outside;
        QTest::newRow("other path")
            << QList<QByteArray>{j(
                   "{'data':[],'next_page_url':'https://api.test/api/v1/pharmacy/returns?page=2'}")}
            << QStringList{firstUrl} << QStringList{} << 502 << outside;
        // Resolved against the orders URL this becomes /api/v1/auth/profile, on the same host but
        // a different path.
        QTest::newRow("relative path")
            << QList<QByteArray>{j("{'data':[],'next_page_url':'../auth/profile'}")} << QStringList{firstUrl}
            << QStringList{} << 502 << outside;
        QTest::newRow("other port")
            << QList<QByteArray>{j(
                   "{'data':[],'next_page_url':'https://api.test:8443/api/v1/pharmacy/orders?page=2'}")}
            << QStringList{firstUrl} << QStringList{} << 502 << outside;
        QTest::newRow("downgrade to http")
            << QList<QByteArray>{j(
                   "{'data':[],'next_page_url':'http://api.test/api/v1/pharmacy/orders?page=2'}")}
            << QStringList{firstUrl} << QStringList{} << 502 << outside;
        // The unclosed bracket makes the URL invalid, which has its own message, though the status
        // is 502 as for links leading outside.
        QTest::newRow("unparsable link")
            << QList<QByteArray>{j("{'data':[],'next_page_url':'https://[api.test/x'}")}
            << QStringList{firstUrl} << QStringList{} << 502 << invalid;
        QTest::newRow("data neither list nor page")
            << QList<QByteArray>{j("{'data':{'rows':[]}}")} << QStringList{firstUrl} << QStringList{} << -1
            << unreadable;
        QTest::newRow("data a text") << QList<QByteArray>{j("{'data':'x'}")} << QStringList{firstUrl}
                                     << QStringList{} << -1 << unreadable;
    }

    void readsList()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QStringList, requested);
        QFETCH(QStringList, rows);
        QFETCH(int, errorStatus);
        QFETCH(QString, errorText);

        const Run run = collect(answers);
        // The text is compared first because a failing QCOMPARE leaves the test, and the message
        // says most about what went wrong.
        QCOMPARE(run.errorText, errorText);
        QCOMPARE(run.errorStatus, errorStatus);
        QCOMPARE(run.requested, requested);
        QCOMPARE(run.rows, rows);
    }

    void keepsEachRowOnce()
    {
        // Page 1 loses only the bare text. On page 2 the id '1' repeats the number 1 and 'p1'
        // repeats ' p1 ' once trimmed, so both go. The object with n first differs in key order
        // from page 1's and stays, while the one after it repeats page 1's. A blank id falls
        // through to uuid 'u'.
        const Run run = collect({
            page(1, 2,
                 j("{'id':1,'v':'first'},{'name':'a','n':1},'not a row',{'public_id':' p1 '},{'id':' '}")),
            page(2, 2,
                 j("{'id':'1','v':'second'},{'n':1,'name':'a'},{'name':'a','n':1},{'public_id':'p1'},{'id':' "
                   "','uuid':'u'},{'id':'2'}")),
        });
        QCOMPARE(run.errorText, QString());
        // Identity: the first present, non-blank of id, public_id, uuid,
        // order_id, order_number; else the whole JSON in the server's key order.
        QCOMPARE(run.rows, (QStringList{j("{'id':1,'v':'first'}"), j("{'n':1,'name':'a'}"),
                                        j("{'public_id':' p1 '}"), j("{'id':' '}"), j("{'n':1,'name':'a'}"),
                                        j("{'id':' ','uuid':'u'}"), j("{'id':'2'}")}));
    }

    void stopsAtThePageCap_data()
    {
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("errorStatus");
        QTest::newRow("exactly 100 pages") << 100 << 100 << 0;
        // Page 100 still announces another page, so the run fails before request 101, and the 100
        // rows already read are not handed out.
        QTest::newRow("101 pages: the 101st is never asked for") << 101 << 100 << 508;
    }

    void stopsAtThePageCap()
    {
        QFETCH(int, lastPage);
        QFETCH(int, requests);
        QFETCH(int, errorStatus);
        QList<QByteArray> answers;
        // One answer per page, 101 included, so the run is stopped by the collector and not by the
        // script running out. Each id is its page number, which keeps rows from being dropped as
        // duplicates.
        for (int current = 1; current <= lastPage; ++current) {
            answers << page(current, lastPage, QString::fromUtf8(j("{'id':%1}")).arg(current));
        }
        const Run run = collect(answers);
        QCOMPARE(run.requested.size(), requests);
        QCOMPARE(run.errorStatus, errorStatus);
        QCOMPARE(run.rows.size(), errorStatus == 0 ? lastPage : 0);
        if (errorStatus != 0) {
            QCOMPARE(run.errorText,
                     QStringLiteral("تجاوزت الاستجابة الحد الآمن لعدد الصفحات. ضيّق البحث ثم أعد المحاولة."));
        }
    }
};

QTEST_GUILESS_MAIN(TestApiPageCollector)
#include "tst_api_page_collector.moc"
