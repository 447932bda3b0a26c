/*
 * Takes several signed-in companies through the same chosen steps, one company at a time and one
 * invoice type at a time. _current, _type_index and _step together are the position of the run.
 * _next() looks at that position, _run_step() submits one background task for it, and the task's
 * success handler moves on through _step_done() back to _next(). A failure gives up the company
 * and goes on with the following one, except an expired session, which pauses the run until
 * signed_in_again(). Companies are added before start(), and a cancelled run also ends in
 * finished().
 */
#include "app/workspace/company_run.h"

#include <QDir>

#include "app/exporters/excel_exporter.h"
#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/logger.h"
#include "app/models/invoice_search.h"
#include "app/services/counterparty_check.h"
#include "app/utils/time_left.h"
#include "app/workspace/export_jobs.h"
#include "app/workspace/job.h"
#include "config.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger logger = get_logger("app.workspace.company_run");
  return logger;
}

// What one step of a company hands back to the run.
struct StepResult {
  InvoiceList rows;
  // When set, its text becomes the company's failure and the rows are not used.
  std::optional<std::string> shortfall;
  // Filled by check_step() alone; its presence tells the success handler to replace the notes.
  std::optional<MstCheckBatch> checked;
  int files = 0;
  int skipped = 0;
};

// Like the other step coroutines, it takes its arguments by value: they then live in the
// coroutine's frame while it is suspended, where a reference could dangle.
QCoro::Task<StepResult> search_step(std::shared_ptr<InvoiceService> service, InvoiceSearchFilter filter,
                                    ProgressCallback on_progress, CancelToken cancel) {
  QCoro::Task<SearchedInvoices> searching =
      service->search_all_checked(std::move(filter), DEFAULT_PAGE_SIZE, std::move(on_progress), cancel);
  SearchedInvoices found = co_await searching;
  StepResult result;
  result.rows = std::move(found.invoices);
  if (found.shortfall) result.shortfall = found.shortfall->text();
  co_return result;
}

QCoro::Task<StepResult> check_step(std::shared_ptr<TaxPayerService> service, MstCheckBatch batch,
                                   ProgressCallback on_progress, CancelToken cancel) {
  QCoro::Task<MstCheckBatch> checking =
      check_counterparties(std::move(service), std::move(batch), std::move(on_progress), cancel);
  StepResult result;
  result.checked = co_await checking;
  co_return result;
}

// Takes no cancel token, so a cancel during this step takes effect once the list is written and
// _next() runs.
QCoro::Task<StepResult> list_step(InvoiceList rows, CompanyRunChoice choice, InvoiceType type,
                                  std::string path) {
  QCoro::Task<std::string> writing =
      write_list(std::move(rows), choice.from_date, choice.to_date, type, path);
  co_await writing;
  StepResult result;
  result.files = 1;
  co_return result;
}

QCoro::Task<StepResult> detail_step(std::shared_ptr<InvoiceService> service, InvoiceList rows,
                                    InvoiceType type, std::string path, ProgressCallback on_progress,
                                    CancelToken cancel) {
  ProgressCallback on_stored = [](int, int) {};  // the run's progress line counts the details alone
  QCoro::Task<std::pair<std::string, int>> writing = fetch_and_export_detail(
      std::move(service), std::move(rows), type, std::move(path), std::move(on_progress), on_stored, cancel);
  const auto [written, skipped] = co_await writing;
  StepResult result;
  result.files = 1;
  result.skipped = skipped;
  co_return result;
}

// Unlike the list and detail steps, which count one file each, this one counts as many files as
// the batch reports written.
QCoro::Task<StepResult> pdf_step(std::shared_ptr<InvoiceService> service, InvoiceList rows,
                                 std::vector<CheckNote> checks, InvoiceType type, std::string folder,
                                 ProgressCallback on_progress, CancelToken cancel) {
  QCoro::Task<PdfBatchOutcome> writing = write_invoice_pdfs(
      std::move(service), std::move(rows), std::move(checks), type, folder, std::move(on_progress), cancel);
  const PdfBatchOutcome outcome = co_await writing;
  StepResult result;
  result.files = outcome.written;
  result.skipped = outcome.skipped;
  co_return result;
}

QString type_text(InvoiceType type) {
  return type == InvoiceType::SOLD ? "bán ra" : "mua vào";
}

}  // namespace

