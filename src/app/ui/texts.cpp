/*
 * Composes the Vietnamese messages, titles and questions of the user interface from counts,
 * outcomes, search changes and jobs. The functions keep no changing state, so the same input gives
 * the same text and they can be called in any order. Texts about a job are looked up by its
 * objectName, with a general wording for names that have no entry; renaming a job therefore means
 * updating these tables as well. Longer messages start from a sentence that is always present and
 * add paragraphs only for counts above zero.
 */
#include "app/ui/texts.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <map>

#include "app/ui/invoice_table.h"
#include "app/utils/money.h"
#include "app/utils/safe_text.h"
#include "app/workspace/job.h"

namespace pharnel {

// Returns the message together with a flag saying whether anything needs attention. With 40
// checked, 2 risky and none failed, the text has the count and the risk paragraph and the flag is
// true; with 40, 0 and 0 and no refusal, it is the count alone and the flag is false.
std::pair<QString, bool> _mst_check_summary(int checked, int risky, int failed, bool credentials_refused) {
  QString text = QString("Đã kiểm tra %1 NNT.").arg(checked);
  if (risky > 0) {
    text +=
        QString(
            "\n\nPhát hiện %1 hóa đơn có NNT đối tác không hoạt động / rủi ro thuế (tô đỏ trong bảng, xem "
            "cột '%2').")
            .arg(risky)
            .arg(QString::fromUtf8(_MST_STATUS_HEADER));
  }
  if (credentials_refused) {
    // Every lookup would be refused alike: the rate-limit advice would send the user round in circles.
    text += QString(
                "\n\n%1 NNT chưa kiểm tra được vì dịch vụ tra cứu từ chối mã khách hàng hoặc khóa API. Cách "
                "sửa: bấm \"⚙ Cài đặt\", chọn \"Mã và khóa dịch vụ…\" và nhập lại mã khách hàng và khóa API "
                "theo thông tin nhà cung cấp dịch vụ cấp.")
                .arg(failed);
  } else if (failed > 0) {
    text += QString(
                "\n\n%1 NNT kiểm tra thất bại (server giới hạn tốc độ/quota, KHÔNG phải không tồn tại) - bấm "
                "lại nút này để kiểm tra lại số còn lại.")
                .arg(failed);
  }
  // A refusal raises the flag by itself, even when the failed count is zero.
  return {text, risky > 0 || failed > 0 || credentials_refused};
}

namespace {

// Uses a fixed offset of seven hours from UTC, so the shown time does not depend on the time zone
// of the machine. A moment at 18:30 UTC on 1 March reads 01:30 on 2 March.
std::string _shown_moment(std::chrono::system_clock::time_point moment) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(7 * 3600)).toString("dd/MM/yyyy HH:mm").toStdString();
}

// A value shown in a "what changed" text is cut to this many characters.
const std::size_t _MAX_VALUE_CHARS = 60;

std::string _shown_value(const std::string& text) {
  // An explicit word stands for an empty value, so a field that was filled in or cleared does not
  // leave a blank beside the arrow.
  if (text.empty()) return "(trống)";
  return escaped_for_log(text, _MAX_VALUE_CHARS);
}

}  // namespace

// Joins the fields into one line, with "; " only between entries. A field labelled A going from 5
// to empty, then B from x to y, gives "A: 5 → (trống); B: x → y". No fields give an empty text.
QString change_details_text(const std::vector<FieldChange>& fields) {
  std::string text;
  for (const FieldChange& field : fields) {
    if (!text.empty()) text += "; ";
    text += field.label + ": " + _shown_value(field.before) + " → " + _shown_value(field.after);
  }
  return QString::fromStdString(text);
}

QString vanished_seen_text(const InvoiceChange& change) {
  return QString::fromStdString("Lần đầu thấy trên cổng: " + _shown_moment(change.first_seen) +
                                "; lần cuối: " + _shown_moment(change.last_seen));
}

