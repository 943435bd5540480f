#pragma once

#include "devserver/http_request.h"
#include "devserver/http_response.h"
#include "devserver/json_util.h"

#include <QString>

namespace korvi::devserver {

// Serves a paged list in whichever answer shape a test asks for, including
// the broken ones a careful client must refuse (looping or foreign links,
// pages that never advance, "data" of the wrong type).
class PagingSimulator final
{
public:
    // Replaces the configuration; returns the field errors, empty on success.
    FieldErrors configure(const Json &config);
    void reset();
    HttpResponse answer(const HttpRequest &request) const;

private:
    enum class Shape {
        Flat,
        Resource,
        Wrapped,
        Plain,
    };
    enum class NextStyle {
        Absolute,
        QueryOnly,
        PathOnly,
        None,
        ForeignHost,
        ForeignPath,
        Unparsable,
        Repeat,
    };

    Json pageValue(int page, int lastPage) const;
    Json nextLink(const HttpRequest &request, int page, int lastPage) const;
    Json rowsFor(int page) const;

    Shape m_shape = Shape::Flat;
    NextStyle m_next = NextStyle::Absolute;
    int m_total = 25;
    int m_perPage = 10;
    int m_lastPageOverride = 0;
    bool m_stuck = false;
    bool m_numbersAsText = false;
    bool m_duplicateRows = false;
    QString m_dataType = QStringLiteral("list");
    int m_badPage = 1;
};

} // namespace korvi::devserver
