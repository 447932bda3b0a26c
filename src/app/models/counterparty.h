#pragma once
// Which party of an invoice is the user and which the counterparty: for purchases the
// user is the buyer, for sold invoices the seller.

#include <optional>
#include <string>

#include "app/models/invoice.h"

namespace pharnel {

// The user's own tax code, read from the first invoice of the list as given: its buyer's
// code for purchases, its seller's for sold invoices. Absent for an empty list.
std::optional<std::string> _infer_own_mst(const InvoiceList& invoices, InvoiceType invoice_type);

// The other party's tax code: the seller's for purchases, the buyer's for sold invoices.
// An absent or empty code is no code; a code is kept exactly as sent, without trimming.
std::optional<std::string> _counterparty_mst(const Invoice& invoice, InvoiceType invoice_type);

}  // namespace pharnel
