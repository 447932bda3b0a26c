/*
 * Shows one line about how a search compares with the one before it, and opens a dialog of the
 * invoices that are gone. The bar starts hidden, each show method sets the line and makes it
 * visible, and reset() hides it again. The bar keeps only a reference to the search result, which
 * must outlive it and must hold the vanished invoices before show_changes() counts them.
 */
#include "app/ui/changes_bar.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/ui/invoice_table.h"
#include "app/ui/texts.h"

namespace pharnel {

ChangesBar::ChangesBar(const SearchResult& result, QWidget* parent) : QFrame(parent), _result(result) {
  setObjectName("changes_bar");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  _label = new QLabel(this);
  _label->setObjectName("changes_label");
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  _label->setToolTip(
      "Mới: không có trong lần tra cứu trước của cùng ngày. Đã đổi: trạng thái, số tiền, ngày hoặc bên "
      "mua/bán khác lần trước (rê chuột vào ô ở cột 'Thay đổi' để xem đổi gì).");
  _vanished_button = new QPushButton(this);
  _vanished_button->setObjectName("vanished_button");
  _vanished_button->setToolTip("Các hóa đơn lần tra cứu trước có, lần này cổng không trả về");
  _changes_only = new QCheckBox("Chỉ hiện mới và đã đổi", this);
  _changes_only->setObjectName("changes_only_check");
  row->addWidget(_label, 1);
  row->addWidget(_vanished_button);
  row->addWidget(_changes_only);
  hide();
  connect(_changes_only, &QCheckBox::toggled, this, &ChangesBar::changes_only_toggled);
  connect(_vanished_button, &QPushButton::clicked, this, &ChangesBar::_show_vanished);
}

// The form for a line without a comparison: the button and the toggle are hidden, since an earlier
// show_changes() may have left them visible. The toggle keeps its tick; only reset() clears it.
void ChangesBar::_show_text(const QString& text) {
  _label->setText(text);
  _vanished_button->hide();
  _changes_only->hide();
  show();
}

void ChangesBar::show_comparing() {
  _show_text("Đang so sánh với lần tra cứu trước…");
}

void ChangesBar::show_short(const QString& text) {
  _show_text(text);
}

void ChangesBar::show_changes(const SearchChanges& changes) {
  _label->setText(change_summary_text(changes));
  const int count = static_cast<int>(_result.vanished().size());
  _vanished_button->setText("Không còn trên cổng: " + _group_thousands(count));
  _vanished_button->setVisible(count > 0);
  // A first search has nothing to compare with, so the toggle is not offered. Otherwise it stays
  // visible but can be used only when a row would pass it: 0 new and 3 changed enable it, 0 and 0
  // disable it.
  _changes_only->setVisible(!changes.first());
  _changes_only->setEnabled(changes.new_count + changes.changed_count > 0);
  show();
}

void ChangesBar::reset() {
  // Unticking would emit toggled, which is passed on as changes_only_toggled. The blocker holds
  // that back until the method returns.
  const QSignalBlocker quiet(_changes_only);
  _changes_only->setChecked(false);
  hide();
}

// The invoices of the last comparison that the portal no longer returns, in a dialog.
void ChangesBar::_show_vanished() {
  // Read at the click, not when the line was shown, so the list is the one the result holds now.
  // It can be empty by then, and no dialog opens.
  const std::vector<VanishedInvoice>& vanished = _result.vanished();
  if (vanished.empty()) return;
  // Parented to the bar: the window of the bar is the tab's search window, not the main one.
  auto* dialog = new QDialog(this);
  dialog->setObjectName("vanished_dialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Không còn trên cổng");
  dialog->resize(900, 400);
  auto* layout = new QVBoxLayout(dialog);
  auto* note = new QLabel(dialog);
  note->setObjectName("vanished_note");
  note->setWordWrap(true);
  note->setText(
      QString("%1 hóa đơn có trong lần tra cứu trước của cùng ngày nhưng lần này cổng không trả về "
              "(có thể đã bị hủy, thay thế hoặc đổi ngày). Dưới đây là thông tin đã ghi nhớ lần trước; "
              "rê chuột vào cột 'Thay đổi' để xem lần cuối thấy trên cổng.")
          .arg(_group_thousands(static_cast<long long>(vanished.size()))));
  auto* rows = new InvoiceTableView(dialog);
  rows->setObjectName("vanished_table");
  InvoiceList invoices;
  RowNotesList notes;
  for (const auto& gone : vanished) {
    invoices.push_back(gone.invoice);
    // Notes pair with invoices by position, so both lists must grow together in this loop. Here a
    // note carries only the change text.
    notes.push_back({{}, gone.change, false});
  }
  rows->set_invoices(std::move(invoices), std::move(notes));
  rows->show_change_column_after_stt();
  // Nothing to mark or check on invoices that are gone.
  for (const int column : {_CHECKBOX_COLUMN, _MST_STATUS_COLUMN}) rows->setColumnHidden(column, true);
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton("Đóng", QDialogButtonBox::RejectRole)->setObjectName("vanished_close_button");
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(note);
  layout->addWidget(rows, 1);
  layout->addWidget(buttons);
  // open() returns at once. The dialog lives on by itself and is freed on closing, so nothing here
  // may rely on its being finished.
  dialog->open();
}

}  // namespace pharnel
