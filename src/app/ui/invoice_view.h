#pragma once
// A window that shows one invoice as an accountant reads it, from the local store when its
// detail is kept there, otherwise fetched once from the portal; it saves the invoice as a
// PDF and prints it. Each view holds its own copy of the row it was opened from, so later
// searches and sorts of the table leave it as it is.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/infrastructure/async_runner.h"
#include "app/models/invoice.h"
#include "app/models/row_notes.h"
#include "app/services/invoice_service.h"
#include "app/ui/save_places.h"

class QLabel;
class QPushButton;
class QTextBrowser;

namespace pharnel {

// The view's size on a screen with `available` room: as large as an A4 page reads well, less
// what the title bar and the frame take, so that a 1366x768 screen shows it whole.
QSize _invoice_view_size(const QSize& available);

class SessionRecovery;

class InvoiceView : public QWidget {
  Q_OBJECT
 public:
  // Starts loading at once; the window deletes itself when closed, and a load still under
  // way then ends unseen. `check` is what the row shows of the taxpayer check, which the
  // document shows too; `invoice_type` is the one the row was searched with. With
  // `recovery`, a load refused for an expired session offers to sign in again and to load
  // again; the PDF is saved where `places` says (a new set of places without one).
  InvoiceView(InvoicePtr row, CheckNote check, InvoiceType invoice_type,
              std::shared_ptr<InvoiceService> service, QWidget* parent = nullptr,
              SessionRecovery* recovery = nullptr, std::shared_ptr<SavePlaces> places = nullptr);
  ~InvoiceView() override;

  QLabel* status_label;
  QTextBrowser* browser;
  QPushButton* save_pdf_button;
  QPushButton* print_button;
  std::shared_ptr<SavePlaces> save_places;

  // The type the row was searched with, which the detail is asked for.
  InvoiceType invoice_type() const { return _invoice_type; }
  // The full invoice shown, once loaded.
  const InvoicePtr& detail() const { return _detail; }

  void _on_loaded(InvoicePtr detail);
  void _on_load_failed(const TaskFailure& failure);
  void _on_save_pdf_clicked();
  void _on_print_clicked();

 signals:
  // The outcome of loading, after the window has shown it.
  void loaded();
  void load_failed(const QString& message);

 private:
  void _load();

  InvoicePtr _row;
  CheckNote _check;
  InvoiceType _invoice_type;
  QPointer<SessionRecovery> _recovery;
  std::shared_ptr<InvoiceService> _service;
  InvoicePtr _detail;
};

}  // namespace pharnel