// Three cases are told apart: no comparison made gives an empty text, a comparison without earlier
// searches gives the first-time sentence, and otherwise the counts follow an introduction. The two
// early returns also guarantee that front() and back() below have an element to read.
QString change_summary_text(const SearchChanges& changes) {
  if (!changes.compared) return "";
  if (changes.previous_searches.empty())
    return "Lần tra cứu đầu tiên cho khoảng ngày này: chưa có gì để so sánh.";
  const auto& searches = changes.previous_searches;
  std::string text;
  if (!changes.previous_searched_by.empty()) {
    // Colleagues share the searches: say whose search this one is compared with.
    std::vector<std::string> users;
    // Keeps each user once, in order of first appearance, so someone who searched several times is
    // named a single time. The list "u1", "", "u1" becomes "u1, ?", because an empty user name is
    // shown as a question mark.
    for (const auto& user : changes.previous_searched_by) {
      if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
    }
    std::string names;
    for (const auto& user : users) names += (names.empty() ? "" : ", ") + (user.empty() ? "?" : user);
    // One earlier search is shown with its moment, several with the first and last moment of the
    // list. The range reads correctly only while previous_searches is ordered by time.
    text = searches.size() == 1
               ? "So với lần tra cứu trước của " + names + " lúc " + _shown_moment(searches.front()) + ": "
               : "So với các lần tra cứu trước của " + names + " (" + _shown_moment(searches.front()) +
                     " – " + _shown_moment(searches.back()) + "): ";
  } else {
    text = searches.size() == 1 ? "So với lần tra cứu trước (" + _shown_moment(searches.front()) + "): "
                                : "So với các lần tra cứu trước (" + _shown_moment(searches.front()) + " – " +
                                      _shown_moment(searches.back()) + "): ";
  }
  text += format_count_vn(changes.new_count) + " mới, " + format_count_vn(changes.changed_count) +
          " đã đổi, " + format_count_vn(static_cast<long long>(changes.vanished.size())) + " không còn";
  // Days searched for the first time have nothing to be compared with, so they are reported apart
  // from the three counts, and only when there are some.
  if (changes.uncovered_days > 0)
    text += "; " + format_count_vn(changes.uncovered_days) + " ngày tra cứu lần đầu";
  return QString::fromStdString(text);
}

std::string prefetch_progress_text(int stored, int total) {
  return "Đã tải trước " + format_count_vn(stored) + "/" + format_count_vn(total) + " chi tiết";
}

// The written count and the folder are always given, even when the count is zero; skipped and
// remaining invoices get separate paragraphs because the first failed and the others were never
// reached after a cancel.
QString _pdf_batch_summary(const PdfBatchOutcome& outcome) {
  QString text = QString("Đã lưu %1 tệp PDF vào thư mục:\n%2")
                     .arg(outcome.written)
                     .arg(QString::fromStdString(outcome.folder));
  if (outcome.skipped > 0) {
    text += QString("\n\nLưu ý: bỏ qua %1 hóa đơn do lỗi khi tải chi tiết hoặc ghi tệp (xem log).")
                .arg(outcome.skipped);
  }
  if (outcome.remaining > 0) {
    text += QString("\n\nĐã hủy: %1 hóa đơn chưa được lưu.").arg(outcome.remaining);
  }
  return text;
}

// This table also feeds the closing and quitting questions and the progress titles, so a wording
// changed here changes there too. The texts carry no final punctuation, because those questions
// append "..." themselves.
QString job_busy_text(const Job& job) {
  static const std::map<QString, QString> texts{
      {"search_job", "Đang tra cứu hóa đơn"},        {"compare_job", "Đang so sánh với lần tra cứu trước"},
      {"list_job", "Đang xuất danh sách hóa đơn"},   {"detail_job", "Đang xuất chi tiết"},
      {"check_job", "Đang kiểm tra tình trạng NNT"}, {"clear_job", "Đang xóa chi tiết đã lưu"},
      {"pdf_job", "Đang lưu PDF hóa đơn"},
  };
  const auto text = texts.find(job.objectName());
  return text != texts.end() ? text->second : QString("Đang chạy một việc");
}

QString add_company_explanation() {
  return "Đăng nhập thêm một công ty: công ty đó có tab riêng, các tab đang mở vẫn giữ nguyên.";
}

QString close_company_question(const QString& tax_code, const Job& job) {
  return job_busy_text(job) + "... Dừng và đăng xuất công ty " + tax_code +
         "?\n\nNhững gì đã tải được giữ lại trên máy, như khi bấm \"Hủy\".";
}

