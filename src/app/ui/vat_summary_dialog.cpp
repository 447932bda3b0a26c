/*
 * Shows the VAT of a list of invoices as a table per tax rate with a total row, and writes the
 * same invoices to an Excel workbook on request. The constructor builds the widgets, then _fill()
 * summarises the kept invoices into the table, the line under it and the notes. The export does
 * not read the table: it passes the invoices and the choice to the exporter, and the outcome comes
 * back through the callbacks given to the action runner. Asking for a path and announcing the file
 * are left to the functions the caller passes in.
 */
#include "app/ui/vat_summary_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/models/invoice_figures.h"
#include "app/ui/action_runner.h"
#include "app/ui/widgets.h"
#include "app/utils/money.h"

namespace pharnel {
namespace {

const QString _TITLE = "Tổng hợp thuế GTGT";

// Formats the sum as đồng without converting it, so an amount in another currency must not be
// passed in.
QString _money(const CentsSum& sum) {
  return QString::fromStdString(format_money_vn(sum.cents(), AmountCurrency::DONG));
}

// The parameters are taken by value because a coroutine keeps such parameters in its own frame; a
// reference to the caller's list or path could be gone by the time the write runs.
QCoro::Task<std::string> _write_summary(InvoiceList rows, VatSummaryChoice choice, std::string path) {
  // Named locals: g++ 12 destroys a capturing lambda built inside a co_await operand twice.
  auto write = [rows = std::move(rows), choice, path = std::move(path)] {
    return export_vat_summary_to_excel(rows, choice, path);
  };
  auto writing = run_blocking(std::move(write));
  co_return co_await writing;
}

}  // namespace

VatSummaryDialog::VatSummaryDialog(InvoiceList invoices, VatSummaryChoice choice,
                                   std::optional<std::string> own_mst, AskPath ask_path, Written on_written,
                                   QWidget* parent)
    : QDialog(parent),
      _invoices(std::move(invoices)),
      _choice(choice),
      _own_mst(std::move(own_mst)),
      _ask_path(std::move(ask_path)),
      _on_written(std::move(on_written)) {
  setObjectName("vat_summary_dialog");
  setWindowTitle(_TITLE);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(this);
  heading->setObjectName("vat_summary_heading");
  heading->setTextFormat(Qt::PlainText);
  // The closing sentences follow every_status, the same flag _fill() gives to summarize_vat(), so
  // the wording and the sums have to change together.
  heading->setText(QString(_choice.invoice_type == InvoiceType::SOLD ? "Hóa đơn bán ra" : "Hóa đơn mua vào") +
                   ", từ " + QString::fromStdString(format_date(_choice.from_date)) + " đến " +
                   QString::fromStdString(format_date(_choice.to_date)) +
                   (_choice.every_status ? ". Tính mọi hóa đơn như cổng liệt kê."
                                         : ". Không tính hóa đơn đã bị thay thế/hủy; hóa đơn điều chỉnh tính "
                                           "theo số tiền của nó (có thể âm). Số tiền bằng đồng."));
  heading->setWordWrap(true);
  rates_table = new QTableWidget(this);
  rates_table->setObjectName("vat_rates_table");
  rates_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rates_table->verticalHeader()->hide();
  return_label = new QLabel(this);
  return_label->setObjectName("vat_return_label");
  return_label->setTextFormat(Qt::PlainText);
  return_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notes_label = new QLabel(this);
  notes_label->setObjectName("vat_notes_label");
  notes_label->setTextFormat(Qt::PlainText);
  notes_label->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(this);
  export_button = buttons->addButton("📊 Xuất Excel", QDialogButtonBox::ActionRole);
  export_button->setObjectName("vat_export_button");
  close_button = buttons->addButton("Đóng", QDialogButtonBox::RejectRole);
  close_button->setObjectName("vat_close_button");
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(export_button, &QPushButton::clicked, this, &VatSummaryDialog::_on_export_clicked);
  layout->addWidget(heading);
  layout->addWidget(rates_table, 1);
  layout->addWidget(return_label);
  layout->addWidget(notes_label);
  layout->addWidget(buttons);
  _export_action = new ActionRunner(export_button, this);
  // Comes after all the widgets are built, since _fill() writes into the table and both labels.
  _fill();
  resize(820, 460);
}

// Computes the summary from the kept invoices and writes it out in three parts: a row per rate
// plus the total, the line for the tax return, and the notes on what the figures leave out or need
// checked.
void VatSummaryDialog::_fill() {
  const VatSummary summary = summarize_vat(_invoices, _choice.every_status);
  const bool sold = _choice.invoice_type == InvoiceType::SOLD;
  const QStringList headers = {"Thuế suất", "Số hóa đơn", "Tiền trước thuế", "Thuế GTGT", "Chỉ tiêu tờ khai"};
  // Sales show all 5 columns; purchases show 5 - 1 = 4, without the last one, the line of the
  // return. Qt ignores the header label that is then left over.
  rates_table->setColumnCount(static_cast<int>(headers.size()) - (sold ? 0 : 1));
  rates_table->setHorizontalHeaderLabels(headers);
  rates_table->setRowCount(static_cast<int>(VAT_RATE_COUNT) + 1);
  // Skips a column the table does not have, so put_row can write its five cells for sales and
  // purchases alike.
  auto put = [&](int row, int column, const QString& text, bool number) {
    if (column >= rates_table->columnCount()) return;
    auto* item = new QTableWidgetItem(text);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rates_table->setItem(row, column, item);
  };
  // The count is passed apart from the figures because the total row takes its count from the
  // summary and not from a VatRateRow.
  auto put_row = [&](int row, const QString& label, long long count, const VatRateRow& figures,
                     std::string_view line) {
    put(row, 0, label, false);
    put(row, 1, QString::fromStdString(format_count_vn(count)), true);
    put(row, 2, _money(figures.before_tax), true);
    put(row, 3, _money(figures.vat), true);
    put(row, 4, QString::fromUtf8(line.data(), static_cast<int>(line.size())), false);
  };
  // The index serves both as the rate and as the place in summary.rows, so the VatRate values must
  // run from 0 to VAT_RATE_COUNT - 1 in the order of those rows.
  for (std::size_t i = 0; i < VAT_RATE_COUNT; ++i) {
    const auto rate = static_cast<VatRate>(i);
    const std::string_view label = vat_rate_label(rate);
    put_row(static_cast<int>(i), QString::fromUtf8(label.data(), static_cast<int>(label.size())),
            summary.rows[i].invoices, summary.rows[i], vat_return_line(rate, _choice.invoice_type));
  }
  // Only the two amounts are set, as put_row reads nothing else from it. They come from the
  // summary's own totals and are not added up from the rows here.
  VatRateRow total;
  total.before_tax = summary.before_tax;
  total.vat = summary.vat;
  const int total_row = static_cast<int>(VAT_RATE_COUNT);
  put_row(total_row, "Cộng", summary.counted, total, {});
  QFont bold = rates_table->font();
  bold.setBold(true);
  // Done before the columns are sized, so that the widths allow for the wider bold text.
  for (int column = 0; column < rates_table->columnCount(); ++column) {
    if (QTableWidgetItem* item = rates_table->item(total_row, column)) item->setFont(bold);
  }
  rates_table->resizeColumnsToContents();
  rates_table->horizontalHeader()->setStretchLastSection(true);

  // Purchases have no column for the return line, so their two figures for the return are given
  // here instead.
  if (sold) {
    return_label->setText("Thuế suất 8% kê khai kèm Phụ lục giảm thuế GTGT.");
  } else {
    return_label->setText("Tờ khai 01/GTGT: [23] Giá trị HHDV mua vào: " + _money(summary.before_tax) +
                          " · [24] Thuế GTGT của HHDV mua vào: " + _money(summary.vat));
  }
  // Each note appears only when its count is above zero; with none, the label is hidden and takes
  // no room in the layout.
  QStringList notes;
  if (summary.left_out > 0) {
    notes << "Không tính " + QString::fromStdString(format_count_vn(summary.left_out)) +
                 " hóa đơn đã bị thay thế/hủy.";
  }
  if (summary.unconverted > 0) {
    notes << "Chưa tính " + QString::fromStdString(format_count_vn(summary.unconverted)) +
                 " hóa đơn ngoại tệ không có tỷ giá (xem trang \"Hóa đơn\" khi xuất Excel).";
  }
  if (summary.row(VatRate::OTHER).invoices > 0) {
    notes << "Dòng \"Khác\" gồm thuế suất khác hoặc không đọc được: cần xem lại trước khi kê khai.";
  }
  notes_label->setText(notes.join('\n'));
  notes_label->setVisible(!notes.isEmpty());
}

// Asks for the path first, and an empty one ends the export before anything starts. The job gets
// its own copies of the invoices, the choice and the path, so it does not read the dialog's
// members while it runs.
void VatSummaryDialog::_on_export_clicked() {
  const QString path = _ask_path(default_vat_summary_filename(_own_mst, _choice));
  if (path.isEmpty()) return;
  _pending = _export_action->run<std::string>(
      ActionProgress::none(),
      [rows = _invoices, choice = _choice, path = path.toStdString()](const ActionContext&) {
        return _write_summary(rows, choice, path);
      },
      [this](const std::string& written) {
        // Reports the path the exporter returned, not the one the user picked, since the two can
        // differ. An empty callback is allowed here, unlike _ask_path, which is called unchecked.
        if (_on_written) _on_written(written);
      },
      [this](const QString& message) {
        show_message_box(this, QMessageBox::Critical, "Lỗi xuất " + _TITLE, message);
      });
}

}  // namespace pharnel
