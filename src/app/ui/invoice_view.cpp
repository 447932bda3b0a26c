/*
 * Fetches one invoice's detail in the background and fills a text document with it, which the
 * window shows, writes to a PDF or prints. The constructor builds the widgets and calls _load,
 * whose result comes back to _on_loaded or _on_load_failed. Saving and printing both start from
 * _detail, so their buttons stay disabled until a load has set it. After an expired session, the
 * recovery object can run _load again on the same window.
 */
#include "app/ui/invoice_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

#include "app/exporters/invoice_document.h"
#include "app/exporters/invoice_pdf.h"
#include "app/ui/widgets.h"
#include "app/workspace/export_jobs.h"
#include "app/workspace/session_recovery.h"

namespace pharnel {
namespace {

const QString _SAVE_TITLE = "Lưu PDF";
// What the window manager's title bar and frame take around the view.
constexpr int _FRAME_ROOM = 40;

}  // namespace

// Takes the smaller of the preferred size and the room left, each direction on its own. With
// 1366x728 available, the width is min(900, 1326) = 900 and the height min(760, 688) = 688.
QSize _invoice_view_size(const QSize& available) {
  return {std::min(900, available.width() - _FRAME_ROOM), std::min(760, available.height() - _FRAME_ROOM)};
}

InvoiceView::InvoiceView(InvoicePtr row, CheckNote check, InvoiceType invoice_type,
                         std::shared_ptr<InvoiceService> service, QWidget* parent, SessionRecovery* recovery,
                         std::shared_ptr<SavePlaces> places)
    : QWidget(parent, Qt::Window),
      status_label(new QLabel("Đang tải chi tiết hóa đơn...", this)),
      browser(new QTextBrowser(this)),
      save_pdf_button(new QPushButton("Lưu PDF", this)),
      print_button(new QPushButton("In", this)),
      save_places(places ? std::move(places) : std::make_shared<SavePlaces>()),
      _row(std::move(row)),
      _check(std::move(check)),
      _invoice_type(invoice_type),
      _recovery(recovery),
      _service(std::move(service)) {
  // Closing deletes the object, so code that keeps a pointer to the view past that point needs a
  // guarded one, as _on_load_failed uses.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString("Hóa đơn %1 số %2 - %3")
                     .arg(QString::fromStdString(_row->khhdon.value_or("")),
                          QString::fromStdString(_row->shdon.value_or("")),
                          QString::fromStdString(_row->nbten.value_or(""))));
  // Without a screen the window keeps Qt's default size.
  if (const QScreen* shown_on = screen()) resize(_invoice_view_size(shown_on->availableGeometry().size()));
  status_label->setObjectName("status_label");
  status_label->setWordWrap(true);
  status_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  browser->setObjectName("invoice_browser");
  // A click on a link would otherwise make the browser load its target in place of the invoice.
  browser->setOpenLinks(false);
  save_pdf_button->setObjectName("save_pdf_button");
  print_button->setObjectName("print_button");
  save_pdf_button->setEnabled(false);
  print_button->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(status_label, 1);
  buttons->addWidget(save_pdf_button);
  buttons->addWidget(print_button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser, 1);
  connect(save_pdf_button, &QPushButton::clicked, this, &InvoiceView::_on_save_pdf_clicked);
  connect(print_button, &QPushButton::clicked, this, &InvoiceView::_on_print_clicked);

  _load();
}

void InvoiceView::_load() {
  status_label->setText("Đang tải chi tiết hóa đơn...");
  status_label->show();
  // The task holds its own share of the row and the service: closing the view drops only the
  // callbacks, whose context is this window.
  AsyncRunner::instance().submit<InvoicePtr>(
      [service = _service, listed = _row, invoice_type = _invoice_type] {
        return service->get_invoice_detail(listed, invoice_type);
      },
      this, [this](InvoicePtr detail) { _on_loaded(std::move(detail)); },
      [this](const TaskFailure& failure) { _on_load_failed(failure); });
}

InvoiceView::~InvoiceView() = default;

// _detail is set first because the document is filled from it and the two buttons enabled below
// read it. A reload after signing in passes here as well and replaces whatever the document held.
void InvoiceView::_on_loaded(InvoicePtr detail) {
  _detail = std::move(detail);
  fill_invoice_document(*browser->document(), *_detail, _check);
  status_label->clear();
  status_label->hide();
  save_pdf_button->setEnabled(true);
  print_button->setEnabled(true);
  emit loaded();
}

void InvoiceView::_on_load_failed(const TaskFailure& failure) {
  status_label->setText("Không tải được hóa đơn: " + failure.message);
  emit load_failed(failure.message);
  // Signing in again helps only with an expired session, and only when a recovery object was given
  // and still exists; every other failure ends with a plain error box.
  if (!failure.session_expired() || !_recovery) {
    show_message_box(this, QMessageBox::Critical, "Lỗi xem hóa đơn", failure.message);
    return;
  }
  // As every window of the company: sign in again, then load the same invoice again.
  _recovery->offer(
      [view = QPointer<InvoiceView>(this)] {
        // The sign-in may finish long after this window was closed and deleted; the guarded
        // pointer is then null and nothing is loaded.
        if (view) view->_load();
      },
      "Tải lại hóa đơn");
  // The reload is offered before the question is asked, so it is already registered when
  // request_sign_in runs.
  if (show_message_box_with_choice(this, QMessageBox::Critical, "Lỗi xem hóa đơn", failure.message,
                                   "Đăng nhập lại")) {
    _recovery->request_sign_in();
  }
}

void InvoiceView::_on_save_pdf_clicked() {
  if (!_detail) return;
  const QString path =
      save_places->ask_save_path(this, _SAVE_TITLE, invoice_pdf_filename(*_detail), SavePlaces::PDF);
  if (path.isEmpty()) return;
  // Disabled while the file is being written, so a second click cannot start another write; both
  // callbacks enable it again.
  save_pdf_button->setEnabled(false);
  AsyncRunner::instance().submit<std::string>(
      [detail = _detail, check = _check, path = path.toStdString()] {
        // The task works on its own copies of the detail, the check and the path, so it needs
        // nothing from the window while it runs.
        return write_pdf(detail, check, path);
      },
      this,
      [this](const std::string& written) {
        save_pdf_button->setEnabled(true);
        show_message_box(this, QMessageBox::Information, _SAVE_TITLE,
                         "Đã lưu tệp PDF:\n" + QString::fromStdString(written));
      },
      [this](const QString& message) {
        save_pdf_button->setEnabled(true);
        show_message_box(this, QMessageBox::Critical, "Lỗi lưu PDF", message);
      });
}

void InvoiceView::_on_print_clicked() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(QPageSize(QPageSize::A4));
  QPrintDialog dialog(&printer, this);
  dialog.setWindowTitle("In hóa đơn");
  if (dialog.exec() != QDialog::Accepted) return;
  QTextDocument copy;
  // The printer gets a document of its own, filled from the same detail and check, so paging it
  // for A4 leaves the one on screen as it is.
  fill_invoice_document(copy, *_detail, _check);
  copy.print(&printer);
}

}  // namespace pharnel
