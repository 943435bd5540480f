#include "app/services/transport/api_answer_counter.h"

#include <QString>

namespace korvi::services {

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 sequence that is not
// complete yet but may still be (0 when the piece ends on a boundary, or on
// something no later byte could make valid).
qsizetype openTail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    // A sequence is at most four bytes: its lead byte lies among the last three.
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        int length = 0;
        if ((byte & 0xE0) == 0xC0)
            length = 2;
        else if ((byte & 0xF0) == 0xE0)
            length = 3;
        else if ((byte & 0xF8) == 0xF0)
            length = 4;
        return length > back ? back : 0;
    }
    return 0;
}

// The length in UTF-8 of the text that `bytes` reads as.
qint64 utf8LengthOf(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    qint64 length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80) {
            length += 1;
        } else if (unit < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            length += 4;
            ++i;
        } else {
            length += 3;
        }
    }
    return length;
}

} // namespace

void ApiAnswerCounter::add(QByteArrayView piece)
{
    if (piece.isEmpty())
        return;
    m_raw += piece.size();
    if (!m_carry.isEmpty()) {
        // Rare: only where a multi-byte character straddles two pieces.
        QByteArray joined = m_carry + piece.toByteArray();
        m_carry.clear();
        count(joined);
        return;
    }
    count(piece);
}

void ApiAnswerCounter::count(QByteArrayView bytes)
{
    const qsizetype tail = openTail(bytes);
    const QByteArrayView whole = bytes.first(bytes.size() - tail);
    // Text that is plain ASCII reads as itself; most answers are.
    bool ascii = true;
    for (const char c : whole) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    m_counted += ascii ? whole.size() : utf8LengthOf(whole);
    m_carry = bytes.last(tail).toByteArray();
}

qint64 ApiAnswerCounter::finish()
{
    if (!m_carry.isEmpty()) {
        m_counted += utf8LengthOf(m_carry);
        m_carry.clear();
    }
    return m_counted;
}

} // namespace korvi::services
