// Reading invoices and their lines from the portal's JSON. Each member name leads through a
// static table straight to the rule of its field, so a record costs one look-up per member.
// The invoice table also says which members a search answer carries, so that bringing a
// stored detail up to date with a fresh search record follows the same one list.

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

// Copies a member of `from` into `into` when `from` has it.
using _Taker = void (*)(Invoice& into, const Invoice& from);

template <auto Member>
void _take_present(Invoice& into, const Invoice& from) {
  if (from.*Member) into.*Member = from.*Member;
}

struct _InvoiceMember {
  _Setter<Invoice> read;
  _Taker take_listed;  // null for what no search answer carries: the lines and the client's fields
};

// A member that search answers carry, and a detail answer too.
template <auto Member, auto Rule>
constexpr _InvoiceMember _listed() {
  return {_apply<Member, Rule>, _take_present<Member>};
}

// A member that only a detail answer (the lines) or the client (the check, the source) sets.
template <auto Member, auto Rule>
constexpr _InvoiceMember _not_listed() {
  return {_apply<Member, Rule>, nullptr};
}

// A member the program no longer keeps: read past, never kept among the undeclared ones.
constexpr _InvoiceMember _dropped() {
  return {[](Invoice&, const Json&, const ReadSite&, ReadProblems&) {}, nullptr};
}

const std::unordered_map<std::string_view, _InvoiceMember>& _invoice_members() {
  static const std::unordered_map<std::string_view, _InvoiceMember> table = {
      {"id", _listed<&Invoice::id, read_lenient_text>()},
      {"nbmst", _listed<&Invoice::nbmst, read_lenient_text>()},
      {"nbten", _listed<&Invoice::nbten, read_lenient_text>()},
      {"nbdchi", _listed<&Invoice::nbdchi, read_lenient_text>()},
      {"nmmst", _listed<&Invoice::nmmst, read_lenient_text>()},
      {"nmten", _listed<&Invoice::nmten, read_lenient_text>()},
      {"nmdchi", _listed<&Invoice::nmdchi, read_lenient_text>()},
      {"khmshdon", _listed<&Invoice::khmshdon, read_lenient_text>()},
      {"khhdon", _listed<&Invoice::khhdon, read_lenient_text>()},
      {"shdon", _listed<&Invoice::shdon, read_lenient_text>()},
      {"mhdon", _listed<&Invoice::mhdon, read_lenient_text>()},
      {"tdlap", _listed<&Invoice::tdlap, read_text>()},
      {"thdon", _listed<&Invoice::thdon, read_lenient_text>()},
      {"tlhdon", _listed<&Invoice::tlhdon, read_lenient_text>()},
      {"tgtcthue", _listed<&Invoice::tgtcthue, read_number>()},
      {"tgtthue", _listed<&Invoice::tgtthue, read_number>()},
      {"tgtttbso", _listed<&Invoice::tgtttbso, read_number>()},
      {"tgtttbchu", _listed<&Invoice::tgtttbchu, read_lenient_text>()},
      {"htttoan", _listed<&Invoice::htttoan, read_lenient_text>()},
      {"thtttoan", _listed<&Invoice::thtttoan, read_lenient_text>()},
      {"dvtte", _listed<&Invoice::dvtte, read_lenient_text>()},
      {"tthai", _listed<&Invoice::tthai, read_status_code>()},
      {"ttxly", _listed<&Invoice::ttxly, read_status_code>()},
      {"thttltsuat", _listed<&Invoice::thttltsuat, read_objects>()},
      {"pban", _listed<&Invoice::pban, read_lenient_text>()},
      {"hsgcma", _listed<&Invoice::hsgcma, read_lenient_text>()},
      {"hsgoc", _listed<&Invoice::hsgoc, read_lenient_text>()},
      {"mtdtchieu", _listed<&Invoice::mtdtchieu, read_lenient_text>()},
      {"tgia", _listed<&Invoice::tgia, read_number>()},
      {"ttcktmai", _listed<&Invoice::ttcktmai, read_number>()},
      {"tgtphi", _listed<&Invoice::tgtphi, read_number>()},
      {"nky", _listed<&Invoice::nky, read_text>()},
      {"ncma", _listed<&Invoice::ncma, read_text>()},
      {"ngcnhat", _listed<&Invoice::ngcnhat, read_text>()},
      {"gchu", _listed<&Invoice::gchu, read_text>()},
      {"nbwebsite", _listed<&Invoice::nbwebsite, read_text>()},
      {"nmtnmua", _listed<&Invoice::nmtnmua, read_text>()},
      {"shdgoc", _listed<&Invoice::shdgoc, read_text>()},
      {"khhdgoc", _listed<&Invoice::khhdgoc, read_text>()},
      {"khmshdgoc", _listed<&Invoice::khmshdgoc, read_text>()},
      {"lhdgoc", _listed<&Invoice::lhdgoc, read_text>()},
      {"ttttkhac", _listed<&Invoice::ttttkhac, read_objects>()},
      {"hdhhdvu", _not_listed<&Invoice::hdhhdvu, _read_lines>()},
      {"is_mtt", _not_listed<&Invoice::is_mtt, _read_bool>()},
      // Older versions kept the taxpayer check inside the record; it is the row's note now,
      // and a stored record read back starts unchecked.
      {"mst_check_status", _dropped()},
      {"mst_check_risky", _dropped()},
      {"mst_check_failed", _dropped()},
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
_Setter<Record> _setter(_Setter<Record> setter) {
  return setter;
}
_Setter<Invoice> _setter(const _InvoiceMember& member) {
  return member.read;
}

template <typename Record, typename Entry>
void _read_with(const std::unordered_map<std::string_view, Entry>& setters, Record& record, const Json& json,
                const ReadSite& parent, ReadProblems& problems) {
  if (!json.is_object()) {
    problems.add(parent, expected("an object", json));
    return;
  }
  for (const auto& [name, value] : json.template get_ref<const Json::object_t&>()) {
    const auto setter = setters.find(name);
    if (setter == setters.end()) {
      record.extra.template get_ref<Json::object_t&>().emplace_back(name, value);  // names are unique already
    } else {
      _setter(setter->second)(record, value, ReadSite{&parent, name}, problems);
    }
  }
}

}  // namespace

void read_members(Invoice& record, const Json& json, const ReadSite& parent, ReadProblems& problems) {
  _read_with(_invoice_members(), record, json, parent, problems);
}

void read_members(InvoiceLineItem& record, const Json& json, const ReadSite& parent, ReadProblems& problems) {
  _read_with(_line_setters(), record, json, parent, problems);
}

void take_list_members(Invoice& stored, const Invoice& listed) {
  for (const auto& [name, member] : _invoice_members()) {
    if (member.take_listed) member.take_listed(stored, listed);
  }
  for (const auto& [name, value] : listed.extra.items()) stored.extra[name] = value;
  stored.is_mtt = listed.is_mtt;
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
