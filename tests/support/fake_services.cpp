/*
 * Assembles an imitation that a person can try the program against: invoices of the current month
 * on a portal with two accounts, and a status service for the companies they trade with. The
 * invoices are generated first, and both the portal's search routes and the list of counterparties
 * come from them. Each counterparty's place in tax-code order decides what its lookup gives, so
 * equal invoices lead to equal results.
 */
#include "support/fake_services.h"

#include <array>
#include <set>

#include "config.h"

namespace pharnel::testing {
namespace {

using namespace std::chrono;

FakeInvoiceDataSettings month_up_to(year_month_day today) {
  FakeInvoiceDataSettings settings;
  // A few thousand invoices over both types and both sources: enough to scroll, sort and
  // watch the progress, few enough that a search at the portal's pace takes under half a minute.
  settings.purchase_regular = 1000;
  settings.purchase_pos = 250;
  settings.sold_regular = 750;
  settings.sold_pos = 250;
  settings.first_day = sys_days{today.year() / today.month() / 1};
  // Today counts too: on the 15th this is 15 days, the 1st to the 15th.
  settings.days = static_cast<int>(static_cast<unsigned>(today.day()));
  return settings;
}

const std::array<const char*, 4> _INACTIVE_STATUSES = {
    "NNT ngừng hoạt động và đã đóng MST",
    "NNT tạm ngừng hoạt động, kinh doanh",
    "NNT không hoạt động tại địa chỉ đã đăng ký",
    "NNT ngừng hoạt động nhưng chưa hoàn thành thủ tục đóng MST",
};

// Out of every 30 counterparties in tax-code order: 20 active, 6 inactive, 3 unknown and 1
// failing. Few fail, since each holds one of the three lookup places through all its retries.
TaxpayerBehaviour behaviour_at(std::size_t index) {
  // Index 47 falls in slot 17 and is active; index 59 falls in slot 29 and fails.
  const std::size_t slot = index % 30;
  if (slot < 20) return TaxpayerBehaviour::ACTIVE;
  if (slot < 26) return TaxpayerBehaviour::INACTIVE;
  if (slot < 29) return TaxpayerBehaviour::UNKNOWN;
  return TaxpayerBehaviour::FAILING;
}

}  // namespace

const std::string FakeServices::PASSWORD = "demo2026";
const std::string FakeServices::CAPTCHA_ANSWER = "demo26";
const std::string FakeServices::SECOND_TAX_CODE = "0319876543";
const std::string FakeServices::SECOND_PASSWORD = "demo2026b";

FakeServices::FakeServices(year_month_day today) : data_(month_up_to(today)) {
  data_.install(portal_.server());
  portal_.set_account(tax_code(), PASSWORD);
  portal_.add_account(SECOND_TAX_CODE, SECOND_PASSWORD);
  // One constant is both drawn and compared, so what the picture shows is what a login must send.
  portal_.set_captcha(captcha_picture(CAPTCHA_ANSWER), CAPTCHA_ANSWER);
  portal_.set_token("fake-services-token");
  _set_up_taxpayers();
}

void FakeServices::change_between_searches() {
  data_.change_on_repeated_search([](FakeInvoiceData& data) {
    const auto purchase = InvoiceType::PURCHASE;
    data.patch_list_record(purchase, false, 2, {{"tthai", 6}});
    data.patch_list_record(purchase, false, 5, {{"tgtttbso", 12345678}});
    data.patch_list_record(purchase, false, 7, {{"nbten", "CÔNG TY CỔ PHẦN THƯƠNG MẠI ÁNH DƯƠNG"}});
    data.add_record_like(purchase, false, 10, 990001);
    data.add_record_like(purchase, true, 3, 990002);
    // Removed last, so that the indices used above still name the intended records. With two
    // added, the purchases end up one longer.
    data.drop_record(purchase, false, 20);
  });
}

std::size_t FakeServices::invoice_count() const {
  std::size_t total = 0;
  for (const InvoiceType type : {InvoiceType::PURCHASE, InvoiceType::SOLD}) {
    for (const bool mtt : {false, true}) total += data_.count(type, mtt);
  }
  return total;
}

void FakeServices::_set_up_taxpayers() {
  // The counterparty is the seller of a purchase and the buyer of a sale.
  std::set<std::string> codes;
  for (const InvoiceType type : {InvoiceType::PURCHASE, InvoiceType::SOLD}) {
    const char* member = type == InvoiceType::PURCHASE ? "nbmst" : "nmmst";
    for (const bool mtt : {false, true}) {
      for (const auto& record : data_.list_records(type, mtt)) {
        // Consumers without a tax code have no string here and are left out. `record` is const, so
        // the member must be present: its operator[] cannot add a missing one.
        if (record[member].is_string()) codes.insert(record[member].get<std::string>());
      }
    }
  }
  codes.erase(tax_code());
  const std::vector<std::string> active(XINVOICE_ACTIVE_STATUSES.begin(), XINVOICE_ACTIVE_STATUSES.end());
  std::size_t index = 0;
  for (const auto& code : codes) {
    const TaxpayerBehaviour behaviour = behaviour_at(index);
    // Noted for every code, also for an unknown one that the service is never told about.
    counterparties_[code] = behaviour;
    switch (behaviour) {
      case TaxpayerBehaviour::ACTIVE:
        taxpayers_.add_taxpayer(code, active[index % active.size()]);
        break;
      case TaxpayerBehaviour::INACTIVE:
        // With four texts, index 20 takes the first and index 25 the second.
        taxpayers_.add_taxpayer(code, _INACTIVE_STATUSES[index % _INACTIVE_STATUSES.size()]);
        break;
      case TaxpayerBehaviour::UNKNOWN:
        break;  // answered 404
      // Index 29 gives 29 / 30 = 0 and the 500, index 59 gives 1 and the 429, so the two failures
      // take turns.
      case TaxpayerBehaviour::FAILING:
        // Throttled or broken on every attempt, so the program's retries run out.
        taxpayers_.answer_always(code, index / 30 % 2 == 0
                                           ? FakeResponse::json(R"({"error":"internal error"})", 500)
                                           : FakeResponse::json(R"({"error":"too many requests"})", 429));
        break;
    }
    ++index;
  }
}

// `text` goes into the markup as it is, so it must not hold characters such as < or &.
std::string FakeServices::captcha_picture(const std::string& text) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"48\" viewBox=\"0 0 160 48\">"
         "<rect width=\"160\" height=\"48\" fill=\"#f3efe2\"/>"
         "<path d=\"M4 34 C 40 6, 80 44, 156 14\" stroke=\"#c2ae7c\" stroke-width=\"2\" fill=\"none\"/>"
         "<text x=\"80\" y=\"33\" text-anchor=\"middle\" font-family=\"DejaVu Sans Mono, monospace\" "
         "font-size=\"26\" font-weight=\"bold\" fill=\"#24476b\">" +
         text + "</text></svg>";
}

}  // namespace pharnel::testing
