#include "support/searched_window.h"

#include <QDateEdit>
#include <QTest>

#include "app/services/captcha_service.h"
#include "support/find_widget.h"
#include "support/test_helpers.h"

namespace pharnel::testing {
namespace {

const std::string _ANSWER = "k3y5";
const std::string _PASSWORD = "Mat-khau 1";

QCoro::Task<AuthSession> captcha_then_login(SessionManager& session, std::string company) {
  CaptchaService captchas(session.http_client());
  const CaptchaResponse captcha = co_await captchas.get_captcha();
  co_return co_await session.login(std::move(company), _PASSWORD, captcha.key, _ANSWER);
}

}  // namespace

FakeInvoiceDataSettings august_purchases(int regular, int cash_register) {
  FakeInvoiceDataSettings settings;
  settings.purchase_regular = regular;
  settings.purchase_pos = cash_register;
  settings.first_day = std::chrono::sys_days{std::chrono::year{2026} / 8 / 1};
  settings.days = 31;
  return settings;
}

SeededPortal::SeededPortal(std::uint64_t seed, int regular, int cash_register)
    : data([&] {
        FakeInvoiceDataSettings settings = august_purchases(regular, cash_register);
        settings.seed = seed;
        return settings;
      }()) {
  data.install(portal.server());
}

void sign_in_to_fake_portal(FakePortal& portal, SessionManager& session, const std::string& company) {
  portal.set_captcha(FakePortal::svg_picture(), _ANSWER);
  portal.set_account(company, _PASSWORD);
  run_on_loop<AuthSession>([&] { return captcha_then_login(session, company); });
}

SearchedWindow::SearchedWindow(int regular, int cash_register, std::shared_ptr<ResultMemory> memory)
    : data(august_purchases(regular, cash_register)) {
  data.install(portal.server());
  manager = std::make_unique<SessionManager>(portal.make_client(2.0));
  window = std::make_unique<SearchWindow>(*manager, std::make_shared<TaxPayerService>(), nullptr,
                                          std::move(memory));
  window->set_company("0101234567");
  find_widget<QDateEdit>(*window, "from_date_edit")->setDate(QDate(2026, 8, 1));
  find_widget<QDateEdit>(*window, "to_date_edit")->setDate(QDate(2026, 8, 31));
  window->show();
  search_and_wait();
  portal.server().clear();
}

QPushButton* SearchedWindow::button(const char* name) const {
  return find_widget<QPushButton>(*window, name);
}

void SearchedWindow::search_and_wait() {
  button("search_button")->click();
  [this] { QTRY_VERIFY_WITH_TIMEOUT(button("search_button")->isEnabled(), 20000); }();
}

}  // namespace pharnel::testing
