#pragma once
// "Tổng hợp thuế GTGT": the VAT of the shown search per tax rate, as the monthly return takes
// it, with the invoices left out and why, and the way to save it as a workbook.

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "app/exporters/vat_summary_workbook.h"
#include "app/models/invoice.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace pharnel {

class ActionRunner;
class AsyncTaskSignals;

class VatSummaryDialog : public QDialog {
  Q_OBJECT
 public:
  // Asks where to save, given the suggested file name; empty when the user gave up.
  using AskPath = std::function<QString(const std::string& suggested)>;
  // Tells the user where the workbook went.
  using Written = std::function<void(const std::string& path)>;

  VatSummaryDialog(InvoiceList invoices, VatSummaryChoice choice, std::optional<std::string> own_mst,
                   AskPath ask_path, Written on_written, QWidget* parent = nullptr);

  QTableWidget* rates_table;
  QLabel* return_label;  // purchases: the two figures of the return
  QLabel* notes_label;   // what was left out or not converted
  QPushButton* export_button;
  QPushButton* close_button;

 private:
  void _fill();
  void _on_export_clicked();

  InvoiceList _invoices;
  VatSummaryChoice _choice;
  std::optional<std::string> _own_mst;
  AskPath _ask_path;
  Written _on_written;
  ActionRunner* _export_action = nullptr;
  AsyncTaskSignals* _pending = nullptr;
};

}  // namespace pharnel
