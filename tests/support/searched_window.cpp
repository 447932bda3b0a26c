#include "support/searched_window.h"

#include <QDateEdit>
#include <QTest>

#include "support/find_widget.h"

namespace pharnel::testing {

namespace {

SignedInOptions with_sizes(SignedInOptions options, int regular, int cash_register) {
  options.regular = regular;
  options.cash_register = cash_register;
  return options;
}

}  // namespace

SearchedWindow::SearchedWindow(int regular, int cash_register, SignedInOptions options, bool searched)
    : SignedInCompany(with_sizes(options, regular, cash_register)),
      window(std::make_unique<SearchWindow>(company)) {
  window->set_company(QString::fromStdString(FakeInvoiceData::own_tax_code()));
  find_widget<QDateEdit>(*window, "from_date_edit")->setDate(QDate(2026, 8, 1));
  find_widget<QDateEdit>(*window, "to_date_edit")->setDate(QDate(2026, 8, 31));
  if (searched) {
    window->show();
    search_and_wait();
  }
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
