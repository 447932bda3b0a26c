#pragma once
// "⚙ Cài đặt": the program's settings in one place: the taxpayer-status service's id and
// key, the prefetch of details, and the way to the office store.

#include <QDialog>
#include <functional>
#include <memory>

#include "app/services/taxpayer_service.h"

class QCheckBox;
class QPushButton;

namespace pharnel {

// "Tải trước chi tiết khi rảnh", on unless the user turned it off.
bool prefetch_details_setting();
void set_prefetch_details_setting(bool on);

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // `service`: the status service whose id and key the service dialog edits.
  explicit SettingsDialog(std::shared_ptr<TaxPayerService> service, QWidget* parent = nullptr);

  QPushButton* service_button;
  QCheckBox* prefetch_check;
  QPushButton* office_store_button;
  QPushButton* close_button;

 signals:
  // A setting changed: the windows apply it.
  void service_credentials_saved();
  void prefetch_toggled(bool on);

 private:
  std::shared_ptr<TaxPayerService> _service;
};

}  // namespace pharnel
