#pragma once
// What the program learns about a row of a search, kept beside the portal's record and never
// inside it: the record is shared, read by workers while the window shows it, and never
// written after it was read.

#include <optional>
#include <string>
#include <vector>

#include "app/models/invoice_change.h"

namespace pharnel {

// The taxpayer check's outcome for a row's counterparty.
struct CheckNote {
  std::optional<std::string> status;  // the service's words, or the program's when not found
  std::optional<bool> risky;
  bool failed = false;
  // An outcome is shown: a status or a risk, and the lookup did not fail.
  bool shows_outcome() const { return !failed && (status || risky); }
  bool operator==(const CheckNote&) const = default;
};

struct RowNotes {
  CheckNote check;
  // What the comparison with the last search of the row's day found.
  InvoiceChange change;
  // A purchase paid in cash at or above the deduction threshold, to look at again.
  bool cash_review = false;
  bool operator==(const RowNotes&) const = default;
};

using RowNotesList = std::vector<RowNotes>;

}  // namespace pharnel
