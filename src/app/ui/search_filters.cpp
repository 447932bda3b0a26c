/*
 * Builds one row of widgets and turns what they hold into a search whenever asked; no copy of the
 * choice is kept apart from the widgets. filter() starts from choice() and adds the status, so the
 * two agree on type and days. Edits to the type or a day are announced through choice_changed,
 * while the status stays out of it because SearchChoice does not carry one.
 */
#include "app/ui/search_filters.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/ui/widgets.h"
#include "app/utils/dates.h"

namespace pharnel {
namespace {

// QDate gives month and day as int, but the chrono types are built from unsigned values and braces
// refuse the narrowing, hence the casts.
Date to_date(const QDate& date) {
  return Date{std::chrono::year{date.year()}, std::chrono::month{static_cast<unsigned>(date.month())},
              std::chrono::day{static_cast<unsigned>(date.day())}};
}

}  // namespace

SearchFilters::SearchFilters(QWidget* parent) : QWidget(parent) {
  setObjectName("search_filters");
  auto* filters = new QHBoxLayout(this);
  filters->setContentsMargins(0, 0, 0, 0);
  // The fullest row: at the style's own spacing it alone made the window wider than the
  // 1000 pixels it opens at.
  filters->setSpacing(4);
  purchase_radio = named(new QRadioButton("Mua vào", this), "purchase_radio");
  sold_radio = named(new QRadioButton("Bán ra", this), "sold_radio");
  purchase_radio->setChecked(true);
  // The days start as the current month so far: opened on 17 March they read 01/03 to 17/03, and
  // on the first of a month both are the same day.
  const QDate today = QDate::currentDate();
  from_date_edit =
      named(build_date_edit(QDate(today.year(), today.month(), 1), "dd/MM/yyyy", this), "from_date_edit");
  to_date_edit = named(build_date_edit(today, "dd/MM/yyyy", this), "to_date_edit");
  status_input = named(new QLineEdit(this), "status_input");
  status_input->setPlaceholderText("Để trống = tất cả");
  status_input->setFixedWidth(80);
  search_button = named(new QPushButton("🔍 TRA CỨU", this), "search_button");
  filters->addWidget(named(new QLabel("Loại:", this), "type_label"));
  filters->addWidget(purchase_radio);
  filters->addWidget(sold_radio);
  filters->addWidget(named(new QLabel("Từ ngày:", this), "from_date_label"));
  filters->addWidget(from_date_edit);
  filters->addWidget(named(new QLabel("Đến ngày:", this), "to_date_label"));
  filters->addWidget(to_date_edit);
  filters->addWidget(named(new QLabel("Trạng thái (ttxly):", this), "status_input_label"));
  filters->addWidget(status_input);
  filters->addWidget(search_button);
  filters->addStretch();
  company_label = named(new QLabel(this), "company_label");
  company_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  change_company_button = named(new QPushButton("Đổi MST", this), "change_company_button");
  change_company_button->setToolTip("Đăng nhập bằng MST của công ty khác");
  filters->addWidget(company_label);
  filters->addWidget(change_company_button);

  // The two radio buttons share a parent and so exclude each other: this one toggles on every
  // switch, and connecting the other as well would announce each switch twice. Connecting after
  // the starting values are set keeps construction silent.
  connect(purchase_radio, &QRadioButton::toggled, this, &SearchFilters::choice_changed);
  connect(from_date_edit, &QDateEdit::dateChanged, this, &SearchFilters::choice_changed);
  connect(to_date_edit, &QDateEdit::dateChanged, this, &SearchFilters::choice_changed);
  // Enter in the status box searches, as the button would.
  connect(status_input, &QLineEdit::returnPressed, this, [this] {
    if (search_button->isEnabled()) search_button->click();
  });
}

InvoiceType SearchFilters::invoice_type() const {
  return purchase_radio->isChecked() ? InvoiceType::PURCHASE : InvoiceType::SOLD;
}

SearchChoice SearchFilters::choice() const {
  return {invoice_type(), to_date(from_date_edit->date()), to_date(to_date_edit->date())};
}

InvoiceSearchFilter SearchFilters::filter() const {
  const SearchChoice chosen = choice();
  InvoiceSearchFilter filter;
  filter.from_date = format_date(chosen.from_date);
  filter.to_date = format_date(chosen.to_date);
  filter.invoice_type = chosen.invoice_type;
  filter.status = status_filter_from_text(status_input->text().toStdString());
  return filter;
}

void SearchFilters::show_company(const QString& tax_code) {
  company_label->setText("MST: " + tax_code);
}

}  // namespace pharnel
