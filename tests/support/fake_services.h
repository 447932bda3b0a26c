#pragma once
// The imitation portal and taxpayer-status service that a person can try Pharnel against,
// and that the program pharnel_fake_services serves: two accounts, a captcha whose picture
// shows its answer, the current month of generated invoices, and counterparties whose status
// lookups come out active, inactive, unknown or failing.

#include <chrono>
#include <map>
#include <string>

#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/fake_taxpayer_service.h"

namespace pharnel::testing {

enum class TaxpayerBehaviour { ACTIVE, INACTIVE, UNKNOWN, FAILING };

class FakeServices {
 public:
  // What a person types at the login window.
  static const std::string PASSWORD;
  static const std::string CAPTCHA_ANSWER;
  static const std::string& tax_code() { return FakeInvoiceData::own_tax_code(); }
  // A second company of the same accountant, to try "Đổi MST"; the imitation serves it the
  // same invoices.
  static const std::string SECOND_TAX_CODE;
  static const std::string SECOND_PASSWORD;

  // Invoices are issued from the first day of `today`'s month up to `today`, so that the
  // search window's first range (first of the month to today) finds all of them.
  explicit FakeServices(std::chrono::year_month_day today);
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  std::string portal_url() const { return portal_.base_url(); }
  std::string xinvoice_url() const { return taxpayers_.base_url(); }

  FakePortal& portal() { return portal_; }
  FakeInvoiceData& data() { return data_; }
  FakeTaxpayerService& taxpayers() { return taxpayers_; }
  // Every counterparty tax code of the invoices, with what a status lookup of it gives.
  const std::map<std::string, TaxpayerBehaviour>& counterparties() const { return counterparties_; }
  std::size_t invoice_count() const;
  // When the same days are searched again, the portal has changed meanwhile, as it does
  // over weeks: among the purchases one status, one amount and one seller's name changed,
  // two invoices came and one went.
  void change_between_searches();

  // An SVG captcha picture that shows `text`.
  static std::string captcha_picture(const std::string& text);

 private:
  void _set_up_taxpayers();

  FakeInvoiceData data_;  // first: the portal's routes read it until the portal has stopped
  FakePortal portal_;
  FakeTaxpayerService taxpayers_;
  std::map<std::string, TaxpayerBehaviour> counterparties_;
};

}  // namespace pharnel::testing
