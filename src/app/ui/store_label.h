#pragma once
// The short line that says which store is in use ("Kho dữ liệu: ..."), and once, when the
// office store became unusable, that the program goes on without it.

#include <QLabel>
#include <memory>

class QTimer;

namespace pharnel {

class StoreBackend;

class StoreLabel : public QLabel {
  Q_OBJECT
 public:
  StoreLabel(std::shared_ptr<StoreBackend> backend, QWidget* parent = nullptr);

  // Reads the store's state again (a timer does it every second).
  void refresh();

 private:
  std::shared_ptr<StoreBackend> _backend;
  unsigned long long _said = 0;
  QTimer* _timer;
};

}  // namespace pharnel
