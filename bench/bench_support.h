#pragma once
// What the benchmarks share: the best of a few timed runs, and a generated search result.

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/models/invoice.h"
#include "support/fake_invoice_data.h"

namespace pharnel::bench {

using Clock = std::chrono::steady_clock;

// The best of a few runs in seconds, so that a moment of load elsewhere does not decide the figure.
template <typename Work>
double best_of(int runs, Work work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// `count` purchase invoices of the regular source, read as a search reads them.
inline InvoiceList generated_purchases(int count) {
  testing::FakeInvoiceDataSettings settings;
  settings.purchase_regular = count;
  settings.purchase_pos = settings.sold_regular = settings.sold_pos = 0;
  const testing::FakeInvoiceData data(settings);
  InvoiceList invoices;
  invoices.reserve(static_cast<std::size_t>(count));
  for (const auto& json : data.list_records(InvoiceType::PURCHASE, false))
    invoices.push_back(std::make_shared<Invoice>(Invoice::from_json(json)));
  return invoices;
}

}  // namespace pharnel::bench