QString company_tab_text(const QString& tax_code, const QString& name) {
  if (name.isEmpty()) return tax_code;
  // A long name would make every tab wide: the tab says the start, the tooltip the whole.
  const QString shown = name.size() > 28 ? name.left(27) + "…" : name;
  return tax_code + " · " + shown;
}

QString stop_and_quit_question(const Job& job) {
  return job_busy_text(job) +
         "... Dừng và thoát?\n\nNhững gì đã tải được giữ lại trên máy, như khi bấm \"Hủy\".";
}

namespace {

// Shared lookup for the job tables below. The caller supplies the fallback, so a job without an
// entry still gets a usable text.
QString _by_job(const Job& job, const std::map<QString, QString>& texts, const QString& otherwise) {
  const auto text = texts.find(job.objectName());
  return text != texts.end() ? text->second : otherwise;
}

const QString _NOTHING_CHANGED = "Đã hủy. Không có gì được ghi hay thay đổi.";

}  // namespace

QString job_failure_title(const Job& job) {
  static const std::map<QString, QString> texts{
      {"search_job", "Lỗi tra cứu"},
      {"list_job", "Lỗi xuất Danh sách hóa đơn"},
      {"detail_job", "Lỗi xuất Chi tiết sản phẩm"},
      {"check_job", "Lỗi kiểm tra tình trạng NNT"},
      {"clear_job", "Xóa chi tiết đã lưu"},
      {"pdf_job", "Lỗi lưu PDF hóa đơn"},
  };
  return _by_job(job, texts, "Lỗi");
}

// Only jobs with a wording of their own are listed; for example, "check_job" gets the general
// "Chạy lại".
QString job_retry_text(const Job& job) {
  static const std::map<QString, QString> texts{
      {"search_job", "Tra cứu lại"},
      {"detail_job", "Xuất lại Chi tiết sản phẩm"},
      {"pdf_job", "Lưu lại PDF"},
  };
  return _by_job(job, texts, "Chạy lại");
}

QString job_title(const Job& job) {
  static const std::map<QString, QString> titles{
      {"search_job", "Tra cứu hóa đơn"},
      {"list_job", "Xuất Danh sách hóa đơn"},
      {"detail_job", "Xuất Chi tiết sản phẩm"},
      {"check_job", "Kiểm tra tình trạng NNT"},
      {"clear_job", "Xóa chi tiết đã lưu"},
      {"pdf_job", "Lưu PDF hóa đơn"},
      {"compare_job", "So sánh với lần tra cứu trước"},
  };
  return _by_job(job, titles, "Pharnel");
}

QString job_progress_title(const Job& job) {
  static const std::map<QString, QString> titles{
      {"detail_job", "Đang tải chi tiết hóa đơn"},
  };
  // Only the detail job has a separate title here, since its busy text speaks of exporting while
  // the progress shown is the download. The other jobs reuse their busy text.
  return _by_job(job, titles, job_busy_text(job));
}

// The detail job has its own message because details downloaded before the cancel stay on the
// machine and shorten the next export. The others get the sentence saying that nothing was written
// or changed.
std::pair<QString, QString> job_cancelled_message(const Job& job) {
  if (job.objectName() == "detail_job") {
    return {job_title(job),
            "Đã hủy. Chưa ghi file nào.\n\nCác chi tiết đã tải được giữ lại trên máy, lần xuất sau sẽ nhanh "
            "hơn."};
  }
  return {job_title(job), _NOTHING_CHANGED};
}

QString nothing_to_do_text(NothingFor what) {
  const QString mark_first = "Vui lòng chọn ít nhất 1 hóa đơn (dùng checkbox hoặc 'Chọn tất cả') trước khi ";
  switch (what) {
    case NothingFor::LIST:
      return "Không có dữ liệu để xuất. Vui lòng tra cứu trước.";
    case NothingFor::VAT_SUMMARY:
      return "Không có dữ liệu để tổng hợp. Vui lòng tra cứu trước.";
    case NothingFor::DETAIL:
      return mark_first + "xuất chi tiết.";
    case NothingFor::PDF:
      return mark_first + "lưu PDF.";
    case NothingFor::CHECK:
      return "Không có dữ liệu để kiểm tra. Vui lòng tra cứu trước.";
    case NothingFor::COUNTERPARTY:
      return "Không có MST đối tác nào để kiểm tra trong danh sách hiện tại.";
  }
  // Each case above returns, so this line is reached only by a value that has no case, and it
  // gives an empty text.
  return {};
}

