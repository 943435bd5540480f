#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace korvi::services {

// The size of an answer's body as UTF-8 text, counted piece by piece as it
// arrives so the body itself is never held: valid UTF-8 counts byte for
// byte, and what is not (a stray byte, a broken sequence) counts as the
// replacement character it would be read as. A sequence split between two
// pieces counts as if the body had come whole.
class ApiAnswerCounter final
{
public:
    void add(QByteArrayView piece);
    // The count once the body has ended; an unfinished sequence at its end
    // counts as read.
    qint64 finish();
    qint64 rawBytes() const { return m_raw; }

private:
    void count(QByteArrayView bytes);

    qint64 m_counted = 0;
    qint64 m_raw = 0;
    // The start of a sequence that the next piece may complete.
    QByteArray m_carry;
};

} // namespace korvi::services
