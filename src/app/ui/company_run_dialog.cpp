/*
 * Sets up one run over several companies, signs in to each, shows the progress and lists the
 * outcomes. The setup dialog yields the ticked companies and a checked choice, which begin() of
 * the flow takes. The flow then asks for one sign-in at a time, hands each session to the run, and
 * starts the run once the queue is empty. During the run it may ask for a sign-in again. When the
 * run finishes, the summary takes the place of the progress box and the flow deletes itself.
 */
#include "app/ui/company_run_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/recent_tax_codes.h"
#include "app/ui/sign_in_dialog.h"
#include "app/ui/texts.h"
#include "app/ui/widgets.h"
#include "app/utils/money.h"

namespace pharnel {
namespace {

// The casts are needed because chrono builds months and days from unsigned numbers, while QDate
// gives int.
Date to_date(const QDate& date) {
  return Date{std::chrono::year{date.year()}, std::chrono::month{static_cast<unsigned>(date.month())},
              std::chrono::day{static_cast<unsigned>(date.day())}};
}

// A code is listed once, compared as exact text. The first entry wins and keeps its tick, whatever
// a later call asks for.
void add_company_item(QListWidget* list, const QString& tax_code, bool ticked) {
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->text() == tax_code) return;
  }
  auto* item = new QListWidgetItem(tax_code, list);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  // An item shows a checkbox only once it has a check state, so this is needed for unticked
  // companies too.
  item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace

CompanyRunDialog::CompanyRunDialog(const QStringList& open, std::shared_ptr<SavePlaces> places,
                                   QWidget* parent)
    : QDialog(parent), _places(std::move(places)) {
  setObjectName("company_run_dialog");
  setWindowTitle("Chạy cho nhiều công ty");
  auto* layout = new QVBoxLayout(this);

  auto* companies = new QGroupBox("Công ty (MST)", this);
  auto* companies_layout = new QVBoxLayout(companies);
  company_list = new QListWidget(companies);
  company_list->setObjectName("run_company_list");
  // Open companies go in before the recent ones. In the other order, a company in both lists would
  // be added unticked and stay so.
  for (const QString& tax_code : open) add_company_item(company_list, tax_code, true);
  for (const QString& tax_code : recent_tax_codes()) add_company_item(company_list, tax_code, false);
  companies_layout->addWidget(company_list);
  auto* add_row = new QHBoxLayout;
  add_company_input = new QLineEdit(companies);
  add_company_input->setObjectName("run_add_company_input");
  add_company_input->setPlaceholderText("Thêm MST khác…");
  auto* add_button = new QPushButton("Thêm", companies);
  add_row->addWidget(add_company_input, 1);
  add_row->addWidget(add_button);
  companies_layout->addLayout(add_row);
  layout->addWidget(companies);

  auto* form = new QFormLayout;
  const QDate today = QDate::currentDate();
  // The period defaults to the whole of last month. On 15 March 2025, first is 1 February, and the
  // end is first plus a month less a day: 28 February. In January addMonths(-1) goes back to
  // December of the year before.
  const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
  from_date_edit = build_date_edit(first, "dd/MM/yyyy", this);
  from_date_edit->setObjectName("run_from_date_edit");
  to_date_edit = build_date_edit(first.addMonths(1).addDays(-1), "dd/MM/yyyy", this);
  to_date_edit->setObjectName("run_to_date_edit");
  auto* period = new QHBoxLayout;
  period->addWidget(from_date_edit);
  period->addWidget(new QLabel("đến", this));
  period->addWidget(to_date_edit);
  period->addStretch();
  form->addRow("Từ ngày:", period);
  purchase_check = new QCheckBox("Mua vào", this);
  purchase_check->setObjectName("run_purchase_check");
  purchase_check->setChecked(true);
  sold_check = new QCheckBox("Bán ra", this);
  sold_check->setObjectName("run_sold_check");
  sold_check->setChecked(true);
  auto* types = new QHBoxLayout;
  types->addWidget(purchase_check);
  types->addWidget(sold_check);
  types->addStretch();
  form->addRow("Loại:", types);
  list_check = new QCheckBox("Danh sách hóa đơn", this);
  list_check->setObjectName("run_list_check");
  list_check->setChecked(true);
  detail_check = new QCheckBox("Chi tiết sản phẩm", this);
  detail_check->setObjectName("run_detail_check");
  check_check = new QCheckBox("Kiểm tra tình trạng NNT", this);
  check_check->setObjectName("run_check_check");
  check_check->setToolTip("Kết quả kiểm tra được in trên các tệp PDF");
  pdf_check = new QCheckBox("PDF từng hóa đơn", this);
  pdf_check->setObjectName("run_pdf_check");
  auto* products = new QGridLayout;
  products->addWidget(list_check, 0, 0);
  products->addWidget(detail_check, 0, 1);
  products->addWidget(check_check, 1, 0);
  products->addWidget(pdf_check, 1, 1);
  form->addRow("Xuất:", products);
  folder_input = new QLineEdit(SavePlaces::start_folder("company_run"), this);
  folder_input->setObjectName("run_folder_input");
  folder_button = new QPushButton("Chọn…", this);
  folder_button->setObjectName("run_folder_button");
  auto* folder = new QHBoxLayout;
  folder->addWidget(folder_input, 1);
  folder->addWidget(folder_button);
  form->addRow("Thư mục:", folder);
  layout->addLayout(form);
  layout->addWidget(new QLabel("Mỗi công ty một thư mục con theo MST; tệp đã có không bị ghi đè.", this));
  problem_label = new QLabel(this);
  problem_label->setObjectName("run_problem_label");
  problem_label->setStyleSheet("color: #C62828;");
  problem_label->hide();
  layout->addWidget(problem_label);

  auto* buttons = new QDialogButtonBox(this);
  start_button = buttons->addButton("Bắt đầu", QDialogButtonBox::AcceptRole);
  start_button->setObjectName("run_start_button");
  buttons->addButton("Hủy", QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  // accept() is virtual, so this reaches the override below, which checks the choice before the
  // dialog may close.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(add_button, &QPushButton::clicked, this, &CompanyRunDialog::_add_typed_company);
  connect(add_company_input, &QLineEdit::returnPressed, this, &CompanyRunDialog::_add_typed_company);
  connect(folder_button, &QPushButton::clicked, this, [this] {
    const QString chosen = _places->ask_folder(this, "Chọn thư mục cho các công ty", "company_run");
    // An empty answer means no folder was picked, and the one already in the field stays.
    if (!chosen.isEmpty()) folder_input->setText(chosen);
  });
}

void CompanyRunDialog::_add_typed_company() {
  const QString tax_code = add_company_input->text().trimmed();
  // A code that fails the check stays in the input to be corrected, and only its first 20
  // characters are quoted, so a long paste cannot stretch the dialog. Surrounding spaces are
  // dropped before the check.
  if (!looks_like_tax_code(tax_code)) {
    problem_label->setText("MST không hợp lệ: " + tax_code.left(20));
    problem_label->show();
    return;
  }
  // Takes away the message of an earlier attempt, which no longer applies.
  problem_label->hide();
  add_company_item(company_list, tax_code, true);
  add_company_input->clear();
}

// Gives the ticked codes in list order, which is also the order in which the flow asks for the
// sign-ins.
QStringList CompanyRunDialog::chosen_companies() const {
  QStringList chosen;
  for (int row = 0; row < company_list->count(); ++row) {
    if (company_list->item(row)->checkState() == Qt::Checked) chosen << company_list->item(row)->text();
  }
  return chosen;
}

// A plain snapshot of the widgets, with nothing checked. Before accept() has passed, it may hold
// no invoice type, dates in the wrong order or a folder that does not exist.
CompanyRunChoice CompanyRunDialog::choice() const {
  CompanyRunChoice choice;
  choice.from_date = to_date(from_date_edit->date());
  choice.to_date = to_date(to_date_edit->date());
  if (purchase_check->isChecked()) choice.types.push_back(InvoiceType::PURCHASE);
  if (sold_check->isChecked()) choice.types.push_back(InvoiceType::SOLD);
  choice.list = list_check->isChecked();
  choice.detail = detail_check->isChecked();
  choice.check = check_check->isChecked();
  choice.pdfs = pdf_check->isChecked();
  choice.folder = folder_input->text().trimmed();
  return choice;
}

void CompanyRunDialog::accept() {
  const CompanyRunChoice chosen = choice();
  QString problem;
  // Only the first problem found is shown. Equal dates pass and give a one-day period. The check
  // of taxpayers needs the PDFs as well, since its results are printed on them. The folder is
  // tested for being empty first, because QDir takes an empty path as the working directory, which
  // would pass as existing.
  if (chosen_companies().isEmpty())
    problem = "Chọn ít nhất một công ty.";
  else if (chosen.types.empty())
    problem = "Chọn Mua vào, Bán ra hoặc cả hai.";
  else if (!chosen.list && !chosen.detail && !chosen.check && !chosen.pdfs)
    problem = "Chọn ít nhất một thứ để xuất.";
  else if (chosen.check && !chosen.pdfs)
    problem = "Kết quả kiểm tra NNT được in trên PDF: chọn thêm PDF từng hóa đơn.";
  else if (from_date_edit->date() > to_date_edit->date())
    problem = "Từ ngày phải trước Đến ngày.";
  else if (chosen.folder.isEmpty() || !QDir(chosen.folder).exists())
    problem = "Chọn một thư mục có sẵn.";
  if (!problem.isEmpty()) {
    problem_label->setText(problem);
    problem_label->show();
    // Leaving before QDialog::accept() keeps the dialog open with everything the user entered.
    return;
  }
  // Remembered only once the whole choice has passed, under the same key that fills the folder
  // field when the dialog is next built.
  SavePlaces::remember_folder("company_run", chosen.folder);
  QDialog::accept();
}

CompanyRunProgressDialog::CompanyRunProgressDialog(CompanyRun& run, QWidget* parent)
    : QDialog(parent), _run(run) {
  setObjectName("company_run_progress");
  setWindowTitle("Chạy cho nhiều công ty");
  setMinimumWidth(460);
  auto* layout = new QVBoxLayout(this);
  company_label = new QLabel("Đang bắt đầu…", this);
  company_label->setObjectName("run_company_label");
  QFont bold = company_label->font();
  bold.setBold(true);
  company_label->setFont(bold);
  step_label = new QLabel(this);
  step_label->setObjectName("run_step_label");
  progress_bar = new QProgressBar(this);
  // A range from 0 to 0 makes Qt draw a busy bar, which fits until the first report brings a
  // total.
  progress_bar->setRange(0, 0);
  time_label = new QLabel(this);
  time_label->setObjectName("run_time_label");
  cancel_button = new QPushButton("Hủy", this);
  cancel_button->setObjectName("run_cancel_button");
  cancel_button->setToolTip("Dừng sau yêu cầu đang chạy; các tệp đã ghi được giữ lại");
  layout->addWidget(company_label);
  layout->addWidget(step_label);
  layout->addWidget(progress_bar);
  layout->addWidget(time_label);
  layout->addWidget(cancel_button, 0, Qt::AlignRight);
  // The button shares reject() with the Escape key and the window's close button, so all three
  // stop the run in the same way.
  connect(cancel_button, &QPushButton::clicked, this, &CompanyRunProgressDialog::reject);
  connect(&run, &CompanyRun::progress, this, [this](const CompanyRunProgress& where) {
    // where.company counts from 0, so the first of 3 companies reads as 1/3.
    company_label->setText(
        QString("Công ty %1/%2: %3").arg(where.company + 1).arg(where.companies).arg(where.tax_code));
    step_label->setText(
        where.total > 0 ? QString("%1: %2/%3").arg(where.step).arg(where.done).arg(where.total) : where.step);
    // A step without a known total turns the bar back to busy, and a negative total is treated as
    // 0. The range is set before the value because QProgressBar ignores a value outside its range.
    progress_bar->setRange(0, std::max(where.total, 0));
    progress_bar->setValue(where.done);
    time_label->setText("Cả lượt chạy " + where.time_left);
  });
}

// Does not call QDialog::reject(), so the box stays open after the request to stop. The flow hides
// it when the run reports that it has finished.
void CompanyRunProgressDialog::reject() {
  // Closing stops the run as "Hủy" does; the box goes once the request in flight ended.
  cancel_button->setEnabled(false);
  step_label->setText("Đang dừng sau yêu cầu đang chạy…");
  _run.cancel();
}

// The outcomes are copied into the cells as text and the folder is captured by value, so neither
// argument has to outlive the constructor.
CompanyRunSummary::CompanyRunSummary(const std::vector<CompanyRunOutcome>& outcomes, const QString& folder,
                                     QWidget* parent)
    : QDialog(parent) {
  setObjectName("company_run_summary");
  setWindowTitle("Kết quả chạy cho nhiều công ty");
  resize(760, 360);
  auto* layout = new QVBoxLayout(this);
  table = new QTableWidget(static_cast<int>(outcomes.size()), 5, this);
  table->setObjectName("run_summary_table");
  table->setHorizontalHeaderLabels({"Công ty", "Hóa đơn", "Tệp đã ghi", "Bỏ qua", "Lỗi"});
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  for (int row = 0; row < static_cast<int>(outcomes.size()); ++row) {
    const CompanyRunOutcome& outcome = outcomes[static_cast<std::size_t>(row)];
    // A failure goes before a cancellation: a company with both shows the failure text. With
    // neither, the cell stays empty.
    const QString failed = !outcome.failure.isEmpty() ? outcome.failure
                           : outcome.cancelled        ? QString("Đã dừng (Hủy)")
                                                      : QString();
    const QStringList cells{outcome.tax_code, QString::fromStdString(format_count_vn(outcome.invoices)),
                            QString::number(outcome.files), QString::number(outcome.skipped), failed};
    for (int column = 0; column < cells.size(); ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      // The error text can be longer than its column, so the tooltip holds it in full.
      if (column == 4) item->setToolTip(failed);
      if (column >= 1 && column <= 3) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Red marks a failure in every cell of the row. A company that was only stopped keeps the
      // normal colour.
      if (!outcome.failure.isEmpty()) item->setForeground(QColor("#C62828"));
      table->setItem(row, column, item);
    }
  }
  // Must follow the filling of the rows, because the widths are measured from the cells present at
  // this moment.
  table->resizeColumnsToContents();
  layout->addWidget(table);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Đóng", QDialogButtonBox::RejectRole);
  open_folder_button = buttons->addButton("Mở thư mục", QDialogButtonBox::ActionRole);
  open_folder_button->setObjectName("run_open_folder_button");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(open_folder_button, &QPushButton::clicked, this,
          [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
}

CompanyRunFlow::CompanyRunFlow(CompanySessions& sessions, CompanyRun::CompanyFactory make_company,
                               QWidget* window)
    : QObject(window), _sessions(sessions), _window(window), _make_company(std::move(make_company)) {}

void CompanyRunFlow::begin(const QStringList& companies, const CompanyRunChoice& choice) {
  // The run is a child of the flow, so it lives until the flow is deleted after the finish.
  _run = new CompanyRun(choice, _make_company, this);
  _to_sign_in = companies;
  connect(_run, &CompanyRun::sign_in_needed, this, &CompanyRunFlow::_sign_in_again);
  // The progress box goes first, then the outcomes are announced and the summary opens. The
  // summary belongs to the window, not to the flow, so it outlives it. The flow uses deleteLater()
  // because this handler runs inside a signal of the run, its own child, which must not be
  // destroyed before the signal returns.
  connect(_run, &CompanyRun::finished, this, [this] {
    if (_progress) _progress->hide();
    if (_progress) _progress->deleteLater();
    QApplication::beep();
    emit finished(_run->outcomes());
    auto* summary = new CompanyRunSummary(_run->outcomes(), _run->choice().folder, _window);
    summary->setAttribute(Qt::WA_DeleteOnClose);
    summary->open();
    deleteLater();
  });
  _sign_in_next();
}

// The captchas one after another, before anything runs.
void CompanyRunFlow::_sign_in_next() {
  // Also true at once when begin() was given no companies: the run then starts without any
  // sign-in.
  if (_to_sign_in.isEmpty()) return _start();
  const QString tax_code = _to_sign_in.takeFirst();
  // Held in a member because the dialog works on this session while this method has long returned.
  // The finished handler moves it on, so only one sign-in can be under way at a time.
  _signing_in = _sessions.new_session();
  // Counted after the current company was taken off: with 3 companies, the first box says 2 are
  // left.
  const int left = static_cast<int>(_to_sign_in.size());
  auto* dialog =
      new SignInDialog(*_signing_in, "Đăng nhập " + tax_code,
                       QString("Đăng nhập trước khi chạy (còn %1 công ty sau công ty này). Bấm Hủy để "
                               "bỏ qua công ty này.")
                           .arg(left),
                       tax_code, _window);
  dialog->setObjectName("run_sign_in_dialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // finished comes for both accepting and rejecting, so the queue moves on either way.
  connect(dialog, &QDialog::finished, this, [this, dialog, tax_code](int result) {
    const QString signed_in = dialog->signed_in_tax_code();
    if (result == QDialog::Accepted && !signed_in.isEmpty()) {
      // The run gets the code that was really signed in, as the dialog reports it. A company that
      // was skipped is recorded under the code that was asked for.
      _run->add_company(std::move(_signing_in), signed_in);
    } else {
      // The session is kept, not destroyed, because the dialog built on it still exists at this
      // point.
      _spares.push_back(std::move(_signing_in));
      _run->add_failed_company(tax_code, "Chưa đăng nhập");
    }
    // Queued, so that the next dialog is built only after this one's handler has returned. A
    // direct call would nest one sign-in inside another for each company.
    QMetaObject::invokeMethod(this, &CompanyRunFlow::_sign_in_next, Qt::QueuedConnection);
  });
  dialog->open();
}

void CompanyRunFlow::_start() {
  // The box connects to the run's progress in its constructor, so it must exist before start() or
  // the first reports would be missed.
  _progress = new CompanyRunProgressDialog(*_run, _window);
  _progress->show();
  _run->start();
}

// Called in the middle of a run when a company's session needs a new sign-in. The manager is the
// one the run passed in, so the sign-in renews that session and creates no other.
void CompanyRunFlow::_sign_in_again(const QString& tax_code, SessionManager& manager) {
  // The user may be away while the run goes on: a sound says someone is needed.
  QApplication::beep();
  auto* dialog = new SignInDialog(manager, "Đăng nhập lại " + tax_code, sign_in_explanation(true), tax_code,
                                  _progress ? static_cast<QWidget*>(_progress) : _window);
  dialog->setObjectName("run_sign_in_dialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The run learns the answer only here, so a cancelled box must report too, as false. Otherwise
  // the run would never hear that the user declined.
  connect(dialog, &QDialog::finished, this,
          [this](int result) { _run->signed_in_again(result == QDialog::Accepted); });
  dialog->open();
}

}  // namespace pharnel