QString shown_choice_text(const SearchChoice& choice) {
  const QString type = choice.invoice_type == InvoiceType::SOLD ? "Bán ra" : "Mua vào";
  return "Bảng đang hiện: " + type + ", " + QString::fromStdString(format_date(choice.from_date)) + " - " +
         QString::fromStdString(format_date(choice.to_date));
}

// Both wordings end with an open bracket, which the path and the closing bracket complete. The
// path is joined on rather than passed through arg(), so percent signs in it stay as they are.
QString clear_store_tooltip(bool remembers, const QString& store_path) {
  return QString(remembers
                     ? "Xóa các chi tiết hóa đơn và các kết quả tra cứu đã ghi nhớ (để so sánh thay đổi) "
                       "của công ty đang đăng nhập, lưu trên máy này ("
                     : "Xóa các chi tiết hóa đơn của công ty đang đăng nhập đã lưu trên máy này (") +
         store_path + ")";
}

QString cannot_open_text(const QString& path, bool folder) {
  return QString(folder ? "Không tìm thấy chương trình để mở thư mục. Thư mục nằm ở:\n%1"
                        : "Không tìm thấy chương trình để mở tệp. Tệp nằm ở:\n%1")
      .arg(path);
}

// ---- The search window's jobs ----

QString status_service_not_configured_text() {
  return "Dịch vụ tra cứu tình trạng NNT chưa được cấu hình, nên chưa thể kiểm tra.\n\n"
         "Cách cấu hình: bấm \"⚙ Cài đặt\" (góc trên bên phải cửa sổ), chọn \"Mã và khóa dịch vụ…\" và "
         "nhập mã khách hàng và khóa API do nhà cung cấp dịch vụ cấp.\n\n"
         "Máy do quản trị viên cài đặt có thể dùng biến môi trường thay cho hộp này (nếu đặt, chúng được ưu "
         "tiên): PHARNEL_XINVOICE_CLIENT_ID, PHARNEL_XINVOICE_API_KEY và địa chỉ dịch vụ "
         "PHARNEL_XINVOICE_URL.";
}

QString search_progress_text(int done, int total) {
  return QString("Đã tải %1/%2 hóa đơn").arg(done).arg(total);
}

QString detail_progress_text(int done, int total) {
  return QString("Đã tải chi tiết %1/%2 hóa đơn").arg(done).arg(total);
}

// The remaining number is the difference of the two counts: 8 stored of 10 says that 2 will be
// downloaded. Once stored reaches total, the other sentence is used, so a zero or negative
// remainder is never shown.
QString details_stored_text(int stored, int total) {
  const QString stored_part =
      QString("Đang xử lý... %1/%2 hóa đơn đã có chi tiết lưu trên máy, ").arg(stored).arg(total);
  return stored_part + (stored >= total ? QString("không cần tải thêm hóa đơn nào.")
                                        : QString("chỉ tải %1 hóa đơn còn lại.").arg(total - stored));
}

// The total counts two steps for each invoice, first the download of its details and then the PDF,
// so half of it is the number of invoices. With a total of 10, done 3 reads as details 3/5, done 5
// still as details 5/5, and done 7 as PDF 2/5.
QString pdf_progress_text(int done, int total) {
  const int count = total / 2;
  return done <= count ? detail_progress_text(done, count)
                       : QString("Đã lưu %1/%2 tệp PDF").arg(done - count).arg(count);
}

QString check_progress_text(int done, int total) {
  return QString("Đã kiểm tra %1/%2 NNT").arg(done).arg(total);
}

QString file_written_text(const std::string& path) {
  return "Đã xuất file thành công:\n" + QString::fromStdString(path);
}

QString detail_written_text(const std::string& path, int skipped) {
  QString text = file_written_text(path);
  if (skipped > 0) {
    text += QString("\n\nLưu ý: bỏ qua %1 hóa đơn do lỗi khi tải chi tiết (xem log).").arg(skipped);
  }
  return text;
}

