#pragma once
// One company signed in to a fake portal with a month of invoices, its session and its
// services, and the search window's work over it without the window: the starting point of
// the tests of the workspace's jobs (and of the window's, which build on the company).

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/infrastructure/rate_limiter.h"
#include "app/workspace/company_session.h"
#include "app/workspace/search_controller.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/fake_taxpayer_service.h"

namespace pharnel::testing {

// August 2026 with `regular` ordinary and `cash_register` cash-register purchases.
FakeInvoiceDataSettings august_purchases(int regular, int cash_register);

// A fake portal of its own with August purchases generated from `seed`: companies on portals
// of different seeds have no invoice in common.
struct SeededPortal {
  FakePortal portal;
  FakeInvoiceData data;
  explicit SeededPortal(std::uint64_t seed, int regular = 18, int cash_register = 4);
};

// The August search and the choice it is made with.
extern const InvoiceSearchFilter AUGUST;
extern const SearchChoice AUGUST_CHOICE;

struct SignedInOptions {
  int regular = 20;
  int cash_register = 5;
  // The company's details are stored (in the fixture's folder).
  bool store = false;
  // Its searches are remembered (in the fixture's folder) and so compared.
  bool remember = false;
  // The portal client's time-out, and its pacing (none: the fake portal's short pauses).
  double timeout = 2.0;
  std::shared_ptr<RateLimiter> pace = nullptr;
  // The status service: the fake below with credentials, or the shipped one unset.
  bool status = true;
};

// The data's own company, signed in with a captcha as the login window would; every login
// gets a token of its own, so that an expired one can be replaced.
struct SignedInCompany {
  FakePortal portal;
  FakeInvoiceData data;
  FakeTaxpayerService status;
  QTemporaryDir dir;
  std::unique_ptr<SessionManager> manager;
  std::shared_ptr<CompanySession> company;

  explicit SignedInCompany(const SignedInOptions& options = {});
  // Signs the same company in again (after the portal stopped accepting its session).
  void sign_in_again();
  // The folder's store file, which the store and the memory share.
  QString store_path() const { return dir.filePath("store.sqlite"); }
};

struct SignedInController : SignedInCompany {
  std::unique_ptr<SearchController> controller;

  explicit SignedInController(const SignedInOptions& options = {});
  // Searches August and waits until every job it started (the comparison too) ended; the
  // rows shown.
  const InvoiceList& search_august();
};

}  // namespace pharnel::testing
