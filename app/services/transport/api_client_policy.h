#pragma once

#include "app/models/failure_text.h"

#include <QString>

#include <chrono>
#include <optional>

namespace korvi::services {

// What one client's copy of the request pipeline does differently: its time
// limits, its texts, whether it refuses while the server is known to be
// unreachable, whether it pins requests to the active scope. The defaults are
// those of the ordering, team and account clients.
struct ApiClientPolicy
{
    enum class KnownUnavailable {
        // Refuse every request unsent.
        RefuseAll,
        // Refuse changes only; reads are sent whatever the reachability.
        RefuseChanges,
        // Send anyway (session check, sign-out, location).
        Send,
    };

    std::chrono::milliseconds readLimit{8000};
    std::chrono::milliseconds writeLimit{12000};
    // When set, readLimit bounds a read only until its answer begins; its
    // body then takes as long as it needs, and is given up only once no byte
    // arrived for this long. For answers whose size grows with the pharmacy.
    std::optional<std::chrono::milliseconds> readStallLimit;

    // Run requests inside the active scope while it names a pharmacy.
    bool usesActiveScope = true;

    KnownUnavailable knownUnavailable = KnownUnavailable::RefuseAll;
    QString knownUnavailableReadText =
        QStringLiteral("الخادم غير متاح حالياً. أعد المحاولة بعد عودة الاتصال.");
    QString knownUnavailableWriteText =
        QStringLiteral("الخادم غير متاح حالياً؛ لم تُرسل العملية. أعد المحاولة بعد عودة الاتصال.");

    // False: time-outs and connection failures reach the caller as
    // ApiTransportException instead of ApiException.
    bool translateTransportFailures = true;
    int timeoutStatus = 504;
    int connectionFailureStatus = 503;
    QString timeoutReadText =
        QStringLiteral("تعذر الوصول إلى الخادم ضمن المهلة. تحقق من الاتصال ثم أعد المحاولة.");
    QString timeoutWriteText = QStringLiteral("لم يصل تأكيد الخادم. قد تكون العملية نُفذت؛ لن يعيد التطبيق "
                                              "إرسالها تلقائياً. راجع أحدث البيانات قبل إعادة "
                                              "المحاولة.");
    QString connectionReadText =
        QStringLiteral("تعذر الوصول إلى الخادم ضمن المهلة. تحقق من الاتصال ثم أعد المحاولة.");
    QString connectionWriteText = QStringLiteral("لم يصل تأكيد الخادم. قد تكون العملية نُفذت؛ لن يعيد التطبيق "
                                                 "إرسالها تلقائياً. راجع أحدث البيانات قبل إعادة "
                                                 "المحاولة.");
    // The server's certificate was not trusted (expired, self-signed, for
    // another name, or a portal in between): nothing was sent, whatever the
    // request. Told as such rather than as an unreachable server, so the
    // user looks at the device's clock or the network instead of waiting.
    QString certificateRejectedText = QStringLiteral("شهادة أمان الخادم غير موثوقة، فلم يُرسل الطلب. تحقق من "
                                                     "تاريخ الجهاز ووقته أو راجع مسؤول الشبكة.");
    // Set outcomeUncertain on a change that failed in transport or whose
    // successful answer could not be read.
    bool changesMarkOutcomeUncertain = false;

    // The sentence shown for each kind of refusal when the server's text is
    // not Arabic; `sentences.other` when an error answer carries neither a
    // validation text nor a message.
    FailureSentences sentences;
    // The body of an answer that is not JSON, or JSON but not an object.
    QString unreadableBodyText = QStringLiteral("تعذر قراءة استجابة الخادم.");
    QString nonObjectBodyText = QStringLiteral("تعذر قراءة استجابة الخادم.");

    // An answer's body past this size is refused as unreadable while it is
    // still arriving, so a broken or hostile server cannot fill the memory.
    qint64 answerLimitBytes = 4 * 1024 * 1024;

    // Whole-list reads stop after this many pages.
    int pageLimit = 100;

    // The multipart upload: the answer must begin within the first limit and
    // then arrive whole within the second.
    std::chrono::milliseconds uploadStartLimit{12000};
    std::chrono::milliseconds uploadReadLimit{12000};
    QString uploadKnownUnavailableText =
        QStringLiteral("الخادم غير متاح حالياً؛ لم يُرسل تأكيد الاستلام. أعد المحاولة بعد عودة الاتصال.");
};

} // namespace korvi::services
