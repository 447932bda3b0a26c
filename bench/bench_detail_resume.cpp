// A detail export cut short by an expired session, then run again after a new login: how
// many details the second run asks the portal for.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "app/infrastructure/async_runner.h"
#include "app/services/invoice_service.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/test_helpers.h"

using namespace pharnel;

namespace {

const std::string _PASSWORD = "Mat-khau 1";
const std::string _ANSWER = "a1b2c";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  testing::FakeInvoiceDataSettings settings;
  // 800 regular and 200 POS invoices make the 1,000 rows that the printed texts and the limit of
  // 10 rely on.
  settings.purchase_regular = 800;
  settings.purchase_pos = 200;
  settings.sold_regular = 10;
  settings.sold_pos = 0;
  testing::FakeInvoiceData data(settings);
  testing::FakePortal portal;
  portal.set_captcha(testing::FakePortal::svg_picture(), _ANSWER);
  const std::string company = testing::FakeInvoiceData::own_tax_code();
  portal.set_account(company, _PASSWORD);
  // The second login has to bring a token of its own, because the expiry set below counts for each
  // token.
  portal.issue_new_token_per_login();
  data.install(portal.server());
  SessionManager session(portal.make_client(5.0));
  // One service and one store serve both exports; what the first run stored is what the second
  // need not ask for.
  InvoiceService service(session, std::make_shared<InvoiceStore>(dir.filePath("invoice-store.sqlite")));

  // The rows are built from the fake data directly, so no search is needed before the export and
  // none uses up the session.
  InvoiceList rows;
  for (const bool mtt : {false, true}) {
    for (std::size_t i = 0; i < data.count(InvoiceType::PURCHASE, mtt); ++i) {
      auto record =
          std::make_shared<Invoice>(Invoice::from_json(data.list_record(InvoiceType::PURCHASE, mtt, i)));
      // Set from the loop, which knows which of the two lists the record came from.
      record->is_mtt = mtt;
      rows.push_back(std::move(record));
    }
  }
  // Returns the message of the failure, or none when the export went through. A value is therefore
  // the wanted result for `cut` and the unwanted one for `whole`.
  auto export_details = [&] {
    return testing::failure_of<DetailBatch>(
        [&] { return service.get_details_for_all(rows, InvoiceType::PURCHASE); });
  };

  // The session runs out after 990 details.
  testing::run_on_loop<AuthSession>(
      [&] { return testing::login_through_captcha(session, company, _PASSWORD, _ANSWER); });
  // Lets 990 of the 1,000 details through, which leaves 10 for the second run.
  data.expire_each_token_after(990);
  const auto cut = export_details();
  // Has to be read before the log is cleared for the second run.
  const std::size_t first_run = testing::detail_request_count(portal.server());

  testing::run_on_loop<AuthSession>(
      [&] { return testing::login_through_captcha(session, company, _PASSWORD, _ANSWER); });
  portal.server().clear();
  const auto whole = export_details();
  const std::size_t second_run = testing::detail_request_count(portal.server());

  std::printf("first run (session expired after 990 details): %zu detail requests, %s\n", first_run,
              cut ? "stopped with the missing rows named" : "NOT stopped");
  std::printf("re-run, detail requests of 1,000 rows with 990 stored: %zu (target <= 10)\n", second_run);
  std::printf("re-run complete: %s\n", whole ? whole->c_str() : "yes");
  AsyncRunner::instance().shutdown();
  // Succeeds only if the first run was stopped, the second completed and at most 10 details were
  // asked for again. If the first run is not cut, the result is 1 even when the second count is 0,
  // as nothing was resumed.
  return cut && !whole && second_run <= 10 ? 0 : 1;
}
