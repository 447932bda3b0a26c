// Records written back as the portal's JSON, and hashed by the same fields, so that a list
// record can be remembered without keeping the text of the page it came in.

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>

#include "app/models/invoice.h"

namespace pharnel {
namespace {

using Json = nlohmann::ordered_json;

// Every portal field of a record with its name, in the order the portal sends them.
template <typename Visit>
void _each_field(const Invoice& r, Visit&& visit) {
  visit("id", r.id), visit("nbmst", r.nbmst), visit("nbten", r.nbten), visit("nbdchi", r.nbdchi);
  visit("nmmst", r.nmmst), visit("nmten", r.nmten), visit("nmdchi", r.nmdchi);
  visit("khmshdon", r.khmshdon), visit("khhdon", r.khhdon), visit("shdon", r.shdon), visit("mhdon", r.mhdon);
  visit("tdlap", r.tdlap), visit("thdon", r.thdon), visit("tlhdon", r.tlhdon);
  visit("tgtcthue", r.tgtcthue), visit("tgtthue", r.tgtthue), visit("tgtttbso", r.tgtttbso);
  visit("tgtttbchu", r.tgtttbchu), visit("htttoan", r.htttoan), visit("thtttoan", r.thtttoan);
  visit("dvtte", r.dvtte), visit("tthai", r.tthai), visit("ttxly", r.ttxly),
      visit("thttltsuat", r.thttltsuat);
  visit("pban", r.pban), visit("hsgcma", r.hsgcma), visit("hsgoc", r.hsgoc), visit("mtdtchieu", r.mtdtchieu);
  visit("tgia", r.tgia), visit("ttcktmai", r.ttcktmai), visit("tgtphi", r.tgtphi), visit("nky", r.nky);
  visit("ncma", r.ncma), visit("ngcnhat", r.ngcnhat), visit("gchu", r.gchu), visit("nbwebsite", r.nbwebsite);
  visit("nmtnmua", r.nmtnmua), visit("shdgoc", r.shdgoc), visit("khhdgoc", r.khhdgoc);
  visit("khmshdgoc", r.khmshdgoc), visit("lhdgoc", r.lhdgoc), visit("ttttkhac", r.ttttkhac);
  visit("hdhhdvu", r.hdhhdvu);
}

template <typename Visit>
void _each_field(const InvoiceLineItem& r, Visit&& visit) {
  visit("id", r.id), visit("ten", r.ten), visit("dvtinh", r.dvtinh), visit("sluong", r.sluong);
  visit("dgia", r.dgia), visit("tlckhau", r.tlckhau), visit("stckhau", r.stckhau), visit("tsuat", r.tsuat);
  visit("ltsuat", r.ltsuat), visit("tchat", r.tchat), visit("thtien", r.thtien), visit("ttkhac", r.ttkhac);
}

Json _value(const std::string& text) {
  return text;
}
Json _value(double number) {
  return number;
}
Json _value(long long number) {
  return number;
}
Json _value(const StatusCode& code) {
  return std::visit([](const auto& value) { return Json(value); }, code);
}
Json _value(const JsonObjects& objects) {
  return Json(objects);
}
Json _value(const std::vector<InvoiceLineItem>& lines) {
  Json array = Json::array();
  for (const auto& line : lines) array.push_back(line.to_json());
  return array;
}

template <typename Record>
Json _write(const Record& record) {
  Json json = Json::object();
  _each_field(record, [&](const char* name, const auto& field) {
    if (field) json.emplace(name, _value(*field));
  });
  for (const auto& [name, value] : record.extra.items()) json[name] = value;
  return json;
}

// Writes a record as its to_json().dump() reads, straight from the fields: building the JSON
// object first costs as much as writing it, and a search remembers every record it returns.
// Each value goes through the library's own serializer, so escaping, numbers and the refusal
// of invalid UTF-8 stay exactly the library's.
class _TextWriter {
 public:
  explicit _TextWriter(std::string& out)
      : _out(out), _serializer(nlohmann::detail::output_adapter<char, std::string>(out), ' ') {}