// Besides the details, the wording with remembered searches warns that the next search will have
// nothing to compare with. The sentence about damaged copies appears in both.
QString clear_store_question(bool remembers) {
  const QString damaged = "Các bản lưu hỏng đã được để riêng (tệp *.damaged-*) cũng bị xóa.\n\n";
  return remembers ? "Xóa toàn bộ chi tiết hóa đơn và các kết quả tra cứu đã ghi nhớ của công ty đang đăng "
                     "nhập, lưu "
                     "trên máy này?\n\n" +
                         damaged +
                         "Lần xuất Chi tiết sản phẩm sau sẽ tải lại các hóa đơn này từ cổng thuế, và lần "
                         "tra cứu sau sẽ là lần đầu: chưa có gì để so sánh (không đánh dấu Mới, Đã đổi)."
                   : "Xóa toàn bộ chi tiết hóa đơn của công ty đang đăng nhập đã lưu trên máy này?\n\n" +
                         damaged + "Lần xuất Chi tiết sản phẩm sau sẽ tải lại các hóa đơn này từ cổng thuế.";
}

// The first number counts invoices whose details were deleted, the second those forgotten from
// earlier searches. The second is mentioned only when searches are remembered.
QString store_cleared_text(std::pair<int, int> removed, bool remembers) {
  QString text = "Đã xóa chi tiết của " + _group_thousands(removed.first) + " hóa đơn đã lưu";
  if (remembers)
    text += " và quên " + _group_thousands(removed.second) + " hóa đơn của các lần tra cứu trước";
  return text + ".";
}

// Names the few invoices listed in details.first and counts the rest. The advice at the end
// depends on whether the downloaded details were kept, since only then will the next export fetch
// just the missing ones.
QString missing_details_text(const MissingDetails& details) {
  QString some;
  for (const auto& [series, number] : details.first) {
    if (!some.isEmpty()) some += ", ";
    // Portal text, so bounded: a series and a number are a few characters each.
    some += QString::fromStdString(escaped_for_log(series, 16) + " số " + escaped_for_log(number, 16));
  }
  // The list may be shorter than the number missing: 12 missing with 3 named adds "và 9 hóa đơn
  // khác". If all are named, the difference is zero and nothing is added.
  const int more = details.missing - static_cast<int>(details.first.size());
  if (more > 0) some += QString(" và %1 hóa đơn khác").arg(more);
  // The portal text is filled in last, so no later arg() call can mistake a percent marker inside
  // it for its own place.
  QString text = QString(
                     "Phiên đăng nhập đã hết hạn khi đang tải chi tiết: còn thiếu chi tiết của %1/%2 hóa đơn "
                     "(%3), nên chưa ghi file.")
                     .arg(details.missing)
                     .arg(details.total)
                     .arg(some);
  // Without kept details the next export has to download everything again, so the text stops
  // before promising a shorter one.
  if (!details.kept) return text + "\nHãy đăng nhập lại rồi xuất lại.";
  if (details.stored > 0) text += QString("\n%1 chi tiết vừa tải đã được lưu trên máy.").arg(details.stored);
  return text + QString("\nHãy đăng nhập lại rồi xuất lại: chỉ %1 hóa đơn còn thiếu sẽ được tải.")
                    .arg(details.missing);
}

// Rethrowing the stored exception is how its type is recovered from the pointer. Missing details
// get their full explanation; any other exception is swallowed here on purpose, and the plain
// message of the failure is used, as it is when no exception was stored.
QString failure_text(const TaskFailure& failure) {
  if (failure.error) {
    try {
      std::rethrow_exception(failure.error);
    } catch (const DetailsMissingError& error) {
      return missing_details_text(error.details);
    } catch (...) {
    }
  }
  return failure.message;
}

// The two cases differ in what happens to the table: signing in again keeps it, while moving to
// another company clears it, so the user is told before entering anything.
QString sign_in_explanation(bool expired) {
  return expired ? "Phiên đăng nhập đã hết hạn. Đăng nhập lại để tiếp tục; bảng hóa đơn, đánh dấu và kết quả "
                   "kiểm tra được giữ nguyên."
                 : "Đăng nhập bằng MST của công ty khác. Bảng hóa đơn, đánh dấu, bộ lọc và kết quả kiểm tra "
                   "của công ty hiện tại sẽ được xóa; đăng nhập lại cùng MST thì giữ nguyên.";
}

}  // namespace pharnel
