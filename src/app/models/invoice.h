#pragma once
// The portal's invoice record and its product lines, with the portal's own field names.

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pharnel {

enum class InvoiceType { PURCHASE, SOLD };

// "purchase" or "sold".
std::string to_string(InvoiceType type);

// `tthai` and `ttxly` arrive as text or as a whole number and keep their kind.
using StatusCode = std::variant<std::string, long long>;
using JsonObjects = std::vector<nlohmann::ordered_json>;

struct InvoiceLineItem {
  std::optional<std::string> id;
  std::optional<std::string> ten;
  std::optional<std::string> dvtinh;
  std::optional<double> sluong;
  std::optional<double> dgia;
  std::optional<double> tlckhau;
  std::optional<double> stckhau;
  std::optional<double> tsuat;
  std::optional<std::string> ltsuat;
  std::optional<long long> tchat;
  std::optional<double> thtien;
  std::optional<JsonObjects> ttkhac;
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();  // undeclared members

  // Reads one JSON object; fails whole with ValueError naming every failing member.
  static InvoiceLineItem from_json(const nlohmann::ordered_json& json);
  // The line as JSON that reads back into the same line (see Invoice::to_json).
  nlohmann::ordered_json to_json() const;
  bool operator==(const InvoiceLineItem&) const = default;
};

struct Invoice {
  std::optional<std::string> id;
  std::optional<std::string> nbmst;
  std::optional<std::string> nbten;
  std::optional<std::string> nbdchi;
  std::optional<std::string> nmmst;
  std::optional<std::string> nmten;
  std::optional<std::string> nmdchi;
  std::optional<std::string> khmshdon;
  std::optional<std::string> khhdon;
  std::optional<std::string> shdon;
  std::optional<std::string> mhdon;
  std::optional<std::string> tdlap;
  std::optional<std::string> thdon;
  std::optional<std::string> tlhdon;
  std::optional<double> tgtcthue;
  std::optional<double> tgtthue;
  std::optional<double> tgtttbso;
  std::optional<std::string> tgtttbchu;
  std::optional<std::string> htttoan;
  std::optional<std::string> thtttoan;
  std::optional<std::string> dvtte;
  std::optional<StatusCode> tthai;
  std::optional<StatusCode> ttxly;
  std::optional<JsonObjects> thttltsuat;
  std::optional<std::string> pban;
  std::optional<std::string> hsgcma;
  std::optional<std::string> hsgoc;
  std::optional<std::string> mtdtchieu;
  std::optional<double> tgia;
  std::optional<double> ttcktmai;
  std::optional<double> tgtphi;
  std::optional<std::string> nky;
  std::optional<std::string> ncma;
  std::optional<std::string> ngcnhat;
  std::optional<std::string> gchu;
  std::optional<std::string> nbwebsite;
  std::optional<std::string> nmtnmua;
  std::optional<std::string> shdgoc;
  std::optional<std::string> khhdgoc;
  std::optional<std::string> khmshdgoc;
  std::optional<std::string> lhdgoc;
  std::optional<JsonObjects> ttttkhac;
  std::optional<std::vector<InvoiceLineItem>> hdhhdvu;
  bool is_mtt = false;
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();  // undeclared members

  // Reads one JSON object; fails whole with ValueError naming every failing member.
  static Invoice from_json(const nlohmann::ordered_json& json);
  // The portal's record as JSON: every present field under its own name, then the undeclared
  // members in their order. Reading it back gives the same portal fields; the source
  // (is_mtt) is left out.
  nlohmann::ordered_json to_json() const;
  // The text of to_json().dump(), written without building the JSON first.
  std::string to_json_text() const;
  // A hash of the same portal fields, without building the JSON: records with equal fields
  // hash equally. It may differ between builds of the program, so a stored hash is only a
  // hint that a record may have changed, never proof.
  std::uint64_t content_hash() const;
  // Every member alike, the undeclared ones included.
  bool operator==(const Invoice&) const = default;

  std::string ttxly_label() const;
  std::string tthai_label() const;
  std::optional<std::string> payment_method_label() const;
  std::optional<std::string> buyer_name_label() const;
};

// Brings a stored detail up to date with the record that a search just returned for the same
// invoice: every member that search answers carry and `listed` has (the status fields among
// them may have changed since), its undeclared members, and its source. The lines and what
// `listed` lacks stay as `stored` has them. The members are those the
// reading rules mark as carried by search answers, so a member added there is taken too.
void take_list_members(Invoice& stored, const Invoice& listed);

// Records are shared by identity between the table and the actions, and never written once
// shared: a worker may read one while the window shows it. What the program learns about a
// row is kept beside it (RowNotes).
using InvoicePtr = std::shared_ptr<const Invoice>;
using InvoiceList = std::vector<InvoicePtr>;
// Records just read and not yet shared: their reader may still complete them.
using NewInvoiceList = std::vector<std::shared_ptr<Invoice>>;

// The label of a status code: absent gives "", a whole number (or text holding one) its
// label or its digits, any other text itself.
std::string _code_label(const std::optional<StatusCode>& raw, const std::map<long long, std::string>& labels);

}  // namespace pharnel
