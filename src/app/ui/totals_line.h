#pragma once
// The count of the rows ("Tổng số: 1.250 hóa đơn (đang lọc: 12)") and the sums of the shown
// and of the marked rows under the table, kept up to date with the table's model.

#include <QLabel>

#include "app/ui/invoice_table.h"

namespace pharnel {

class TotalsLine : public QLabel {
  Q_OBJECT
 public:
  // The sums, and the count on `count_label` (it sits in another row of the window).
  TotalsLine(const InvoiceTableModel& model, QLabel* count_label, QWidget* parent = nullptr);

  void refresh();

 private:
  void _show_count();

  const InvoiceTableModel& _model;
  QLabel* _count_label;
};

}  // namespace pharnel
