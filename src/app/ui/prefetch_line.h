#pragma once
// The quiet line of the details fetched ahead ("Đã tải trước 420/1.250 chi tiết"): shown
// while the prefetch runs and after it ended, gone with the rows it was for. Never a dialog.

#include <QLabel>

namespace pharnel {

class DetailPrefetcher;
class SearchController;

class PrefetchLine : public QLabel {
  Q_OBJECT
 public:
  PrefetchLine(SearchController& controller, QWidget* parent = nullptr);
};

}  // namespace pharnel
