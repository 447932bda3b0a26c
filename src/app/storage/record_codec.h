#pragma once
// How a remembered list record is kept: one format byte, then a zlib stream made with a
// dictionary of what every list record holds. Records are a kilobyte or two each, too short
// for deflate to learn much from one alone; the byte lets a later dictionary come beside
// this one.

#include <QByteArray>
#include <optional>
#include <string>

namespace pharnel {

// The record's JSON text packed; throws StoreFailure when zlib refuses.
QByteArray pack_record(const std::string& json);

// The JSON text of a packed record, or nothing when it does not unpack within the store's
// size limit (a damaged, cut or foreign value).
std::optional<std::string> unpack_record(const QByteArray& stored);

}  // namespace pharnel
