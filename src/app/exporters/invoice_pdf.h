#pragma once
// An invoice kept as an A4 PDF file: the same document as the invoice view, text that can
// be selected and searched, its fonts embedded, the lines table continued over as many
// pages as it needs with its header repeated. Saved as the workbooks are: under a
// temporary name, checked, then given its name without replacing any file.

#include <filesystem>
#include <string>

#include "app/models/invoice.h"
#include "app/models/row_notes.h"
#include "app/utils/errors.h"

namespace pharnel {

// A PDF that could not be written; what() names the file and says why, in Vietnamese.
class InvoicePdfError : public PharnelError {
 public:
  using PharnelError::PharnelError;
};

// Writes `invoice` (with its row's check outcome) at `destination`, or at its next free
// numbered name; returns the path written. Safe on a worker thread. A failure part-way
// leaves no file behind.
std::string export_invoice_pdf(const Invoice& invoice, const std::filesystem::path& destination,
                               const CheckNote& check = {});

// "0101234567_C26TAA_1234.pdf": the seller's tax code, the series and the number, each
// reduced to characters that are safe in a file name on every system.
std::string invoice_pdf_filename(const Invoice& invoice);

// Writes `invoice` into `file` as it stands (no checks, no renaming).
void _print_invoice_pdf(const Invoice& invoice, const std::filesystem::path& file,
                        const CheckNote& check = {});
// Throws InvoicePdfError unless `file` is a whole PDF (its header and its end marker).
void _verify_pdf_file(const std::filesystem::path& file);

}  // namespace pharnel
