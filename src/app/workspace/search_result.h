#pragma once
// The search shown: the choice its rows were searched with, the invoices gone since the
// last search of its days, and a generation that every late outcome is checked against.

#include <optional>
#include <vector>

#include "app/models/invoice.h"
#include "app/services/change_service.h"
#include "app/utils/dates.h"

namespace pharnel {

// The type and dates a search was made with. The rows shown keep the choice of their search:
// the exports, their suggested names, the invoice view, the PDFs and the check use it,
// whatever the widgets say now.
struct SearchChoice {
  InvoiceType invoice_type = InvoiceType::PURCHASE;
  Date from_date;
  Date to_date;
  bool operator==(const SearchChoice&) const = default;
};

class SearchResult {
 public:
  // Counts the results shown (and the forgetting of one): an outcome begun under another
  // generation belongs to rows no longer shown and is dropped.
  int generation() const { return _generation; }
  bool current(int generation) const { return generation == _generation; }

  // New rows, searched with `choice`.
  void replace(const SearchChoice& choice) {
    ++_generation;
    _choice = choice;
    _vanished.clear();
  }
  // Another company: nothing of the last one stays.
  void forget() {
    ++_generation;
    _choice.reset();
    _vanished.clear();
  }

  const std::optional<SearchChoice>& choice() const { return _choice; }
  const std::vector<VanishedInvoice>& vanished() const { return _vanished; }
  void set_vanished(std::vector<VanishedInvoice> vanished) { _vanished = std::move(vanished); }

 private:
  int _generation = 0;
  std::optional<SearchChoice> _choice;
  std::vector<VanishedInvoice> _vanished;
};

}  // namespace pharnel
