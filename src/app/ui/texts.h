#pragma once
// The texts the search window and its jobs show the user that are built from outcomes, kept
// in one place so that wording stays alike across the jobs.

#include <QString>
#include <utility>

#include "app/workspace/export_jobs.h"

namespace pharnel {

class Job;

// The summary of a taxpayer check and whether it is a warning (something risky or failed).
std::pair<QString, bool> _mst_check_summary(int checked, int risky, int failed, bool credentials_refused);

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

// The box after the user stopped `job`: (title, text).
std::pair<QString, QString> job_cancelled_message(const Job& job);

// Said when "Mở file" or "Mở thư mục" found no program to open `path` with.
QString cannot_open_text(const QString& path, bool folder);

}  // namespace pharnel
