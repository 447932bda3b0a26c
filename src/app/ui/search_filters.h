#pragma once
// The row the user chooses a search with: the type, the days, the status, "🔍 TRA CỨU", and
// the company signed in with the way to another one.

#include <QWidget>

#include "app/models/invoice_search.h"
#include "app/workspace/search_result.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pharnel {

class SearchFilters : public QWidget {
  Q_OBJECT
 public:
  explicit SearchFilters(QWidget* parent = nullptr);

  InvoiceType invoice_type() const;
  // The type and days chosen now.
  SearchChoice choice() const;
  // The search the widgets ask for; throws with a Vietnamese text when the status is not one.
  InvoiceSearchFilter filter() const;
  void show_company(const QString& tax_code);

  QRadioButton* purchase_radio;
  QRadioButton* sold_radio;
  QDateEdit* from_date_edit;
  QDateEdit* to_date_edit;
  QLineEdit* status_input;
  QPushButton* search_button;
  QLabel* company_label;
  QPushButton* change_company_button;

 signals:
  // The type or a day changed: the rows shown may now come from another choice.
  void choice_changed();
};

}  // namespace pharnel
