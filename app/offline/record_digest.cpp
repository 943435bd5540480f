#include "app/offline/record_digest.h"

// Inlined, and compiled optimised in every build: a refresh digests every
// record of the answer.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace korvi::offline {

QByteArray recordDigest(const QByteArray &text)
{
    const XXH128_hash_t hash = XXH3_128bits(text.constData(), size_t(text.size()));
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), qsizetype(sizeof(canonical.digest)));
}

} // namespace korvi::offline