  template <typename Record>
  void record(const Record& r) {
    _out += '{';
    bool first = true;
    _each_field(r, [&](const char* name, const auto& field) {
      if (!field) return;
      if (!first) _out += ',';
      first = false;
      _out += '"';
      _out += name;  // the portal's names need no escaping
      _out += "\":";
      value(*field);
    });
    for (const auto& [name, member] : r.extra.items()) {
      if (!first) _out += ',';
      first = false;
      _dump(Json(name));
      _out += ':';
      _dump(member);
    }
    _out += '}';
  }

 private:
  void value(const std::string& text) { _dump(Json(text)); }
  void value(double number) { _dump(Json(number)); }
  void value(long long number) { _dump(Json(number)); }
  void value(const StatusCode& code) { _dump(_value(code)); }
  void value(const JsonObjects& objects) {
    _list(objects, [&](const Json& object) { _dump(object); });
  }
  void value(const std::vector<InvoiceLineItem>& lines) {
    _list(lines, [&](const InvoiceLineItem& line) { record(line); });
  }
  template <typename Item, typename Write>
  void _list(const std::vector<Item>& items, Write write) {
    _out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) _out += ',';
      write(items[i]);
    }
    _out += ']';
  }
  void _dump(const Json& json) { _serializer.dump(json, false, false, 0); }

  std::string& _out;
  nlohmann::detail::serializer<Json> _serializer;
};

// Whether an undeclared member bears the name of a present field, in the record or one of its
// lines: to_json() then writes it in the field's place, which only the JSON object does.
template <typename Record>
bool _overridden(const Record& r) {
  bool overridden = false;
  if (r.extra.empty()) return false;
  _each_field(r, [&](const char* name, const auto& field) {
    overridden = overridden || (field && r.extra.contains(name));
  });
  return overridden;
}

bool _any_overridden(const Invoice& r) {
  if (_overridden(r)) return true;
  return r.hdhhdvu && std::any_of(r.hdhhdvu->begin(), r.hdhhdvu->end(),
                                  [](const auto& line) { return _overridden(line); });
}

// FNV-1a over the bytes of each field, with the field's position mixed in so that a value
// moving from one field to the next still changes the hash.
class _Hasher {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* byte = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) _hash = (_hash ^ byte[i]) * 0x100000001b3ULL;
  }
  void number(std::uint64_t value) { bytes(&value, sizeof value); }
  // Texts are most of a record: hashed a word at a time by the library, then mixed in.
  void field(const std::string& text) { number(text.size()), number(std::hash<std::string_view>{}(text)); }
  void field(double value) { number(std::bit_cast<std::uint64_t>(value)); }
  void field(long long value) { number(static_cast<std::uint64_t>(value)); }
  void field(const StatusCode& code) {
    number(code.index());
    std::visit([this](const auto& value) { field(value); }, code);
  }
  void field(const Json& json) { number(std::hash<Json>{}(json)); }
  void field(const JsonObjects& objects) {
    number(objects.size());
    for (const auto& object : objects) field(object);
  }
  void field(const std::vector<InvoiceLineItem>& lines) {
    number(lines.size());
    for (const auto& line : lines) record(line);
  }
  template <typename Record>
  void record(const Record& r) {
    std::uint64_t position = 0;
    _each_field(r, [&](const char*, const auto& value) {
      number(value ? ++position : (++position | (1ULL << 63)));
      if (value) field(*value);
    });
    field(r.extra);
  }
  std::uint64_t value() const { return _hash; }

 private:
  std::uint64_t _hash = 0xcbf29ce484222325ULL;
};

}  // namespace

Json Invoice::to_json() const {
  return _write(*this);
}

Json InvoiceLineItem::to_json() const {
  return _write(*this);
}

std::string Invoice::to_json_text() const {
  if (_any_overridden(*this)) return to_json().dump();
  std::string text;
  text.reserve(2048);
  _TextWriter(text).record(*this);
  return text;
}

std::uint64_t Invoice::content_hash() const {
  _Hasher hasher;
  hasher.record(*this);
  return hasher.value();
}

}  // namespace pharnel
