// Every record the program reads from an answer, read from arbitrary bytes as the services
// read a body (HttpResponse::json, whose code cannot be built for the fuzzer: see
// CMakeLists.txt); what is read then goes through the workbook columns.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "app/exporters/excel_exporter.h"
#include "app/models/auth_models.h"
#include "app/models/invoice.h"
#include "app/models/invoice_search.h"
#include "app/models/taxpayer_models.h"
#include "app/utils/bounded_json.h"
#include "config.h"

using namespace pharnel;

namespace {

// Reading errors are expected; anything else (a crash, a sanitizer report) is a finding.
template <typename Read>
void attempt(Read read) {
  try {
    read();
  } catch (const std::exception& error) {
    const std::string message = error.what();  // the text shown and logged must be readable
    (void)message;
  }
}

std::size_t write_columns(const Invoice& invoice) {
  std::string scratch;
  std::size_t total = 0;
  const auto cell = [&](const CellValue& value) {
    total += _text_length(value);
    if (const auto* view = std::get_if<std::string_view>(&value)) total += _cell_text(*view, scratch).size();
    if (const auto* text = std::get_if<std::string>(&value)) total += _cell_text(*text, scratch).size();
  };
  for (const auto type : {InvoiceType::PURCHASE, InvoiceType::SOLD}) {
    for (const auto& column : _list_columns(type)) {
      if (column.value)
        cell(column.kind == CellKind::Int ? _to_int(column.value(invoice)) : column.value(invoice));
    }
  }
  cell(CellValue(_tax_rate_bucket(invoice)));
  if (invoice.hdhhdvu) {
    for (const auto& line : *invoice.hdhhdvu) {
      for (const auto& column : _DETAIL_COLUMNS) cell(column.value(invoice, line));
    }
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  nlohmann::ordered_json json;
  try {
    // As every answer is read: nesting and size are bounded before a record sees it.
    json = parse_bounded_json(body, MAX_JSON_DEPTH);
  } catch (const std::exception&) {
    return 0;
  }
  attempt([&] {
    const Invoice invoice = Invoice::from_json(json);
    write_columns(invoice);
  });
  attempt([&] { InvoiceLineItem::from_json(json); });
  attempt([&] {
    const auto page = InvoiceSearchResponse::from_json(json);
    for (const auto& invoice : page.datas) write_columns(*invoice);
  });
  attempt([&] { CaptchaResponse::from_json(json); });
  attempt([&] { AuthSession::from_response(json); });
  attempt([&] { TaxPayerStatus::from_json(json).is_risky(); });
  return 0;
}
