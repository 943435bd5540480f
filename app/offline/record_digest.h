#pragma once

#include <QByteArray>

namespace korvi::offline {

// A 128-bit digest of a record's text (XXH3), 16 bytes. The local copy keeps
// it beside an item written from a refresh's text, so that the next refresh
// knows the same text again without decoding it. It only has to tell
// accidental changes apart (the server is the source of the copy either
// way), and it has to cost far less than reading the text.
QByteArray recordDigest(const QByteArray &text);

} // namespace korvi::offline
