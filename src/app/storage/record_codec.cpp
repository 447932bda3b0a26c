/*
 * Turns a record's JSON into a format byte followed by a zlib stream, and back. Both directions
 * are primed with the same dictionary, so a short record can refer to text it does not carry
 * itself. Packing reuses a deflate state kept by the thread, while unpacking sets up its own for
 * each call and stops at a size limit.
 */
#include "app/storage/record_codec.h"

#include <zlib.h>

#include <new>

#include "app/storage/store_file.h"
#include "config.h"

namespace pharnel {
namespace {

// The dictionary: the portal's member names and its usual values.
const char _FORMAT_DICTIONARY_1 = 'd';
// These bytes must not change while records packed with them exist: the stream carries a checksum
// of its dictionary, and inflateSetDictionary refuses another. A new dictionary needs its own
// format byte.
const std::string _DICTIONARY_1 =
    R"({"ttruong":"","kdlieu":"numeric","dlieu":""},{"tsuat":"10%","thtien":,"tthue":}],)"
    R"("id":"","nbmst":"","nbten":"CÔNG TY TNHH ","nbdchi":", Phường , Quận , Thành phố Hồ Chí Minh",)"
    R"("nmmst":"","nmten":"CÔNG TY CỔ PHẦN ","nmdchi":", Hà Nội","khmshdon":"1","khhdon":"C26T","shdon":,)"
    R"("mhdon":"00","tdlap":"2026-01-01T00:00:00Z","thdon":"Hóa đơn giá trị gia tăng","tlhdon":"Hóa đơn GTGT",)"
    R"("tgtcthue":,"tgtthue":,"tgtttbso":,"tgtttbchu":" đồng chẵn.","htttoan":,"thtttoan":"TM/CK","dvtte":"VND",)"
    R"("tthai":1,"ttxly":5,"thttltsuat":[{"tsuat":"10%","thtien":,"tthue":}],"pban":"2.1.0","hsgcma":"",)"
    R"("hsgoc":null,"mtdtchieu":"","tgia":1.0,"ttcktmai":0,"tgtphi":null,"nky":"T00:00:00.000Z",)"
    R"("ncma":"T00:00:00.000Z","ngcnhat":"https://","gchu":null,"nbwebsite":null,"nmtnmua":null,)"
    R"("shdgoc":null,"khhdgoc":null,"khmshdgoc":null,"lhdgoc":null,"ttttkhac":[{"ttruong":"TotalAmountOC",)"
    R"("kdlieu":"numeric","dlieu":""}],"hdhhdvu":null)";

// One deflate state per thread, reset for each record: setting one up costs more than
// compressing a record.
class _Packer {
 public:
  _Packer() {
    if (deflateInit(&_stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
  }
  ~_Packer() { deflateEnd(&_stream); }
  // zlib's inner state points back at its z_stream, so a copy would not work and would be ended
  // twice.
  _Packer(const _Packer&) = delete;
  _Packer& operator=(const _Packer&) = delete;

  QByteArray pack(const std::string& json) {
    // A dictionary can be given only at the start of a stream, so the reset comes first. It also
    // clears total_out and whatever a failed record left behind.
    deflateReset(&_stream);
    deflateSetDictionary(&_stream, reinterpret_cast<const Bytef*>(_DICTIONARY_1.data()),
                         static_cast<uInt>(_DICTIONARY_1.size()));
    // Asked for after the dictionary is set, so that the bound counts the dictionary's checksum in
    // the header. With that much room a single deflate call can finish the stream.
    QByteArray packed(static_cast<qsizetype>(1 + deflateBound(&_stream, static_cast<uLong>(json.size()))),
                      Qt::Uninitialized);
    packed[0] = _FORMAT_DICTIONARY_1;
    _stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(json.data()));
    _stream.avail_in = static_cast<uInt>(json.size());
    _stream.next_out = reinterpret_cast<Bytef*>(packed.data() + 1);
    _stream.avail_out = static_cast<uInt>(packed.size() - 1);
    if (deflate(&_stream, Z_FINISH) != Z_STREAM_END) throw StoreFailure("cannot compress a record", false);
    packed.resize(1 + static_cast<qsizetype>(_stream.total_out));
    return packed;
  }

 private:
  z_stream _stream{};
};

}  // namespace

// Sets no limit on size itself: unpack_record refuses text above INVOICE_STORE_MAX_DETAIL_BYTES,
// so callers must turn such records away first, as ResultMemory does.
QByteArray pack_record(const std::string& json) {
  thread_local _Packer packer;
  return packer.pack(json);
}

std::optional<std::string> unpack_record(const QByteArray& stored) {
  if (stored.isEmpty() || stored[0] != _FORMAT_DICTIONARY_1) return std::nullopt;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string json;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.constData() + 1));
  stream.avail_in = static_cast<uInt>(stored.size() - 1);
  int status = Z_OK;
  char chunk[16384];
  // Each lap yields up to 16,384 bytes: a record of 40,000 takes one lap to ask for the
  // dictionary, then laps of 16,384, 16,384 and 7,232.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_NEED_DICT) {
      status = inflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(_DICTIONARY_1.data()),
                                    static_cast<uInt>(_DICTIONARY_1.size()));
      continue;
    }
    json.append(chunk, sizeof chunk - stream.avail_out);
    // Tested after each chunk, so a small value that expands enormously is stopped at most one
    // chunk past the limit.
    if (static_cast<long long>(json.size()) > INVOICE_STORE_MAX_DETAIL_BYTES) status = Z_DATA_ERROR;
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_DATA_ERROR;  // cut short
  }
  // Failures in the loop set `status` instead of returning, so that the inflate state is freed
  // here.
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return json;
}

}  // namespace pharnel
