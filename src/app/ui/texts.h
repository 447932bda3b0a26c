#pragma once
// The texts the search window and its jobs show the user that are built from outcomes, kept
// in one place so that wording stays alike across the jobs.

#include <QString>
#include <string>
#include <utility>

#include "app/infrastructure/async_runner.h"
#include "app/services/change_service.h"
#include "app/services/invoice_service.h"
#include "app/workspace/export_jobs.h"
#include "app/workspace/search_result.h"

namespace pharnel {

class Job;

// The summary of a taxpayer check and whether it is a warning (something risky or failed).
std::pair<QString, bool> _mst_check_summary(int checked, int risky, int failed, bool credentials_refused);

// The line shown after a search is compared with the last one, e.g. "So với lần tra cứu trước
// (14/12/2026 09:30): 12 mới, 2 đã đổi, 1 không còn"; empty when nothing was compared.
QString change_summary_text(const SearchChanges& changes);

// What changed in an invoice, field by field: "Trạng thái hóa đơn: Hóa đơn mới → 6; Tổng tiền:
// 10,50 → 12,00". A value the field lacked shows as "(trống)"; portal text is escaped and cut.
QString change_details_text(const std::vector<FieldChange>& fields);

// When an invoice gone from the portal was seen there: "Lần đầu thấy trên cổng: 01/03/2026
// 09:30; lần cuối: 14/03/2026 10:00".
QString vanished_seen_text(const InvoiceChange& change);

// The window's quiet line while details are fetched ahead: "Đã tải trước 420/1.250 chi tiết".
std::string prefetch_progress_text(int stored, int total);

// The message that ends a PDF batch.
QString _pdf_batch_summary(const PdfBatchOutcome& outcome);

// What a running job is doing, as the question on closing the window names it
// ("Đang xuất chi tiết").
QString job_busy_text(const Job& job);

// The question on closing the window while `job` runs.
QString stop_and_quit_question(const Job& job);

// The title of the box that says a job failed ("Lỗi tra cứu"), and the button that runs it
// again once signed in again ("Tra cứu lại").
QString job_failure_title(const Job& job);
QString job_retry_text(const Job& job);

// The title of `job`'s boxes ("Xuất Danh sách hóa đơn"), and of its progress box
// ("Đang tải chi tiết hóa đơn").
QString job_title(const Job& job);
QString job_progress_title(const Job& job);

// Said when the user asks for work and there are no rows for it: none searched, none marked,
// or no counterparty code among them.
enum class NothingFor { LIST, VAT_SUMMARY, DETAIL, PDF, CHECK, COUNTERPARTY };
QString nothing_to_do_text(NothingFor what);

// The note beside the filter when the rows shown were searched with another choice than the
// widgets show now: "Bảng đang hiện: Mua vào, 01/08/2026 - 31/08/2026".
QString shown_choice_text(const SearchChoice& choice);
// What "Xóa chi tiết đã lưu" removes, as its tooltip says.
QString clear_store_tooltip(bool remembers, const QString& store_path);

// The box after the user stopped `job`: (title, text).
std::pair<QString, QString> job_cancelled_message(const Job& job);

// Said when "Mở file" or "Mở thư mục" found no program to open `path` with.
QString cannot_open_text(const QString& path, bool folder);

// ---- The search window's jobs ----

// The check asked for before the status service was set up.
QString status_service_not_configured_text();
// The detail line of the progress boxes: pages of a search ("Đã tải 15/30 hóa đơn"), details
// fetched, the PDF batch (details first, then files, over twice the rows) and the check.
QString search_progress_text(int done, int total);
QString detail_progress_text(int done, int total);
QString pdf_progress_text(int done, int total);
QString check_progress_text(int done, int total);
// The status line once a detail batch knows how many details were stored already.
QString details_stored_text(int stored, int total);
// The success box of a workbook, and of the detail workbook with the invoices it skipped.
QString file_written_text(const std::string& path);
QString detail_written_text(const std::string& path, int skipped);
// The failure's text as the user reads it: a detail batch the portal stopped serving says how
// many details are missing, which ones and what the next run will fetch.
QString failure_text(const TaskFailure& failure);
// "Phiên đăng nhập đã hết hạn khi đang tải chi tiết: còn thiếu chi tiết của 20/30 hóa đơn (…)".
QString missing_details_text(const MissingDetails& details);
// The question before the clear and its outcome; `remembers`: the store keeps searches too.
QString clear_store_question(bool remembers);
QString store_cleared_text(std::pair<int, int> removed, bool remembers);
// What the sign-in dialog says: after the session expired, or for another company.
QString sign_in_explanation(bool expired);

// The sign-in dialog of "Thêm công ty", and the question before closing a company's tab
// while `job` of it runs.
QString add_company_explanation();
QString close_company_question(const QString& tax_code, const Job& job);
// A tab's title: the tax code, and the company's name once a search told it.
QString company_tab_text(const QString& tax_code, const QString& name);

}  // namespace pharnel
