#pragma once
// A search window over a signed-in company on a fake portal with a month of invoices,
// searched once: the starting point of the tests of what the window shows of its jobs.

#include <QPushButton>
#include <memory>
#include <string>

#include "app/ui/search_window.h"
#include "support/signed_in_controller.h"

namespace pharnel::testing {

struct SearchedWindow : SignedInCompany {
  std::unique_ptr<SearchWindow> window;

  // August 2026 with `regular` ordinary and `cash_register` cash-register purchases, signed in
  // as the data's own company, without a status service unless `options` says; the window of
  // that company, its dates set to August; searched and shown when `searched`. The portal's
  // record of requests starts empty after that.
  explicit SearchedWindow(int regular = 20, int cash_register = 5,
                          SignedInOptions options = {.status = false}, bool searched = true);

  QPushButton* button(const char* name) const;
  // Clicks "TRA CỨU" and waits for the search to end.
  void search_and_wait();
};

}  // namespace pharnel::testing
