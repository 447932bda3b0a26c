#pragma once
// A search window over a fake portal with a month of invoices, searched once: the starting
// point of the tests that drive the window's jobs.

#include <QPushButton>
#include <memory>
#include <string>

#include "app/ui/search_window.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"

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

// Signs `session` in to `portal` as `company` with a captcha and a password the portal is
// set to accept, as the login window would.
void sign_in_to_fake_portal(FakePortal& portal, SessionManager& session, const std::string& company);

struct SearchedWindow {
  FakePortal portal;
  FakeInvoiceData data;
  std::unique_ptr<SessionManager> manager;
  std::unique_ptr<SearchWindow> window;

  // August 2026 with `regular` ordinary and `cash_register` cash-register purchases, signed in
  // as the data's own company; `memory` remembers the searches (for the comparison) when
  // given. Searched and shown.
  explicit SearchedWindow(int regular = 20, int cash_register = 5,
                          std::shared_ptr<ResultMemory> memory = nullptr);

  QPushButton* button(const char* name) const;
  // Clicks "TRA CỨU" and waits for the search to end.
  void search_and_wait();
};

}  // namespace pharnel::testing
