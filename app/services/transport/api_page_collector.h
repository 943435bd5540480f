#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace korvi::services {

// The state of one whole-list read: which page to ask for next, and the
// guards that keep a misbehaving server from looping the client, making it
// fetch without end, or steering it off the API's path.
class ApiPageCollector final
{
public:
    // `unreadableText` is the message of a page whose body has the wrong shape.
    ApiPageCollector(QUrl firstUrl, int pageLimit, QString unreadableText);

    const QUrl &firstUrl() const { return m_firstUrl; }

    // Called before `url` is requested: throws ApiException 508 at the page
    // cap or when the same URI comes round again.
    void checkBeforeRequest(const QUrl &url);

    // Takes the body of one successful page and gives the next URI to
    // request, or none when the list is complete. Throws ApiException
    // (508 stuck page numbering, 502 bad next link) or ApiFormatException.
    std::optional<QUrl> takePage(const QByteArray &body);

    // Rows in the order received, each distinct row once (first one wins).
    const QList<QJsonObject> &rows() const { return m_rows; }
    int pagesFetched() const { return m_pagesFetched; }

    // The link as the next URI: resolved against the first URI, refused when
    // it leaves its scheme, host, port or path; the first URI's parameters
    // other than "page" and "cursor" written over the link's.
    static QUrl safeNextUrl(const QUrl &firstUrl, const QString &link);

private:
    QUrl m_firstUrl;
    int m_pageLimit;
    QString m_unreadableText;
    QList<QJsonObject> m_rows;
    QSet<QString> m_rowIdentities;
    QSet<QString> m_requestedUrls;
    int m_pagesFetched = 0;
    std::optional<qint64> m_lastCurrentPage;
};

} // namespace korvi::services