// The working state of one company. It is dropped when the run ends, while the results stay in
// _outcomes.
struct CompanyRun::Company {
  QString tax_code;
  std::unique_ptr<SessionManager> manager;
  std::shared_ptr<CompanySession> session;
  InvoiceList rows;               // of the type being run
  std::vector<CheckNote> checks;  // the check's note of each row, once checked
  // Its place in _outcomes, which differs from its place in _companies once a failed company was
  // added: after one failure the first real company is 0 there and 1 here. An index stays good
  // when the vector grows.
  std::size_t outcome = 0;
};

CompanyRun::CompanyRun(CompanyRunChoice choice, CompanyFactory make_company, QObject* parent)
    : QObject(parent), _choice(std::move(choice)), _make_company(std::move(make_company)) {
  qRegisterMetaType<CompanyRunProgress>();
}

// Tasks hold copies of this token, so work still under way learns that the run is gone.
CompanyRun::~CompanyRun() {
  _cancel.cancel();
}

void CompanyRun::add_company(std::unique_ptr<SessionManager> manager, const QString& tax_code) {
  auto company = std::make_unique<Company>();
  company->tax_code = tax_code;
  // The session is made from the manager before ownership moves into the company. Moving the
  // pointer leaves the manager itself at the same address.
  company->session = _make_company(*manager);
  company->session->signed_in(tax_code);
  company->manager = std::move(manager);
  company->outcome = _outcomes.size();
  CompanyRunOutcome outcome;
  outcome.tax_code = tax_code;
  _outcomes.push_back(outcome);
  _companies.push_back(std::move(company));
}

// Adds a result without a company, so the run never visits it but its failure still appears among
// the outcomes in the order of adding.
void CompanyRun::add_failed_company(const QString& tax_code, const QString& reason) {
  CompanyRunOutcome outcome;
  outcome.tax_code = tax_code;
  outcome.failure = reason;
  _outcomes.push_back(outcome);
}

void CompanyRun::start() {
  if (_running) return;
  _running = true;
  // A new token for each run, because a cancelled one would stop this run at its first step.
  _cancel = CancelToken::make();
  _started = std::chrono::steady_clock::now();
  _current = 0;
  _type_index = 0;
  _step = Step::SEARCH;
  log().info("Run for %d companies started", static_cast<int>(_companies.size()));
  // Queued, so that start() returns before any progress or finished() is emitted, even when there
  // are no companies.
  QMetaObject::invokeMethod(this, &CompanyRun::_next, Qt::QueuedConnection);
}

void CompanyRun::cancel() {
  if (!_running) return;
  // Only marks the token; the run ends when the task under way reports back. While a sign-in is
  // awaited no task will report, so the answer is given here, after the token is set, to end the
  // run instead of failing the company.
  _cancel.cancel();
  // A sign-in asked for is no longer waited for.
  if (_waiting_for_sign_in) signed_in_again(false);
}

// A unit is one step for one type of one company. Two companies, two types, and a check and a list
// besides the search make 2 * 2 * 3 = 12. The flags add as 0 or 1.
int CompanyRun::_units_total() const {
  int steps = 1 + _choice.check + _choice.list + _choice.detail + _choice.pdfs;
  return std::max(1, static_cast<int>(_companies.size() * _choice.types.size()) * steps);
}

// Falls through the steps that were not chosen: with PDFs alone, SEARCH leads straight to PDFS.
CompanyRun::Step CompanyRun::_following(Step step) const {
  switch (step) {
    case Step::SEARCH:
      if (_choice.check) return Step::CHECK;
      [[fallthrough]];
    case Step::CHECK:
      if (_choice.list) return Step::LIST;
      [[fallthrough]];
    case Step::LIST:
      if (_choice.detail) return Step::DETAIL;
      [[fallthrough]];
    case Step::DETAIL:
      if (_choice.pdfs) return Step::PDFS;
      [[fallthrough]];
    default:
      return Step::DONE;
  }
}

QString CompanyRun::_step_text(Step step) const {
  const QString type = type_text(_choice.types[_type_index]);
  switch (step) {
    case Step::SEARCH:
      return "Tra cứu hóa đơn " + type;
    case Step::CHECK:
      return "Kiểm tra tình trạng NNT (" + type + ")";
    case Step::LIST:
      return "Xuất Danh sách hóa đơn " + type;
    case Step::DETAIL:
      return "Xuất Chi tiết sản phẩm " + type;
    case Step::PDFS:
      return "Lưu PDF hóa đơn " + type;
    default:
      return "Xong";
  }
}

