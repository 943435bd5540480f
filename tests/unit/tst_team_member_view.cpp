/*
 * Checks the team_view functions that turn TeamMember values into what a page shows. Hand-built
 * members go in, and the returned texts, lists and counts are compared with literals, so no state
 * passes from one slot to the next. A slot whose name ends in _data fills a table, and Qt Test
 * runs the slot of the same name once per row, where it reads the columns by name. Two fallbacks
 * are pinned beside the plain cases: permissions taken from the roles when a member has no list of
 * its own, and role texts for a member without labels.
 */
#include "app/screens/team/team_member_view.h"

#include <QTest>

using korvi::models::TeamMember;
using korvi::models::TeamPermission;

namespace {

// Id and phone are the same in each member made here, so tests tell members apart by name, and a
// search by phone finds them all. The default role is one that has a permission bundle, which
// permissionsByRole relies on.
TeamMember member(const QString &name, const QString &status, QList<TeamPermission> permissions = {},
                  QStringList roles = {QStringLiteral("pharmacy_staff")})
{
    TeamMember made;
    made.membershipId = 1;
    made.name = name;
    made.phone = QStringLiteral("07700000099");
    made.status = status;
    made.roles = std::move(roles);
    made.permissions = std::move(permissions);
    return made;
}

} // namespace

