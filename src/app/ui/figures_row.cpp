/*
 * Builds the row of toggles and store controls and passes each toggle straight to the table model,
 * which does the filtering and summing; the row keeps no figures itself. The owner calls reset for
 * a new search, which clears the cash toggle without telling the model.
 */
#include "app/ui/figures_row.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/models/invoice_figures.h"
#include "app/ui/invoice_table.h"
#include "app/ui/office_store_dialog.h"
#include "app/ui/prefetch_line.h"
#include "app/ui/store_label.h"
#include "app/ui/widgets.h"
#include "app/utils/money.h"
#include "app/workspace/search_controller.h"

namespace pharnel {

FiguresRow::FiguresRow(InvoiceTableModel& model, SearchController& controller, QWidget* parent)
    : QWidget(parent) {
  setObjectName("figures_row");
  every_status_check = named(new QCheckBox("Tính cả HĐ đã bị thay thế/hủy", this), "every_status_check");
  every_status_check->setToolTip(
      "Cộng mọi hóa đơn như cổng liệt kê (số liệu thô), kể cả hóa đơn đã bị thay "
      "thế hoặc đã bị hủy");
  // The amount in the label is computed from the review threshold, so the two cannot drift apart.
  // Dividing by a million turns dong into "triệu": a threshold of 3'000'000 would read "từ 3
  // triệu".
  cash_only_check = named(
      new QCheckBox(QString::fromStdString("Chỉ hiện HĐ thanh toán tiền mặt từ " +
                                           format_count_vn(CASH_PURCHASE_REVIEW_DONG / 1'000'000) + " triệu"),
                    this),
      "cash_only_check");
  cash_only_check->setToolTip(
      "Hóa đơn mua vào thanh toán tiền mặt, cùng người bán trong ngày từ ngưỡng trở lên (gồm thuế): từ "
      "01/07/2025 thuế GTGT đầu vào chỉ được khấu trừ khi thanh toán không dùng tiền mặt");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(cash_only_check);
  row->addWidget(every_status_check);
  row->addWidget(new PrefetchLine(controller, this));
  row->addStretch();
  // Which store is in use (never widening the window), and the office store's dialog.
  auto* store_label = new StoreLabel(controller.company().store(), this);
  // Ignored drops the label's own width from the layout, so a long text cannot push the window
  // wider. The stretch of 1 then gives it the space left over.
  store_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(store_label, 1);
  auto* office_store_button = named(new QPushButton("Kho dùng chung…", this), "office_store_button");
  office_store_button->setFlat(true);
  office_store_button->setToolTip("Kho dữ liệu dùng chung của văn phòng");
  row->addWidget(office_store_button);

  connect(office_store_button, &QPushButton::clicked, this, [this] { OfficeStoreDialog(window()).exec(); });
  // The model is captured by reference, so it must live as long as this row can emit.
  connect(cash_only_check, &QCheckBox::toggled, this, [&model](bool only) { model.set_cash_only(only); });
  connect(every_status_check, &QCheckBox::toggled, this,
          [&model](bool every) { model.set_every_status(every); });
}

void FiguresRow::reset(InvoiceType shown) {
  {
    // The table clears its own toggle with the new rows, so the edit must not re-filter.
    const QSignalBlocker quiet(cash_only_check);
    cash_only_check->setChecked(false);
  }
  // The box is cleared before it may be disabled, so a search of sales cannot leave it ticked and
  // out of the user's reach.
  cash_only_check->setEnabled(shown == InvoiceType::PURCHASE);
}

}  // namespace pharnel
