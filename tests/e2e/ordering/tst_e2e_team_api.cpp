/*
 * Runs a TeamApi client against one shared demo DevServer and judges each change by reading the
 * member list again or by trying session tokens. Calls normally go through the Device's client;
 * requests with a chosen token or a deliberately mismatched body go straight to the server with
 * send(). Changes outlive the test that made them, since init() clears just faults and journal.
 * That is why suspendsAndResets() makes its member active again before refusals() logs in as the
 * same person.
 */
#include "app/services/team_api.h"
#include "tests/e2e/ordering/ordering_client_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

using korvi::models::TeamMember;
using korvi::services::NewTeamMember;
using korvi::services::TeamApi;
using korvi::test::apiRequests;
using korvi::test::DevServer;
using korvi::test::outcomeOf;

using Device = korvi::test::OrderingDevice<TeamApi>;

namespace {

// Used as both password and confirmation where a request must not fail because of its password.
const QString temporary = QStringLiteral("Temp@2026x");

// Compares the phone exactly as stored, with no trimming, and returns a copy, so the result stays
// valid after the list is gone. An unknown phone gives nullopt.
std::optional<TeamMember> memberWithPhone(const QList<TeamMember> &members, const QString &phone)
{
    for (const TeamMember &member : members) {
        if (member.phone == phone)
            return member;
    }
    return std::nullopt;
}

} // namespace