// How the team page reads members: the last sign-in, the search and its
// status filter, the counters, and the permissions a member holds by role.
class TestTeamMemberView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lastLogin_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        // A sign-in later than now, as two clocks that disagree can give, reads like a fresh one
        // and not as a negative age.
        QTest::newRow("in the future") << qint64(-300) << "الآن";
        QTest::newRow("59 seconds") << qint64(59) << "الآن";
        QTest::newRow("1 minute") << qint64(60) << "منذ 1 دقيقة";
        // Units round down: 59 * 60 + 59 = 3599 seconds is still 59 minutes, and the next row
        // shows that one second more makes it an hour.
        QTest::newRow("59 minutes") << qint64(59 * 60 + 59) << "منذ 59 دقيقة";
        QTest::newRow("60 minutes") << qint64(60 * 60) << "منذ 1 ساعة";
        QTest::newRow("23 hours") << qint64(24 * 3600 - 1) << "منذ 23 ساعة";
        QTest::newRow("24 hours") << qint64(24 * 3600) << "منذ 1 أيام";
        // The last second told in days: 7 * 86400 - 1 = 604799. From seven days on the text is a
        // date, which has its own slot below.
        QTest::newRow("6 days") << qint64(7 * 86400 - 1) << "منذ 6 أيام";
    }

    void lastLogin()
    {
        QFETCH(qint64, secondsAgo);
        const QDateTime now(QDate(2026, 3, 12), QTime(10, 30), Qt::LocalTime);
        // The sign-in goes in as UTC and now as local time, so the age must come from the two
        // instants and not from their clock digits.
        QTEST(team_view::lastLoginText(now.addSecs(-secondsAgo).toUTC(), now), "text");
    }

    void lastLoginBeyondAWeekIsTheDate()
    {
        const QDateTime now(QDate(2026, 3, 12), QTime(10, 30), Qt::LocalTime);
        // Day first, and no leading zeros: 12 March less seven days gives 5/3/2026.
        QCOMPARE(team_view::lastLoginText(now.addDays(-7), now), QStringLiteral("5/3/2026"));
        QCOMPARE(team_view::lastLoginText(std::nullopt, now), QStringLiteral("لم يسجل الدخول بعد"));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("names");
        // QTestData reads a const char* as UTF-8 into a QString, which is why plain literals fit
        // the QString columns here.
        QTest::newRow("everyone") << ""
                                  << "all" << QStringList{"سارة", "علي", "منى"};
        QTest::newRow("spaces only") << "   "
                                     << "all" << QStringList{"سارة", "علي", "منى"};
        // Sara has this label in her own list. Mona is not expected, although her staff role falls
        // back to a bundle that holds documents.print.
        QTest::newRow("a permission label") << "الطباعة"
                                            << "all" << QStringList{"سارة"};
        QTest::newRow("a permission key is not searched") << "documents.print"
                                                          << "all" << QStringList{};
        // The spaces around the query and its case must not matter: trimmed and folded it equals
        // Ali's role key, and the other two members are staff.
        QTest::newRow("a role key") << " PHARMACY_admin "
                                    << "all" << QStringList{"علي"};
        // Part of a label is enough: Ali's reads "مدير الصيدلية".
        QTest::newRow("a role label") << "مدير"
                                      << "all" << QStringList{"علي"};
        QTest::newRow("the phone") << "0770000"
                                   << "all" << QStringList{"سارة", "علي", "منى"};
        QTest::newRow("the e-mail, any case") << "ALI@"
                                              << "all" << QStringList{"علي"};
        QTest::newRow("active") << ""
                                << "active" << QStringList{"سارة"};
        QTest::newRow("suspended") << ""
                                   << "suspended" << QStringList{"علي"};
    }

    void search()
    {
        QFETCH(QString, query);
        QFETCH(QString, filter);
        TeamMember sara =
            member(QStringLiteral("سارة"), QStringLiteral("active"),
                   {TeamPermission{QStringLiteral("documents.print"), QStringLiteral("الطباعة")}});
        TeamMember ali = member(QStringLiteral("علي"), QStringLiteral("suspended"), {},
                                {QStringLiteral("pharmacy_admin")});
        ali.roleLabels = QStringList{QStringLiteral("مدير الصيدلية")};
        ali.email = QStringLiteral("ali@example.iq");
        // Neither active nor suspended: hidden by both filters.
        TeamMember mona = member(QStringLiteral("منى"), QStringLiteral("pending"));
        QStringList names;
        for (const TeamMember &shown : team_view::visibleMembers({sara, ali, mona}, query, filter))
            names.append(shown.name);
        // The names are compared as a list, so visibleMembers must also keep the order in which
        // the members were given.
        QTEST(names, "names");
    }

    void counters()
    {
        TeamMember waiting = member(QStringLiteral("أ"), QStringLiteral("active"));
        waiting.mustChangePassword = true;
        // Four statuses in, two counters out: active takes the two active members, suspended takes
        // the suspended and the archived one. The password counter runs beside them, as the
        // waiting member is counted as active too.
        const team_view::Counters counters =
            team_view::countersOf({waiting, member(QStringLiteral("ب"), QStringLiteral("suspended")),
                                   member(QStringLiteral("ج"), QStringLiteral("archived")),
                                   member(QStringLiteral("د"), QStringLiteral("active"))});
        QCOMPARE(counters.total, 4);
        QCOMPARE(counters.active, 2);
        // An unknown status counts as suspended.
        QCOMPARE(counters.suspended, 2);
        QCOMPARE(counters.mustChangePassword, 1);
    }

    void permissionsByRole()
    {
        const QList<TeamPermission> staff =
            team_view::fallbackPermissions({QStringLiteral("pharmacy_staff")});
        QStringList keys;
        for (const TeamPermission &permission : staff) {
            keys.append(permission.name);
            QVERIFY(!permission.label.isEmpty());
        }
        // The order counts as well as the keys. The parentheses around the list keep the
        // preprocessor from splitting the macro's arguments at the commas inside the braces.
        QCOMPARE(keys, (QStringList{"catalog.view", "documents.print", "orders.create", "orders.view_own",
                                    "pharmacy.inventory", "pharmacy.manage", "pharmacy.replenishment.execute",
                                    "pharmacy.replenishment.view", "pharmacy.reports", "pharmacy.sales"}));
        // A member without a list shows its role's; one with a list shows its own.
        const TeamMember bare = member(QStringLiteral("أ"), QStringLiteral("active"));
        // The same ten as in the list above, so a change to the staff bundle has to be made in
        // both places.
        QCOMPARE(team_view::displayPermissions(bare).size(), 10);
        QVERIFY(team_view::permissionsFromRoles(bare));
        const TeamMember listed =
            member(QStringLiteral("ب"), QStringLiteral("active"),
                   {TeamPermission{QStringLiteral("pharmacy.sales"), QStringLiteral("المبيعات")}});
        QCOMPARE(team_view::displayPermissions(listed).size(), 1);
        // Roles without a bundle give nothing.
        QVERIFY(team_view::displayPermissions(
                    member(QStringLiteral("ج"), QStringLiteral("active"), {}, {QStringLiteral("visitor")}))
                    .isEmpty());
    }

    void roleText()
    {
        TeamMember labelled = member(QStringLiteral("أ"), QStringLiteral("active"), {},
                                     {QStringLiteral("pharmacy_admin"), QStringLiteral("pharmacy_staff")});
        labelled.roleLabels = QStringList{QStringLiteral("مدير"), QStringLiteral("صيدلي")};
        QCOMPARE(team_view::roleText(labelled), QStringLiteral("مدير، صيدلي"));
        // Without labels there is still one text per role, here two for the two role keys.
        labelled.roleLabels.clear();
        QCOMPARE(team_view::roleLabels(labelled).size(), 2);
        // A member with neither labels nor roles gets this general word instead of an empty text.
        QCOMPARE(team_view::roleText(member(QStringLiteral("ب"), QStringLiteral("active"), {}, {})),
                 QStringLiteral("موظف"));
    }
};

// Makes no application object, so a slot added here cannot count on an event loop, timers or
// widgets.
QTEST_APPLESS_MAIN(TestTeamMemberView)
#include "tst_team_member_view.moc"
