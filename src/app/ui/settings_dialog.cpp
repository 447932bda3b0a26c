/*
 * Gathers the program's settings in one dialog of three groups. Nothing waits for an OK button:
 * the prefetch choice is stored the moment it is toggled, and the other two groups open dialogs of
 * their own. Two signals tell the owner what changed, and closing undoes nothing.
 */
#include "app/ui/settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "app/ui/office_store_dialog.h"
#include "app/ui/service_settings_dialog.h"
#include "app/ui/widgets.h"

namespace pharnel {
namespace {

const QString _PREFETCH_KEY = "prefetch/details";

// The caller still has to add the label to a layout; `parent` owns it.
QLabel* note(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setStyleSheet("color: #555;");
  return label;
}

}  // namespace

// A missing setting reads as true, so prefetching is on until it is switched off.
bool prefetch_details_setting() {
  return user_settings()->value(_PREFETCH_KEY, true).toBool();
}

void set_prefetch_details_setting(bool on) {
  user_settings()->setValue(_PREFETCH_KEY, on);
}

SettingsDialog::SettingsDialog(std::shared_ptr<TaxPayerService> service, QWidget* parent)
    : QDialog(parent), _service(std::move(service)) {
  setObjectName("settings_dialog");
  setWindowTitle("Cài đặt");
  auto* layout = new QVBoxLayout(this);

  auto* status_group = new QGroupBox("Dịch vụ kiểm tra tình trạng NNT", this);
  // Giving the group box as parent installs the layout on it, so the widgets added below appear
  // inside its frame.
  auto* status_layout = new QVBoxLayout(status_group);
  status_layout->addWidget(
      note("Mã khách hàng (client id) và khóa (API key) do nhà cung cấp dịch vụ cấp. Khóa được giữ trong "
           "kho mật khẩu của máy (keyring), không ghi vào tệp cài đặt.",
           status_group));
  service_button = new QPushButton("Mã và khóa dịch vụ…", status_group);
  service_button->setObjectName("service_settings_button");
  status_layout->addWidget(service_button);
  layout->addWidget(status_group);

  auto* prefetch_group = new QGroupBox("Tải trước", this);
  auto* prefetch_layout = new QVBoxLayout(prefetch_group);
  prefetch_check = new QCheckBox("Tải trước chi tiết khi rảnh", prefetch_group);
  prefetch_check->setObjectName("prefetch_check");
  // Set before `toggled` is connected further down; otherwise opening the dialog with the box
  // ticked would write the setting and emit `prefetch_toggled`.
  prefetch_check->setChecked(prefetch_details_setting());
  prefetch_layout->addWidget(prefetch_check);
  prefetch_layout->addWidget(
      note("Sau mỗi lần tra cứu, chi tiết các hóa đơn đang hiện được tải dần vào máy theo nhịp của cổng, "
           "để xuất Chi tiết sản phẩm và PDF sau đó không phải chờ. Việc bạn bấm luôn được làm trước.",
           prefetch_group));
  layout->addWidget(prefetch_group);

  auto* store_group = new QGroupBox("Kho dữ liệu dùng chung", this);
  auto* store_layout = new QVBoxLayout(store_group);
  store_layout->addWidget(note(
      "Nhiều máy trong văn phòng dùng chung một kho chi tiết hóa đơn và kết quả kiểm tra.", store_group));
  office_store_button = new QPushButton("Kho dữ liệu dùng chung…", store_group);
  office_store_button->setObjectName("settings_office_store_button");
  store_layout->addWidget(office_store_button);
  layout->addWidget(store_group);

  auto* buttons = new QDialogButtonBox(this);
  // The reject role makes a click arrive as the box's `rejected` signal, which is connected to
  // `reject` below.
  close_button = buttons->addButton("Đóng", QDialogButtonBox::RejectRole);
  close_button->setObjectName("settings_close_button");
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(service_button, &QPushButton::clicked, this, [this] {
    // Runs modally on the stack, so its widgets are gone when the handler returns. It is accepted
    // only after the keyring step succeeded, so cancelling emits no signal.
    ServiceSettingsDialog dialog(_service, this);
    if (dialog.exec() == QDialog::Accepted) emit service_credentials_saved();
  });
  connect(prefetch_check, &QCheckBox::toggled, this, [this](bool on) {
    // Stored before the signal, so a slot that calls `prefetch_details_setting()` already reads
    // the new value.
    set_prefetch_details_setting(on);
    emit prefetch_toggled(on);
  });
  // The result is ignored and no signal follows.
  connect(office_store_button, &QPushButton::clicked, this, [this] { OfficeStoreDialog(this).exec(); });
}

}  // namespace pharnel
