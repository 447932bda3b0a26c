#include "app/ui/invoice_view.h"

#include <QFileDialog>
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

namespace pharnel {
namespace {

const QString _SAVE_TITLE = "Lưu PDF";
// What the window manager's title bar and frame take around the view.
constexpr int _FRAME_ROOM = 40;

QCoro::Task<std::string> write_pdf(InvoicePtr detail, std::string path) {
  // Named locals: g++ 12 destroys a capturing lambda built inside a co_await operand twice.
  auto write = [detail = std::move(detail), path = std::move(path)] {
    return export_invoice_pdf(*detail, path);
  };
  auto writing = run_blocking(std::move(write));
  co_return co_await writing;
}

}  // namespace

QSize _invoice_view_size(const QSize& available) {
  return {std::min(900, available.width() - _FRAME_ROOM), std::min(760, available.height() - _FRAME_ROOM)};
}

InvoiceView::InvoiceView(const Invoice& row, InvoiceType invoice_type,
                         std::shared_ptr<InvoiceService> service, QWidget* parent)
    : QWidget(parent, Qt::Window),
      status_label(new QLabel("Đang tải chi tiết hóa đơn...", this)),
      browser(new QTextBrowser(this)),
      save_pdf_button(new QPushButton("Lưu PDF", this)),
      print_button(new QPushButton("In", this)),
      save_file_dialog([](QWidget* owner, const QString& caption, const QString& suggested) {
        return QFileDialog::getSaveFileName(owner, caption, suggested, "PDF (*.pdf)");
      }),
      _row(row),
      _service(std::move(service)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString("Hóa đơn %1 số %2 - %3")
                     .arg(QString::fromStdString(_row.khhdon.value_or("")),
                          QString::fromStdString(_row.shdon.value_or("")),
                          QString::fromStdString(_row.nbten.value_or(""))));
  if (const QScreen* shown_on = screen()) resize(_invoice_view_size(shown_on->availableGeometry().size()));
  status_label->setObjectName("status_label");
  status_label->setWordWrap(true);
  status_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  browser->setObjectName("invoice_browser");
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

  // The task holds its own copy of the row and the service: closing the view drops only the
  // callbacks, whose context is this window.
  AsyncRunner::instance().submit<InvoicePtr>(
      [service = _service, listed = std::make_shared<Invoice>(_row), invoice_type] {
        return service->get_invoice_detail(listed, invoice_type);
      },
      this, [this](InvoicePtr detail) { _on_loaded(std::move(detail)); },
      [this](const QString& message) { _on_load_failed(message); });
}

InvoiceView::~InvoiceView() = default;

void InvoiceView::_on_loaded(InvoicePtr detail) {
  // The check outcome belongs to the table's row; the detail is this view's own copy.
  detail->mst_check_status = _row.mst_check_status;
  detail->mst_check_risky = _row.mst_check_risky;
  detail->mst_check_failed = _row.mst_check_failed;
  _detail = std::move(detail);
  fill_invoice_document(*browser->document(), *_detail);
  status_label->clear();
  status_label->hide();
  save_pdf_button->setEnabled(true);
  print_button->setEnabled(true);
  emit loaded();
}

void InvoiceView::_on_load_failed(const QString& message) {
  status_label->setText("Không tải được hóa đơn: " + message);
  show_message_box(this, QMessageBox::Critical, "Lỗi xem hóa đơn", message);
  emit load_failed(message);
}

void InvoiceView::_on_save_pdf_clicked() {
  if (!_detail) return;
  const QString path =
      save_file_dialog(this, _SAVE_TITLE, QString::fromStdString(invoice_pdf_filename(*_detail)));
  if (path.isEmpty()) return;
  save_pdf_button->setEnabled(false);
  AsyncRunner::instance().submit<std::string>(
      [detail = _detail, path = path.toStdString()] { return write_pdf(detail, path); }, this,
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
  fill_invoice_document(copy, *_detail);
  copy.print(&printer);
}

}  // namespace pharnel
