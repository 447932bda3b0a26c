#pragma once
// What the benchmarks share: the best of a few timed runs, and a generated search result.

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "app/infrastructure/async_runner.h"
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

// Runs `task` on the background loop and spins the application until it ends; a failure
// ends the benchmark.
template <typename T>
T run(QCoreApplication& app, std::function<QCoro::Task<T>()> task) {
  std::optional<T> result;
  AsyncRunner::instance().submit<T>(
      std::move(task), &app,
      [&](const T& value) {
        result = value;
        app.quit();
      },
      [&](const QString& message) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(message));
        app.quit();
      });
  app.exec();
  if (!result) std::exit(1);
  return *result;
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
