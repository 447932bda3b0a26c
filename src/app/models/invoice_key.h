#pragma once
// Which invoice a record names at the portal: its source and the four fields that the detail
// request sends. The store, the remembered results, the search's repeat check and the change
// marks all name an invoice by this one key.

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

namespace pharnel {

struct Invoice;

struct InvoiceKey {
  bool is_mtt = false;
  std::string nbmst;
  std::string khmshdon;
  std::string khhdon;
  std::string shdon;

  // A field that the record lacks is sent empty, so it is kept empty.
  static InvoiceKey of(const Invoice& invoice);
  // True when all four fields are empty: such a key names no invoice, and records with it
  // are never taken for one another.
  bool names_nothing() const;

  auto operator<=>(const InvoiceKey&) const = default;
  bool operator==(const InvoiceKey&) const = default;
};

}  // namespace pharnel

template <>
struct std::hash<pharnel::InvoiceKey> {
  std::size_t operator()(const pharnel::InvoiceKey& key) const noexcept;
};
