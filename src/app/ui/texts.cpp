#include "app/ui/texts.h"

#include <map>

#include "app/ui/invoice_table.h"
#include "app/workspace/job.h"

namespace pharnel {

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
                "sửa: đặt lại hai biến môi trường PHARNEL_XINVOICE_CLIENT_ID và "
                "PHARNEL_XINVOICE_API_KEY theo thông tin nhà cung cấp dịch vụ cấp, rồi mở lại chương trình.")
                .arg(failed);
  } else if (failed > 0) {
    text += QString(
                "\n\n%1 NNT kiểm tra thất bại (server giới hạn tốc độ/quota, KHÔNG phải không tồn tại) - bấm "
                "lại nút này để kiểm tra lại số còn lại.")
                .arg(failed);
  }
  return {text, risky > 0 || failed > 0 || credentials_refused};
}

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

QString stop_and_quit_question(const Job& job) {
  return job_busy_text(job) +
         "... Dừng và thoát?\n\nNhững gì đã tải được giữ lại trên máy, như khi bấm \"Hủy\".";
}

namespace {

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

QString job_retry_text(const Job& job) {
  static const std::map<QString, QString> texts{
      {"search_job", "Tra cứu lại"},
      {"detail_job", "Xuất lại Chi tiết sản phẩm"},
      {"pdf_job", "Lưu lại PDF"},
  };
  return _by_job(job, texts, "Chạy lại");
}

std::pair<QString, QString> job_cancelled_message(const Job& job) {
  if (job.objectName() == "detail_job") {
    return {"Xuất Chi tiết sản phẩm",
            "Đã hủy. Chưa ghi file nào.\n\nCác chi tiết đã tải được giữ lại trên máy, lần xuất sau sẽ nhanh "
            "hơn."};
  }
  static const std::map<QString, QString> titles{
      {"search_job", "Tra cứu hóa đơn"},
      {"check_job", "Kiểm tra tình trạng NNT"},
      {"pdf_job", "Lưu PDF hóa đơn"},
  };
  return {_by_job(job, titles, "Đã hủy"), _NOTHING_CHANGED};
}

QString cannot_open_text(const QString& path, bool folder) {
  return QString(folder ? "Không tìm thấy chương trình để mở thư mục. Thư mục nằm ở:\n%1"
                        : "Không tìm thấy chương trình để mở tệp. Tệp nằm ở:\n%1")
      .arg(path);
}

}  // namespace pharnel
