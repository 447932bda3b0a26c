#pragma once
// The search shown: its rows, the notes the program keeps beside them, the choice they were
// searched with, the invoices gone since the last search of its days, and a generation that
// every late outcome is checked against.

#include <cstddef>
#include <optional>
#include <vector>

#include "app/models/invoice.h"
#include "app/models/row_notes.h"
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

// Lives on the window's thread; workers get the rows (shared, never written) and copies of
// the notes, and their outcomes come back here only while their generation is current.
class SearchResult {
 public:
  // Counts the results shown (and the forgetting of one): an outcome begun under another
  // generation belongs to rows no longer shown and is dropped.
  int generation() const { return _generation; }
  bool current(int generation) const { return generation == _generation; }

  // New rows, searched with `choice`, with their first notes (none: no notes).
  void replace(const SearchChoice& choice, InvoiceList rows = {}, RowNotesList notes = {});
  // Another company: nothing of the last one stays.
  void forget();

  const std::optional<SearchChoice>& choice() const { return _choice; }
  // The rows in the order the search returned them; a row's place is its position here.
  const InvoiceList& rows() const { return _rows; }
  // One per row, in the same order.
  const RowNotesList& notes() const { return _notes; }
  const std::vector<VanishedInvoice>& vanished() const { return _vanished; }

  // The rows at `places`, and what each shows of the taxpayer check.
  InvoiceList rows_at(const std::vector<std::size_t>& places) const;
  std::vector<CheckNote> checks_at(const std::vector<std::size_t>& places) const;

  // The comparison's outcome: one mark per row, and the invoices gone.
  void set_changes(std::vector<InvoiceChange> marks, std::vector<VanishedInvoice> vanished);
  // A check's outcome for the rows at `places`, one note each.
  void set_checks(const std::vector<std::size_t>& places, std::vector<CheckNote> checks);

 private:
  int _generation = 0;
  std::optional<SearchChoice> _choice;
  InvoiceList _rows;
  RowNotesList _notes;
  std::vector<VanishedInvoice> _vanished;
};

}  // namespace pharnel
