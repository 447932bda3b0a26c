/*
 * Picks the seller's or the buyer's tax code by the invoice's direction, the two functions taking
 * opposite sides.
 */
#include "app/models/counterparty.h"

namespace pharnel {

std::optional<std::string> _infer_own_mst(const InvoiceList& invoices, InvoiceType invoice_type) {
  if (invoices.empty()) return std::nullopt;
  // Only the front record is read, so its pointer must not be null.
  const Invoice& first = *invoices.front();
  return invoice_type == InvoiceType::SOLD ? first.nbmst : first.nmmst;
}

std::optional<std::string> _counterparty_mst(const Invoice& invoice, InvoiceType invoice_type) {
  const auto& code = invoice_type == InvoiceType::PURCHASE ? invoice.nbmst : invoice.nmmst;
  if (!code || code->empty()) return std::nullopt;
  return code;
}

}  // namespace pharnel