// `done` and `total` count within the current step, while the time left is worked out from the
// units of the whole run.
void CompanyRun::_report(int done, int total) {
  // Progress that arrives after the run has ended finds _companies empty and is dropped.
  if (_current >= _companies.size()) return;
  CompanyRunProgress where;
  where.company = static_cast<int>(_current);
  where.companies = static_cast<int>(_companies.size());
  where.tax_code = _companies[_current]->tax_code;
  where.step = _step_text(_step);
  where.done = done;
  where.total = total;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - _started);
  // Multiplied before the cast, so that a fraction of a second is not lost.
  const auto floor =
      std::chrono::milliseconds{static_cast<long long>(MIN_DELAY_BETWEEN_REQUESTS_SECONDS * 1000)};
  where.time_left = QString::fromStdString(
      format_time_left(estimate_time_left(_units_done, _units_total(), elapsed, floor)));
  emit progress(where);
}

// The next step of the company under way, or the next company.
void CompanyRun::_next() {
  if (_cancel.cancelled() || _current >= _companies.size()) {
    // Only a cancelled run still has companies here, the current one included; those with a
    // failure keep it. At a normal end the loop has nothing to do.
    for (std::size_t index = _current; index < _companies.size(); ++index) {
      CompanyRunOutcome& outcome = _outcomes[_companies[index]->outcome];
      if (outcome.failure.isEmpty()) outcome.cancelled = _cancel.cancelled();
    }
    // The state is settled before finished() is emitted, so a slot already sees the run as over.
    _running = false;
    _companies.clear();  // signs every company of the run out
    log().info("Run for many companies ended%s", _cancel.cancelled() ? " (stopped)" : "");
    emit finished();
    return;
  }
  if (_step == Step::DONE) {
    _step = Step::SEARCH;
    // Types turn inside companies: all steps for the first type, then all for the second, then the
    // next company. The entry of a finished company stays in place so that _current keeps its
    // meaning.
    if (++_type_index >= _choice.types.size()) {
      _type_index = 0;
      _companies[_current]->manager.reset();  // its work is done: signed out
      ++_current;
    }
    // Goes through the top again, since the cancel and the end of the list must be tested for the
    // new position.
    return _next();
  }
  // Shows the new step at once, before its first own report.
  _report(0, 0);
  _run_step();
}

