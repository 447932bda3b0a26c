/*
 * Shows which store is in use and, for a shared store, polls it every second to switch between the
 * normal text and a red warning.
 */
#include "app/ui/store_label.h"

#include <QTimer>

#include "app/storage/office_store.h"

namespace pharnel {

StoreLabel::StoreLabel(std::shared_ptr<StoreBackend> backend, QWidget* parent)
    : QLabel(parent), _backend(std::move(backend)), _timer(new QTimer(this)) {
  setObjectName("store_label");
  setTextFormat(Qt::PlainText);
  if (!_backend) {
    hide();
    return;
  }
  setText(QString::fromStdString("Đang dùng: " + _backend->description()));
  // Only a flag and a text under a lock are read: the GUI never waits for the store.
  connect(_timer, &QTimer::timeout, this, &StoreLabel::refresh);
  if (_backend->shared()) _timer->start(1000);
}

// Each problem carries a serial, and comparing it with the last one shown avoids setting the same
// text every second. The style sheet doubles as the marker that a warning is on display: once the
// problem is gone, a non-empty style triggers the return to the normal text.
void StoreLabel::refresh() {
  const auto* office = dynamic_cast<const OfficeStoreBackend*>(_backend.get());
  if (!office) return;
  unsigned long long serial = 0;
  const auto problem = office->problem(&serial);
  if (problem && serial != _said) {
    _said = serial;
    setStyleSheet("color: #C62828;");
    setText(QString::fromStdString(*problem +
                                   " Chương trình làm việc tiếp không có kho dùng chung; sẽ thử lại ở "
                                   "lần tra cứu hoặc xuất file sau."));
  } else if (!problem && !styleSheet().isEmpty()) {
    setStyleSheet({});
    setText(QString::fromStdString("Đang dùng: " + _backend->description()));
  }
}

}  // namespace pharnel
