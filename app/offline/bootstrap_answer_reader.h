#pragma once

#include "app/offline/cached_list_source.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace korvi::offline {

// A synchronisation's bootstrap answer as the request pipeline stored it in
// a file, read without ever holding it whole: a streamed parse that keeps at
// most one record, or one piece of a list, decoded at a time. A pharmacy's
// answer runs to hundreds of megabytes, and held whole beside its decoded
// copy it was the program's largest allocation.
//
// Two readings: check() walks the whole answer first and decides whether
// it may replace the local copy at all (nothing is written until it did),
// then lists() hands the lists to the database's writer piece by piece.
// Records are handed on as their text with the id read from it: the writer
// decodes, with Qt's own JSON reader (so they come out exactly as a
// whole-answer parse would give them), only those it does not already hold.
//
// Either reading may also run while the answer still arrives: given
// `arriving`, it reads what the file holds and waits for the rest.
class BootstrapAnswerReader final
{
public:
    // The small parts of a whole answer, decoded.
    struct Parts
    {
        QJsonObject lease;
        QJsonObject profile;
        QJsonObject dashboard;
        QJsonObject reports;
        // "held": the client operation ids the request named that the
        // server's copy already holds, read in the same snapshot as the
        // copy. Empty when the answer names none (or names them in any
        // other shape than one list of texts).
        QStringList held;
        // The parts stand in the answer's "data" object (else at its top).
        bool inData = true;
    };
    struct Check
    {
        // The answer is one JSON object.
        bool isObject = false;
        // Present when the answer is whole: "lease", "profile", "dashboard"
        // and "reports" objects, and "inventory" and "sales" lists of
        // records with a positive id, in "data" when that is an object,
        // else at the top, each named once.
        std::optional<Parts> parts;
    };

    // Records handed on together; one piece is all a reading holds.
    static constexpr int piece = 1000;

    // Of a file still being written: blocks until it holds more than
    // `size` bytes (true) or has ended with no more (false).
    using Arriving = std::function<bool(qint64 size)>;

    static Check check(const QString &path, const Arriving &arriving = {});
    // The lists of the answer check() found whole, where it found them.
    static CachedListSource lists(const QString &path, bool inData, Arriving arriving = {});
};

} // namespace korvi::offline
