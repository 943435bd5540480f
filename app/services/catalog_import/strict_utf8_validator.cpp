/*
 * Works as a small state machine: a lead byte sets how many continuation bytes are owed and the
 * range the next one must fall in, and each continuation byte is checked against that range. This
 * state lives in members, so feed() resumes mid-sequence, and an ending that is cut off shows up
 * only in finish().
 */
#include "strict_utf8_validator.h"

#include <cstdint>
#include <cstring>

namespace korvi::services {

bool StrictUtf8Validator::feed(const char *data, qsizetype size)
{
    if (m_failed)
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    qsizetype i = 0;
    while (i < size) {
        if (m_pending == 0) {
            // Runs of ASCII, eight bytes at a time.
            while (i + 8 <= size) {
                // Copied out because the chunk may start at an address not aligned for a 64-bit
                // load.
                std::uint64_t word;
                std::memcpy(&word, bytes + i, sizeof word);
                if (word & 0x8080808080808080ULL)
                    break;
                i += 8;
            }
            if (i >= size)
                break;
            const unsigned char b = bytes[i++];
            if (b < 0x80)
                continue;
            // Some leads narrow the second byte: E0 80 80 would be overlong, so E0 needs A0 or
            // more; ED A0 80 would be the surrogate U+D800, so ED stops at 9F.
            m_lower = 0x80;
            m_upper = 0xBF;
            if (b >= 0xC2 && b <= 0xDF) {
                m_pending = 1;
            } else if (b == 0xE0) {
                m_pending = 2;
                m_lower = 0xA0;
            } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
                m_pending = 2;
            } else if (b == 0xED) {
                m_pending = 2;
                m_upper = 0x9F;
            } else if (b == 0xF0) {
                m_pending = 3;
                m_lower = 0x90;
            } else if (b >= 0xF1 && b <= 0xF3) {
                m_pending = 3;
            } else if (b == 0xF4) {
                m_pending = 3;
                m_upper = 0x8F;
            } else {
                m_failed = true;
                return false;
            }
        } else {
            const unsigned char b = bytes[i++];
            if (b < m_lower || b > m_upper) {
                m_failed = true;
                return false;
            }
            // Only the second byte can have a narrowed range.
            m_lower = 0x80;
            m_upper = 0xBF;
            --m_pending;
        }
    }
    return true;
}

} // namespace korvi::services