// The team client against the devserver: the member list, a new member,
// suspension and password reset, and what the server refuses.
class TestE2eTeamApi final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    // Asks the server who the token belongs to, without the client, so the answer depends on the
    // token alone. Any status other than 200 counts as not working.
    bool tokenWorks(const QString &token)
    {
        return m_server
                   ->send("GET", QStringLiteral("/api/v1/auth/me"), {},
                          {{"Authorization", "Bearer " + token.toUtf8()}})
                   .status == 200;
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip the test functions, since none can run without the server.
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // The journal has to start empty because tests read its first entry, or expect none; a
    // leftover fault would spoil the next test's requests.
    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    void listsTheTeam()
    {
        Device owner(*m_server);
        const auto members = outcomeOf(owner.client.list());
        QVERIFY(!members.error);
        const auto self = memberWithPhone(*members.value, QStringLiteral("07700000001"));
        QVERIFY(self);
        QVERIFY(self->isOwner);
        // The owner is listed but marked as not manageable, in line with the 403 that refusals()
        // gets for the owner's own membership.
        QVERIFY(!self->manageable);
        QCOMPARE(self->userId, 1);
        const auto staff = memberWithPhone(*members.value, QStringLiteral("07700000002"));
        QVERIFY(staff->manageable);
        QCOMPARE(staff->status, QStringLiteral("active"));
        QCOMPARE(staff->roleLabels, QStringList{QStringLiteral("موظف صيدلية")});
        QVERIFY(!staff->permissions.isEmpty());
        QVERIFY(!staff->permissions[0].label.isEmpty());
        const auto suspended = memberWithPhone(*members.value, QStringLiteral("07700000006"));
        QCOMPARE(suspended->status, QStringLiteral("suspended"));

        // Exactly the organisation query, of the pharmacy given or of the scope.
        QCOMPARE(apiRequests(*m_server)[0][QStringLiteral("raw_query")].toString(),
                 QStringLiteral("organization_type=pharmacy&organization_id=1&pharmacy_id=1"));
        // The argument names the pharmacy for this call alone; the device's scope is not changed
        // by the test.
        const auto second = outcomeOf(owner.client.list(2));
        QVERIFY(!second.error);
        // The staff member of pharmacy 1 must be missing here, which shows that the lists are kept
        // apart.
        QVERIFY(!memberWithPhone(*second.value, QStringLiteral("07700000002")));
    }

    void createsAMember()
    {
        Device owner(*m_server);
        // The spaces around name and phone are deliberate, and the e-mail is left out; the checks
        // below show what becomes of each.
        NewTeamMember member{1,
                             QStringLiteral(" نور الهدى "),
                             QStringLiteral(" 07709998887 "),
                             std::nullopt,
                             QStringLiteral("مساعدة"),
                             temporary,
                             temporary};
        QVERIFY(!outcomeOf(owner.client.create(member)).error);
        // The lookup is exact, so it finds the member only if the spaces around the phone were
        // removed on the way.
        const auto created =
            memberWithPhone(*outcomeOf(owner.client.list()).value, QStringLiteral("07709998887"));
        QVERIFY(created);
        QCOMPARE(created->name, QStringLiteral("نور الهدى"));
        QCOMPARE(created->jobTitle, QStringLiteral("مساعدة"));
        QCOMPARE(created->email, std::nullopt);
        QVERIFY(created->mustChangePassword);
        // Entry 0 is the create request: init() emptied the journal and the list call came
        // afterwards.
        const QJsonObject body =
            QJsonDocument::fromJson(apiRequests(*m_server)[0][QStringLiteral("body")].toString().toUtf8())
                .object();
        // The key must be present with a null: a missing key would read as undefined, which does
        // not equal null.
        QCOMPARE(body[QStringLiteral("email")], QJsonValue(QJsonValue::Null));
        // The journal holds a mask in place of the password, so this check cannot tell which
        // password was sent.
        QCOMPARE(body[QStringLiteral("password")].toString(), QStringLiteral("***"));

        // The same phone again, and passwords that differ: the server's first text.
        const auto again = outcomeOf(owner.client.create(member));
        QCOMPARE(again.apiError()->statusCode(), 422);
        QCOMPARE(again.apiError()->message(), QStringLiteral("رقم الهاتف مستخدم مسبقاً."));
        // A fresh phone takes the duplicate out of the way, so the first text returned is the one
        // about the passwords.
        member.phone = QStringLiteral("07709998886");
        member.passwordConfirmation = QStringLiteral("Other@2026");
        QCOMPARE(outcomeOf(owner.client.create(member)).apiError()->message(),
                 QStringLiteral("كلمتا المرور غير متطابقتين."));
        // A body naming another pharmacy than the query.
        member.passwordConfirmation = temporary;
        member.organizationId = 2;
        // The query names pharmacy 2 and the body pharmacy 1. The phone is unused and the
        // passwords match, so the mismatch is the one thing left to refuse.
        const auto other = m_server->send(
            "POST", QStringLiteral("/api/v1/team?organization_type=pharmacy&organization_id=2&pharmacy_id=2"),
            TeamApi::createBody(NewTeamMember{1, "x", "07709998885", {}, {}, temporary, temporary}),
            {{"Content-Type", "application/json"},
             {"Authorization", "Bearer " + m_server->mintToken(QStringLiteral("07700000001")).toUtf8()}});
        QCOMPARE(other.status, 422);
    }

    void suspendsAndResets()
    {
        Device owner(*m_server);
        const auto staff =
            memberWithPhone(*outcomeOf(owner.client.list()).value, QStringLiteral("07700000002"));
        // Taken before the suspension and shown to work, so that its failure afterwards can be put
        // down to the suspension.
        const QString staffToken = m_server->mintToken(QStringLiteral("07700000002"));
        QVERIFY(tokenWorks(staffToken));

        QVERIFY(!outcomeOf(owner.client.setStatus(staff->membershipId, QStringLiteral("suspended"))).error);
        // Suspending a member also ends the sessions that were already open.
        QVERIFY(!tokenWorks(staffToken));
        QCOMPARE(
            memberWithPhone(*outcomeOf(owner.client.list()).value, QStringLiteral("07700000002"))->status,
            QStringLiteral("suspended"));
        // A suspended member's new session does not reach the pharmacy.
        const QString newToken = m_server->mintToken(QStringLiteral("07700000002"));
        // Having a token is not enough: the membership is checked on the request too, hence 403
        // for the pharmacy's orders.
        QCOMPARE(m_server
                     ->send("GET",
                            QStringLiteral(
                                "/api/v1/orders?organization_type=pharmacy&organization_id=1&pharmacy_id=1"),
                            {}, {{"Authorization", "Bearer " + newToken.toUtf8()}})
                     .status,
                 403);
        // Needed beyond this test: refusals() expects a 403 for this member's missing right, and a
        // member still suspended would blur the reason.
        QVERIFY(!outcomeOf(owner.client.setStatus(staff->membershipId, QStringLiteral("active"))).error);

        QVERIFY(!outcomeOf(owner.client.resetPassword(staff->membershipId, temporary, temporary)).error);
        // A password reset ends the member's open sessions, here the one started during the
        // suspension.
        QVERIFY(!tokenWorks(newToken));
        const auto reset =
            memberWithPhone(*outcomeOf(owner.client.list()).value, QStringLiteral("07700000002"));
        QVERIFY(reset->mustChangePassword);
        // The two values match, so the 422 is about the password itself and not about a differing
        // confirmation.
        QCOMPARE(outcomeOf(owner.client.resetPassword(staff->membershipId, "short", "short"))
                     .apiError()
                     ->statusCode(),
                 422);
    }

    void refusals()
    {
        Device owner(*m_server);
        // A copy of the owner's view, kept because the staff member further down may not read the
        // list.
        const auto members = *outcomeOf(owner.client.list()).value;
        const auto self = memberWithPhone(members, QStringLiteral("07700000001"));
        // The owner's own membership cannot be suspended or reset.
        QCOMPARE(outcomeOf(owner.client.setStatus(self->membershipId, QStringLiteral("suspended")))
                     .apiError()
                     ->statusCode(),
                 403);
        // The password is acceptable, so the 403 comes from whose membership it is.
        QCOMPARE(outcomeOf(owner.client.resetPassword(self->membershipId, temporary, temporary))
                     .apiError()
                     ->statusCode(),
                 403);

        // A membership of another pharmacy is not found.
        owner.scope.setPharmacy(2);
        // The scope moves to pharmacy 2 just to learn a membership id there; it must be back at 1
        // before the change, or the id would not be a foreign one.
        const auto secondTeam = *outcomeOf(owner.client.list()).value;
        const auto renewing = memberWithPhone(secondTeam, QStringLiteral("07700000005"));
        owner.scope.setPharmacy(1);
        QCOMPARE(outcomeOf(owner.client.setStatus(renewing->membershipId, QStringLiteral("suspended")))
                     .apiError()
                     ->statusCode(),
                 404);

        // The staff member has no right to manage the team.
        Device staff(*m_server, QStringLiteral("07700000002"));
        QCOMPARE(outcomeOf(staff.client.list()).apiError()->statusCode(), 403);
        // The id belongs to a real member of the same pharmacy, so the refusal is 403 for the
        // missing right and not 404.
        const auto member = memberWithPhone(members, QStringLiteral("07700000006"));
        QCOMPARE(outcomeOf(staff.client.setStatus(member->membershipId, QStringLiteral("active")))
                     .apiError()
                     ->statusCode(),
                 403);
    }

    void knownUnreachableSendsNothing()
    {
        Device owner(*m_server);
        owner.scope.setServerKnownUnavailable(true);
        QCOMPARE(outcomeOf(owner.client.list()).apiError()->statusCode(), 503);
        // The id 4 is never looked up, because the call ends in the client. The text for a change
        // says that the operation was not sent.
        QCOMPARE(outcomeOf(owner.client.setStatus(4, QStringLiteral("active"))).apiError()->message(),
                 QStringLiteral("الخادم غير متاح حالياً؛ لم تُرسل العملية. أعد المحاولة بعد عودة الاتصال."));
        // Checked after both calls, so it covers the read as well as the change.
        QVERIFY(apiRequests(*m_server).isEmpty());
    }
};

// The client needs no widgets, so the tests run under a QCoreApplication without a display.
QTEST_GUILESS_MAIN(TestE2eTeamApi)
#include "tst_e2e_team_api.moc"
