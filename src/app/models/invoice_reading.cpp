// Reading invoices and their lines from the portal's JSON. Each member name leads through a
// static table straight to the rule of its field, so a record costs one look-up per member.

#include <unordered_map>

#include "app/models/invoice.h"
#include "app/models/record_reading.h"

namespace pharnel {
namespace {

template <typename Record>
using _Setter = void (*)(Record&, const Json&, const ReadSite&, ReadProblems&);

template <typename Record>
using _SetterTable = std::unordered_map<std::string_view, _Setter<Record>>;

template <typename MemberPointer>
struct _Owner;
template <typename Record, typename Field>
struct _Owner<Field Record::*> {
  using type = Record;
};

// Applies `Rule` to the field `Member`; one instance per table entry.
template <auto Member, auto Rule>
void _apply(typename _Owner<decltype(Member)>::type& record, const Json& value, const ReadSite& site,
            ReadProblems& problems) {
  Rule(record.*Member, value, site, problems);
}

// Client-side flags with a default of false: a boolean or nothing.
void _read_bool(bool& field, const Json& value, const ReadSite& site, ReadProblems& problems) {
  if (value.is_boolean()) {
    field = value.get<bool>();
  } else {
    problems.add(site, expected("true or false", value));
  }
}

void _read_lines(std::optional<std::vector<InvoiceLineItem>>& field, const Json& value, const ReadSite& site,
                 ReadProblems& problems) {
  if (value.is_null()) return;
  if (!value.is_array()) {
    problems.add(site, expected("a list of objects", value));
    return;
  }
  std::vector<InvoiceLineItem> lines(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    read_members(lines[i], value[i], ReadSite{&site, {}, static_cast<long long>(i)}, problems);
  }
  field = std::move(lines);
}

const _SetterTable<Invoice>& _invoice_setters() {
  static const _SetterTable<Invoice> table = {
      {"id", _apply<&Invoice::id, read_lenient_text>},
      {"nbmst", _apply<&Invoice::nbmst, read_lenient_text>},
      {"nbten", _apply<&Invoice::nbten, read_lenient_text>},
      {"nbdchi", _apply<&Invoice::nbdchi, read_lenient_text>},
      {"nmmst", _apply<&Invoice::nmmst, read_lenient_text>},
      {"nmten", _apply<&Invoice::nmten, read_lenient_text>},
      {"nmdchi", _apply<&Invoice::nmdchi, read_lenient_text>},
      {"khmshdon", _apply<&Invoice::khmshdon, read_lenient_text>},
      {"khhdon", _apply<&Invoice::khhdon, read_lenient_text>},
      {"shdon", _apply<&Invoice::shdon, read_lenient_text>},
      {"mhdon", _apply<&Invoice::mhdon, read_lenient_text>},
      {"tdlap", _apply<&Invoice::tdlap, read_text>},
      {"thdon", _apply<&Invoice::thdon, read_lenient_text>},
      {"tlhdon", _apply<&Invoice::tlhdon, read_lenient_text>},
      {"tgtcthue", _apply<&Invoice::tgtcthue, read_number>},
      {"tgtthue", _apply<&Invoice::tgtthue, read_number>},
      {"tgtttbso", _apply<&Invoice::tgtttbso, read_number>},
      {"tgtttbchu", _apply<&Invoice::tgtttbchu, read_lenient_text>},
      {"htttoan", _apply<&Invoice::htttoan, read_lenient_text>},
      {"thtttoan", _apply<&Invoice::thtttoan, read_lenient_text>},
      {"dvtte", _apply<&Invoice::dvtte, read_lenient_text>},
      {"tthai", _apply<&Invoice::tthai, read_status_code>},
      {"ttxly", _apply<&Invoice::ttxly, read_status_code>},
      {"thttltsuat", _apply<&Invoice::thttltsuat, read_objects>},
      {"pban", _apply<&Invoice::pban, read_lenient_text>},
      {"hsgcma", _apply<&Invoice::hsgcma, read_lenient_text>},
      {"hsgoc", _apply<&Invoice::hsgoc, read_lenient_text>},
      {"mtdtchieu", _apply<&Invoice::mtdtchieu, read_lenient_text>},
      {"tgia", _apply<&Invoice::tgia, read_number>},
      {"ttcktmai", _apply<&Invoice::ttcktmai, read_number>},
      {"tgtphi", _apply<&Invoice::tgtphi, read_number>},
      {"nky", _apply<&Invoice::nky, read_text>},
      {"ncma", _apply<&Invoice::ncma, read_text>},
      {"ngcnhat", _apply<&Invoice::ngcnhat, read_text>},
      {"gchu", _apply<&Invoice::gchu, read_text>},
      {"nbwebsite", _apply<&Invoice::nbwebsite, read_text>},
      {"nmtnmua", _apply<&Invoice::nmtnmua, read_text>},
      {"shdgoc", _apply<&Invoice::shdgoc, read_text>},
      {"khhdgoc", _apply<&Invoice::khhdgoc, read_text>},
      {"khmshdgoc", _apply<&Invoice::khmshdgoc, read_text>},
      {"lhdgoc", _apply<&Invoice::lhdgoc, read_text>},
      {"ttttkhac", _apply<&Invoice::ttttkhac, read_objects>},
      {"hdhhdvu", _apply<&Invoice::hdhhdvu, _read_lines>},
      {"is_mtt", _apply<&Invoice::is_mtt, _read_bool>},
      {"mst_check_status", _apply<&Invoice::mst_check_status, read_text>},
      {"mst_check_risky", _apply<&Invoice::mst_check_risky, read_flag>},
      {"mst_check_failed", _apply<&Invoice::mst_check_failed, _read_bool>},
  };
  return table;
}

const _SetterTable<InvoiceLineItem>& _line_setters() {
  static const _SetterTable<InvoiceLineItem> table = {
      {"id", _apply<&InvoiceLineItem::id, read_text>},
      {"ten", _apply<&InvoiceLineItem::ten, read_text>},
      {"dvtinh", _apply<&InvoiceLineItem::dvtinh, read_text>},
      {"sluong", _apply<&InvoiceLineItem::sluong, read_number>},
      {"dgia", _apply<&InvoiceLineItem::dgia, read_number>},
      {"tlckhau", _apply<&InvoiceLineItem::tlckhau, read_number>},
      {"stckhau", _apply<&InvoiceLineItem::stckhau, read_number>},
      {"tsuat", _apply<&InvoiceLineItem::tsuat, read_number>},
      {"ltsuat", _apply<&InvoiceLineItem::ltsuat, read_text>},
      {"tchat", _apply<&InvoiceLineItem::tchat, read_integer>},
      {"thtien", _apply<&InvoiceLineItem::thtien, read_number>},
      {"ttkhac", _apply<&InvoiceLineItem::ttkhac, read_objects>},
  };
  return table;
}

template <typename Record>
void _read_with(const _SetterTable<Record>& setters, Record& record, const Json& json, const ReadSite& parent,
                ReadProblems& problems) {
  if (!json.is_object()) {
    problems.add(parent, expected("an object", json));
    return;
  }
  for (const auto& [name, value] : json.template get_ref<const Json::object_t&>()) {
    const auto setter = setters.find(name);
    if (setter == setters.end()) {
      record.extra.template get_ref<Json::object_t&>().emplace_back(name, value);  // names are unique already
    } else {
      setter->second(record, value, ReadSite{&parent, name}, problems);
    }
  }
}

}  // namespace

void read_members(Invoice& record, const Json& json, const ReadSite& parent, ReadProblems& problems) {
  _read_with(_invoice_setters(), record, json, parent, problems);
}

void read_members(InvoiceLineItem& record, const Json& json, const ReadSite& parent, ReadProblems& problems) {
  _read_with(_line_setters(), record, json, parent, problems);
}

Invoice Invoice::from_json(const nlohmann::ordered_json& json) {
  Invoice record;
  ReadProblems problems;
  read_members(record, json, ReadSite{}, problems);
  problems.raise_if_any("Invoice");
  return record;
}

InvoiceLineItem InvoiceLineItem::from_json(const nlohmann::ordered_json& json) {
  InvoiceLineItem record;
  ReadProblems problems;
  read_members(record, json, ReadSite{}, problems);
  problems.raise_if_any("InvoiceLineItem");
  return record;
}

}  // namespace pharnel