// Submits one task for the current position, or moves on by itself when the step has nothing to do
// or its folder cannot be made. Needs a valid _current and a manager that has not been reset.
void CompanyRun::_run_step() {
  Company& company = *_companies[_current];
  const InvoiceType type = _choice.types[_type_index];
  const QString folder = QDir(_choice.folder).filePath(company.tax_code);
  // The search and the check write no files, so they do not create the folder.
  if (_step != Step::SEARCH && _step != Step::CHECK && !QDir().mkpath(folder)) {
    return _fail_company("Không tạo được thư mục " + folder);
  }
  // Each step has its own signal object, and both result handlers capture it to keep it alive
  // until the task reports.
  auto signal = make_progress_signal();
  connect(signal.get(), &_ProgressSignal::progress, this, &CompanyRun::_report);
  ProgressCallback on_progress = emitter(signal);
  const CancelToken cancel = _cancel;
  const std::shared_ptr<InvoiceService> service = company.session->invoices();
  std::function<QCoro::Task<StepResult>()> task;
  switch (_step) {
    case Step::SEARCH: {
      InvoiceSearchFilter filter;
      filter.from_date = format_date(_choice.from_date);
      filter.to_date = format_date(_choice.to_date);
      filter.invoice_type = type;
      // The lambda only calls the coroutine and passes copies; it is no coroutine itself, so
      // suspended work does not depend on its captures.
      task = [service, filter, on_progress, cancel] {
        return search_step(service, filter, on_progress, cancel);
      };
      break;
    }
    case Step::CHECK: {
      const std::shared_ptr<TaxPayerService> taxpayers = company.session->taxpayers();
      MstCheckBatch batch = MstCheckBatch::of(company.rows, type);
      if (!taxpayers->is_configured() || batch.codes_to_look_up() == 0) {
        // Nothing to look up, or no service to ask: the files are written without the column.
        _step = _following(_step);
        // A step passed over still counts as a unit, otherwise the done units would never reach
        // _units_total().
        ++_units_done;
        return _next();
      }
      task = [taxpayers, batch, on_progress, cancel] {
        return check_step(taxpayers, batch, on_progress, cancel);
      };
      break;
    }
    case Step::LIST: {
      const std::string path =
          QDir(folder)
              .filePath(QString::fromStdString(default_list_export_filename(
                  company.tax_code.toStdString(), _choice.from_date, _choice.to_date, type)))
              .toStdString();
      // The rows are copied, not moved, because the later steps for this type use them again.
      task = [rows = company.rows, choice = _choice, type, path] {
        return list_step(rows, choice, type, path);
      };
      break;
    }
    case Step::DETAIL: {
      const std::string path = QDir(folder)
                                   .filePath(QString::fromStdString(default_detail_export_filename(
                                       _choice.from_date, _choice.to_date, type)))
                                   .toStdString();
      task = [service, rows = company.rows, type, path, on_progress, cancel] {
        return detail_step(service, rows, type, path, on_progress, cancel);
      };
      break;
    }
    case Step::PDFS: {
      task = [service, rows = company.rows, checks = company.checks, type, folder = folder.toStdString(),
              on_progress,
              cancel] { return pdf_step(service, rows, checks, type, folder, on_progress, cancel); };
      break;
    }
    default:
      return _next();
  }
  if ((_step == Step::LIST || _step == Step::DETAIL || _step == Step::PDFS) && company.rows.empty()) {
    // No invoice of this type: no empty file.
    _step = _following(_step);
    ++_units_done;
    return _next();
  }
  // Remembered so that the handlers can tell a result of a company the run has already left.
  const std::size_t run_company = _current;
  AsyncRunner::instance().submit<StepResult>(
      std::move(task), this,
      [this, run_company, signal](StepResult result) {
        if (run_company != _current) return;
        Company& company = *_companies[_current];
        CompanyRunOutcome& outcome = _outcomes[company.outcome];
        if (_step == Step::SEARCH) {
          // An incomplete search fails the whole company before its rows are taken, so no files
          // are written from part of the invoices.
          if (result.shortfall) return _fail_company(QString::fromStdString(*result.shortfall));
          company.rows = std::move(result.rows);
          // Notes belong to the rows of the previous type and would not fit the new ones.
          company.checks.clear();
          // Added up over the types: 120 sold and 30 bought invoices give 150.
          outcome.invoices += static_cast<int>(company.rows.size());
        }
        if (result.checked) company.checks = apply_mst_check(*result.checked).notes;
        outcome.files += result.files;
        outcome.skipped += result.skipped;
        _step_done();
      },
      [this, run_company, signal](const TaskFailure& failure) {
        if (run_company != _current) return;
        // After a cancel the error is not recorded as a failure; _next() marks the company as
        // cancelled.
        if (_cancel.cancelled()) return _next();
        if (failure.session_expired()) {
          Company& company = *_companies[_current];
          log().info("Run: the session of a company expired; asking for a sign-in");
          // Set before the signal, because a directly connected slot may call signed_in_again()
          // before emit returns, and that answer would otherwise be ignored.
          _waiting_for_sign_in = true;
          return emit sign_in_needed(company.tax_code, *company.manager);
        }
        _fail_company(failure.message);
      });
}

void CompanyRun::_step_done() {
  ++_units_done;
  _step = _following(_step);
  _next();
}

void CompanyRun::signed_in_again(bool signed_in) {
  // A late or repeated answer must not start the step a second time.
  if (!_waiting_for_sign_in) return;
  _waiting_for_sign_in = false;
  if (_cancel.cancelled()) return _next();
  if (!signed_in) return _fail_company("Phiên đăng nhập hết hạn và chưa đăng nhập lại");
  // The same step again: what was fetched before the expiry is in the store.
  _run_step();
}

// Records the reason, signs the company out and moves to the next one, skipping its remaining
// types too. Counts of files already written stay in the outcome. The done units are set, not
// added: giving up the second company with two types and three steps each makes 2 * 2 * 3 = 12,
// wherever it stopped.
void CompanyRun::_fail_company(const QString& reason) {
  Company& company = *_companies[_current];
  _outcomes[company.outcome].failure = reason;
  log().warning("Run: a company was given up: %s", reason.toStdString());
  // Its remaining steps count as done, for the time left.
  _units_done = static_cast<int>((_current + 1) * _choice.types.size()) *
                (1 + _choice.check + _choice.list + _choice.detail + _choice.pdfs);
  company.manager.reset();
  _type_index = 0;
  _step = Step::SEARCH;
  ++_current;
  _next();
}

}  // namespace pharnel
