#include "app/ui/totals_line.h"

#include <QStringList>

#include "app/utils/money.h"

namespace pharnel {

TotalsLine::TotalsLine(const InvoiceTableModel& model, QLabel* count_label, QWidget* parent)
    : QLabel(parent), _model(model), _count_label(count_label) {
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Room for both lines from the start, so the table does not move when rows are marked.
  setMinimumHeight(2 * fontMetrics().lineSpacing());
  connect(&model, &InvoiceTableModel::totals_changed, this, &TotalsLine::refresh);
}

// The count, with how many rows the filter shows.
void TotalsLine::_show_count() {
  const InvoiceTableModel& model = _model;
  QString count = "Tổng số: " + _group_thousands(model.total_count()) + " hóa đơn";
  if (model.filtered()) count += " (đang lọc: " + _group_thousands(model.rowCount()) + ")";
  _count_label->setText(count);
}

// The sums of the shown and of the marked shown rows, with the count. Amounts in another
// currency than đồng are never added to đồng: each currency gets a line of its own.
void TotalsLine::refresh() {
  _show_count();
  const InvoiceTableModel& model = _model;
  if (model.total_count() == 0) {
    clear();
    return;
  }
  auto sums = [](const InvoiceTotals& totals, AmountCurrency currency) {
    auto money = [&](const CentsSum& sum) {
      return QString::fromStdString(format_money_vn(sum.cents(), currency));
    };
    return "Tiền trước thuế: " + money(totals.before_tax) + " · Thuế: " + money(totals.tax) +
           " · Tổng tiền: " + money(totals.to_pay);
  };
  // "12 hóa đơn USD: Tiền trước thuế: …", one line per currency, đồng first.
  auto by_currency = [&](const TotalsByCurrency& totals, const QString& lead) {
    constexpr int max_foreign_lines = 4;  // codes come from the portal
    QStringList lines;
    auto line = [&](const InvoiceTotals& part, const QString& code, AmountCurrency currency) {
      lines << lead + _group_thousands(part.count) + " hóa đơn " + code + ": " + sums(part, currency);
    };
    if (totals.dong.count > 0) line(totals.dong, "VND", AmountCurrency::DONG);
    int foreign_lines = 0;
    int left_out = 0;
    for (const auto& [code, part] : totals.foreign) {
      if (part.count == 0) continue;
      if (foreign_lines == max_foreign_lines) {
        ++left_out;
      } else {
        line(part, QString::fromStdString(shown_currency(code)), AmountCurrency::FOREIGN);
        ++foreign_lines;
      }
    }
    if (left_out > 0) lines << lead + "… và " + QString::number(left_out) + " loại tiền khác";
    return lines.join('\n');
  };
  // "· không tính 3 hóa đơn đã bị thay thế/hủy" at the end of the first line of the sums that
  // leave them out, so that it never reads as about one currency only.
  auto with_left_out = [](QString sums_text, const TotalsByCurrency& totals) {
    if (totals.left_out == 0) return sums_text;
    const qsizetype end = sums_text.indexOf('\n');
    sums_text.insert(end < 0 ? sums_text.size() : end,
                     " · không tính " + _group_thousands(totals.left_out) + " hóa đơn đã bị thay thế/hủy");
    return sums_text;
  };
  const TotalsByCurrency& shown = model.shown_totals();
  const TotalsByCurrency& marked = model.marked_totals();
  const bool apart = shown.has_foreign() || marked.has_foreign();
  QString text =
      with_left_out(apart ? by_currency(shown, "") : sums(shown.dong, AmountCurrency::DONG), shown);
  // Room for the marked sums before any row is marked (a line per currency, as for the shown
  // rows), so marking never moves the table; the room only grows, so filtering does not either.
  const int room = 2 * static_cast<int>(text.count('\n') + 1) * fontMetrics().lineSpacing();
  if (room > minimumHeight()) setMinimumHeight(room);
  if (marked.count > 0) {
    text += '\n' + with_left_out(apart ? by_currency(marked, "Đã chọn ")
                                       : "Đã chọn " + _group_thousands(marked.count) + ": " +
                                             sums(marked.dong, AmountCurrency::DONG),
                                 marked);
  }
  setText(text);
}

}  // namespace pharnel
