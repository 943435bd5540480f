#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace korvi {

// A failure of our own that carries the sentence for the user: an API,
// location, offline-sync or scope-switch failure, a checked-arithmetic
// overflow, a print or direct-print failure. Each such exception derives
// from it beside std::exception, so this layer reads the sentence without
// knowing the layers that throw.
class UserFacingFailure
{
public:
    virtual ~UserFacingFailure() = default;
    virtual const QString &message() const noexcept = 0;
};

// The sentence for the user that a failure of our own carries (a
// UserFacingFailure's message). None for any other failure (internal texts, SQLite's among them, are not for
// the screen) and for an empty message.
std::optional<QString> userMessageOf(const std::exception_ptr &failure);

// Whether a text from elsewhere (a server's message) is written in Arabic:
// it holds at least one Arabic letter. A text that is not is never shown as
// it is; the screen says what happened in its own sentence instead.
bool readsAsArabic(const QString &text);

// What kind of failure a server's refusal or an unfinished request is,
// for choosing the sentence shown in place of a server text that is not
// Arabic.
enum class FailureKind {
    SignedOut,    // 401
    Forbidden,    // 403
    NotFound,     // 404, 410
    Conflict,     // 409
    Invalid,      // 400, 422
    TooMany,      // 429
    Refused,      // any other 4xx
    ServerFailed, // 5xx
    Network,      // no answer: the connection failed
    TimedOut,     // no answer within the time limit
    Certificate,  // the server's certificate was not trusted
    Malformed,    // an answer that could not be read
    Other,        // anything else; the client's own fallback
};

// The kind of an answer's HTTP status; Other for a status that is no failure.
FailureKind failureKindOfStatus(int status);

// The Arabic sentence for each kind of failure. A client may say some of
// them its own way (the synchronisation speaks of synchronising); `other`
// is its fallback when the server gave no text at all.
struct FailureSentences
{
    QString signedOut = QStringLiteral("انتهت جلسة الدخول. سجّل الدخول من جديد.");
    QString forbidden = QStringLiteral("لا يملك حسابك صلاحية تنفيذ هذه العملية.");
    QString notFound = QStringLiteral("لم يعد المطلوب موجوداً على الخادم. حدّث البيانات ثم أعد المحاولة.");
    QString conflict =
        QStringLiteral("تعارضت العملية مع تغيير أحدث على الخادم. حدّث البيانات ثم أعد المحاولة.");
    QString invalid = QStringLiteral("رفض الخادم البيانات المدخلة. راجعها ثم أعد المحاولة.");
    QString tooMany = QStringLiteral("الخادم مشغول بطلبات كثيرة. انتظر قليلاً ثم أعد المحاولة.");
    QString refused = QStringLiteral("رفض الخادم العملية.");
    QString serverFailed = QStringLiteral("حدث خطأ في الخادم. أعد المحاولة بعد قليل.");
    QString network = QStringLiteral("تعذر الوصول إلى الخادم. تحقق من الاتصال ثم أعد المحاولة.");
    QString timedOut = QStringLiteral("انتهت مهلة انتظار الخادم. تحقق من الاتصال ثم أعد المحاولة.");
    QString certificate = QStringLiteral("شهادة أمان الخادم غير موثوقة، فلم يُرسل الطلب. تحقق من "
                                         "تاريخ الجهاز ووقته أو راجع مسؤول الشبكة.");
    QString malformed = QStringLiteral("تعذر قراءة استجابة الخادم.");
    QString other = QStringLiteral("تعذر إتمام العملية.");

    const QString &of(FailureKind kind) const;
};

// The one rule for a server's text about a failure: shown (trimmed) when it
// reads as Arabic, else the sentence for the failure's kind. An empty or
// English text ("Server Error", "Unauthenticated.", a page title) never
// reaches the screen.
QString failureSentence(const QString &serverText, FailureKind kind, const FailureSentences &sentences = {});

// The sentence for a refused field of a validation answer whose server text
// is not Arabic: the field named in Arabic where it is one the program
// sends, else `otherwise`.
QString fieldFailureSentence(const QString &field, const QString &otherwise);

// A standard exception's what(), for logs; none for anything else.
std::optional<QString> whatOf(const std::exception_ptr &failure);

} // namespace korvi
