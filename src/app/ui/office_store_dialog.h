#pragma once
// "Kho dữ liệu dùng chung": the small dialog that sets the office store (a libpq service name
// or key=value connection string, never a password), tests it ("Kiểm tra kết nối"), removes
// it, and copies the local store up to it ("Chuyển dữ liệu lên kho dùng chung"). The store
// chosen is read when the program starts (chosen_store_backend, from the composition root).
// Every database call runs off the GUI thread.

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pharnel {

class StoreBackend;

// The saved setting; empty when none.
std::string saved_office_store_setting();
// The office store when one is set, otherwise the local file.
std::shared_ptr<StoreBackend> chosen_store_backend();

class OfficeStoreDialog : public QDialog {
  Q_OBJECT
 public:
  explicit OfficeStoreDialog(QWidget* parent = nullptr);
  ~OfficeStoreDialog() override;

  QLineEdit* setting_input;
  QPushButton* check_button;
  QPushButton* save_button;
  QPushButton* remove_button;
  QPushButton* transfer_button;
  QLabel* result_label;

 signals:
  // A check, a save or a transfer ended (tests wait for it).
  void finished_work();

 private:
  void _check();
  void _save();
  void _remove();
  void _transfer();
  void _set_busy(bool busy);

  std::shared_ptr<std::atomic<bool>> _cancel;
};

}  // namespace pharnel
