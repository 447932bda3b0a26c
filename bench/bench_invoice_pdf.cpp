// Invoice PDFs: whether the cost of one grows with its lines and no faster (a long table
// is where text layouts turn quadratic), and whether a bulk PDF of stored invoices asks
// the portal for anything.
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/exporters/invoice_pdf.h"
#include "app/infrastructure/async_runner.h"
#include "app/services/captcha_service.h"
#include "app/workspace/export_jobs.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/test_helpers.h"

using namespace pharnel;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_to_write(const Invoice& invoice, const QString& folder, int times) {
  const auto start = Clock::now();
  for (int i = 0; i < times; ++i) export_invoice_pdf(invoice, (folder + "/bench.pdf").toStdString());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

QCoro::Task<AuthSession> sign_in(SessionManager& session) {
  CaptchaService captchas(session.http_client());
  const CaptchaResponse captcha = co_await captchas.get_captcha();
  co_return co_await session.login("0101234567", "Mat-khau 1", captcha.key, "k3y5");
}

// Bulk PDF of invoices whose details are all stored: how many portal requests it makes.
std::size_t requests_for_stored_bulk(const QString& folder) {
  testing::FakePortal portal;
  testing::FakeInvoiceDataSettings settings;
  settings.purchase_regular = 100;
  settings.purchase_pos = settings.sold_regular = settings.sold_pos = 0;
  testing::FakeInvoiceData data(settings);
  portal.set_captcha(testing::FakePortal::svg_picture(), "k3y5");
  portal.set_account("0101234567", "Mat-khau 1");
  data.install(portal.server());
  SessionManager session(portal.make_client());
  auto service =
      std::make_shared<InvoiceService>(session, std::make_shared<InvoiceStore>(folder + "/store.sqlite"));
  testing::run_on_loop<AuthSession>([&] { return sign_in(session); });
  InvoiceList rows;
  for (const auto& record : data.list_records(InvoiceType::PURCHASE, false))
    rows.push_back(std::make_shared<Invoice>(Invoice::from_json(record)));
  testing::run_on_loop<DetailBatch>(
      [&] { return service->get_details_for_all(rows, InvoiceType::PURCHASE); });
  portal.server().clear();
  const PdfBatchOutcome outcome = testing::run_on_loop<PdfBatchOutcome>([&] {
    return write_invoice_pdfs(service, rows, {}, InvoiceType::PURCHASE, (folder + "/pdf").toStdString(), {},
                              {});
  });
  if (outcome.written != 100) std::printf("(only %d of 100 PDFs written)\n", outcome.written);
  return portal.server().request_count();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir folder;
  const testing::FakeInvoiceData data;
  const Invoice long_invoice =
      Invoice::from_json(data.long_detail_record(InvoiceType::PURCHASE, false, 0, 1000));
  const Invoice short_invoice =
      Invoice::from_json(data.long_detail_record(InvoiceType::PURCHASE, false, 0, 100));
  seconds_to_write(short_invoice, folder.path(), 1);  // fonts and caches warm
  // Best of three, interleaved, so that drift in the machine's load touches both sides.
  double best_long = 1e9, best_short = 1e9;
  for (int round = 0; round < 3; ++round) {
    best_long = std::min(best_long, seconds_to_write(long_invoice, folder.path(), 1));
    best_short = std::min(best_short, seconds_to_write(short_invoice, folder.path(), 10));
  }
  std::printf("PDF of a 1,000-line invoice / 10 x PDF of a 100-line invoice: %.3f (target <= 1.5)\n",
              best_long / best_short);
  std::printf("(1,000 lines: %.3f s; 10 x 100 lines: %.3f s)\n", best_long, best_short);
  std::printf("Bulk PDF of 100 stored invoices, portal requests made: %zu (target <= 0)\n",
              requests_for_stored_bulk(folder.path()));
  AsyncRunner::instance().shutdown();
  return 0;
}
