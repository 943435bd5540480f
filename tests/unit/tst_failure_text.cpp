/*
 * Checks how a captured exception is split between the sentence a user may see and the text meant
 * for the log. Each data row holds one std::exception_ptr with the two texts expected of it, and
 * one test body passes it to userMessageOf and, where a log text is given, to whatOf. A second
 * test covers what whatOf answers when there is no standard exception to read.
 */
#include "app/models/failure_text.h"
#include "app/offline/offline_scope_transition_exception.h"
#include "app/offline/offline_sync_exception.h"
#include "app/models/checked_arithmetic.h"
#include "app/services/transport/api_exception.h"
#include "app/services/korvi_esc_pos_exception.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/organization_location_api_exception.h"

#include <QtTest>

#include <stdexcept>

using korvi::userMessageOf;
using korvi::whatOf;

// Makes std::exception_ptr known to Qt's metatype system, which carries the values of the data
// columns to QFETCH.
Q_DECLARE_METATYPE(std::exception_ptr)

// Which failures reach the screen with their own sentence, and which only
// reach the log.
class TestFailureText final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failures_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");

        const QString text = QStringLiteral("تعذر الاتصال بالخادم.");
        QTest::newRow("api") << std::make_exception_ptr(korvi::services::ApiException(text, 503)) << text
                             << QString();
        QTest::newRow("location") << std::make_exception_ptr(
                                         korvi::services::OrganizationLocationApiException(text, 500))
                                  << text << QString();
        QTest::newRow("sync") << std::make_exception_ptr(korvi::offline::OfflineSyncException(text, 409))
                              << text << QString();
        QTest::newRow("scope switch")
            << std::make_exception_ptr(korvi::offline::OfflineScopeTransitionException(text)) << text
            << QString();
        QTest::newRow("overflow") << std::make_exception_ptr(KorviNumericOverflow())
                                  << KorviNumericOverflow().message() << QString();
        QTest::newRow("print") << std::make_exception_ptr(KorviPrintException(text)) << text << QString();
        QTest::newRow("direct print")
            << std::make_exception_ptr(KorviEscPosException(text)) << text << QString();
        // Without a sentence there is nothing to show, so an empty message must give no message at
        // all.
        QTest::newRow("empty api message: none")
            << std::make_exception_ptr(korvi::services::ApiException(QString(), 500)) << QString()
            << QString();
        QTest::newRow("internal text: log only")
            << std::make_exception_ptr(std::runtime_error("disk I/O error")) << QString()
            << QStringLiteral("disk I/O error");
        QTest::newRow("not an exception") << std::make_exception_ptr(42) << QString() << QString();
        QTest::newRow("no failure") << std::exception_ptr() << QString() << QString();
    }

    void failures()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        // value_or turns a missing message into an empty one, so this line alone cannot tell the
        // two apart; the next one does.
        QCOMPARE(userMessageOf(failure).value_or(QString()), shown);
        QCOMPARE(userMessageOf(failure).has_value(), !shown.isEmpty());
        // An empty logged text means the row makes no demand on whatOf, not that whatOf must
        // return nothing.
        if (!logged.isEmpty())
            QCOMPARE(whatOf(failure), std::optional(logged));
    }

    void onlyStandardExceptionsHaveAWhat()
    {
        QCOMPARE(whatOf(std::make_exception_ptr(42)), std::optional<QString>());
        // A null pointer must be answered without being rethrown, since std::rethrow_exception
        // requires a non-null one.
        QCOMPARE(whatOf(std::exception_ptr()), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestFailureText)
#include "tst_failure_text.moc"
