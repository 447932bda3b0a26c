/*
 * Shows the prefetcher's latest count and hides it once a new search, another company or a cleared
 * store makes it out of date. It keeps no state beyond the label itself, so the next progress
 * report brings it back.
 */
#include "app/ui/prefetch_line.h"

#include "app/ui/texts.h"
#include "app/workspace/search_controller.h"

namespace pharnel {

PrefetchLine::PrefetchLine(SearchController& controller, QWidget* parent) : QLabel(parent) {
  setObjectName("prefetch_line");
  setStyleSheet("color: #607D8B;");
  setToolTip(
      "Chi tiết hóa đơn được tải dần khi chương trình rảnh, để xuất chi tiết sản phẩm và PDF sau đó không "
      "phải chờ. Việc bạn bấm luôn được làm trước.");
  // Hidden explicitly, so that showing the parent does not reveal an empty line before the first
  // report.
  hide();
  DetailPrefetcher& prefetcher = controller.prefetcher();
  connect(&prefetcher, &DetailPrefetcher::progress, this, [this](int stored, int total) {
    setText(QString::fromStdString(prefetch_progress_text(stored, total)));
    show();
  });
  // The rows it spoke of are going.
  connect(&controller.search_job(), &Job::started, this, &QLabel::hide);
  connect(&controller.company(), &CompanySession::company_changed, this, &QLabel::hide);
  connect(&controller, &SearchController::store_cleared, this, &QLabel::hide);
}

}  // namespace pharnel
