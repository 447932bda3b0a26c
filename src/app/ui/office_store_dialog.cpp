/*
 * Edits one saved connection setting and runs the slow work on it, the connection test and the
 * copy of the local store, on pool threads through _off_the_gui. Each of these takes the text of
 * the input field as it stands at the click, disables the four action buttons, and enables them
 * again when its result arrives. Saving and removing change only the setting, which
 * chosen_store_backend turns into a store. Every action ends with a text in result_label and
 * finished_work.
 */
#include "app/ui/office_store_dialog.h"

#include <QDialogButtonBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "app/storage/office_store.h"
#include "app/storage/store_transfer.h"
#include "app/ui/widgets.h"

namespace pharnel {
namespace {

const char* const _SETTING_KEY = "office_store/setting";

// Runs `work` on a thread of Qt's global pool and hands its result to `done` on the owner's
// thread. The watcher is a child of the owner: if the owner is deleted first, `done` is never
// called, though the work runs on. So `work` must hold everything it uses by value or by shared
// ownership, never through the owner.
template <typename Result, typename Work, typename Done>
void _off_the_gui(QObject* owner, Work work, Done done) {
  auto* watcher = new QFutureWatcher<Result>(owner);
  QObject::connect(watcher, &QFutureWatcher<Result>::finished, owner, [watcher, done] {
    done(watcher->result());
    // Deleted later because this runs inside the watcher's own signal.
    watcher->deleteLater();
  });
  // The future is set after the connection is made, so that even work that ends at once is
  // reported.
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

}  // namespace

std::string saved_office_store_setting() {
  return user_settings()->value(_SETTING_KEY).toString().trimmed().toStdString();
}

// Falls back to the local store when the setting is empty or cannot be read as valid. The setting
// is checked here too, although _save refuses a faulty one, because what is stored may not have
// come from the dialog.
std::shared_ptr<StoreBackend> chosen_store_backend() {
  const std::string setting = saved_office_store_setting();
  if (setting.empty() || read_office_store_setting(setting).problem)
    return std::make_shared<LocalStoreBackend>();
  return std::make_shared<OfficeStoreBackend>(setting);
}

OfficeStoreDialog::OfficeStoreDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Kho dữ liệu dùng chung");
  setObjectName("office_store_dialog");
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(
      "Văn phòng dùng chung chi tiết hóa đơn, kết quả tra cứu đã ghi nhớ và kết quả kiểm tra MST trên một "
      "máy chủ "
      "PostgreSQL. Nhập tên dịch vụ (trong pg_service.conf) hoặc chuỗi kết nối dạng khóa=giá trị, ví dụ "
      "\"host=kho.vanphong dbname=pharnel sslmode=verify-full\". Không ghi mật khẩu ở đây: mật khẩu để trong "
      "tệp ~/.pgpass.",
      this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  setting_input =
      named(new QLineEdit(QString::fromStdString(saved_office_store_setting()), this), "setting_input");
  setting_input->setMinimumWidth(420);
  layout->addWidget(setting_input);
  auto* buttons = new QHBoxLayout;
  check_button = named(new QPushButton("Kiểm tra kết nối", this), "check_button");
  save_button = named(new QPushButton("Lưu", this), "save_button");
  remove_button = named(new QPushButton("Bỏ kho dùng chung", this), "remove_button");
  transfer_button = named(new QPushButton("Chuyển dữ liệu lên kho dùng chung", this), "transfer_button");
  for (auto* button : {check_button, save_button, remove_button, transfer_button}) buttons->addWidget(button);
  layout->addLayout(buttons);
  result_label = named(new QLabel(this), "result_label");
  result_label->setWordWrap(true);
  // Messages are shown as plain text, so characters such as "<" in them are not taken for markup.
  result_label->setTextFormat(Qt::PlainText);
  layout->addWidget(result_label);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  close->button(QDialogButtonBox::Close)->setText("Đóng");
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(close);
  connect(check_button, &QPushButton::clicked, this, &OfficeStoreDialog::_check);
  connect(save_button, &QPushButton::clicked, this, &OfficeStoreDialog::_save);
  connect(remove_button, &QPushButton::clicked, this, &OfficeStoreDialog::_remove);
  connect(transfer_button, &QPushButton::clicked, this, &OfficeStoreDialog::_transfer);
}

OfficeStoreDialog::~OfficeStoreDialog() {
  // Tells a copy still under way to stop. The flag is shared with the task, so it outlives the
  // dialog; it is null until the first transfer.
  if (_cancel) *_cancel = true;
}

// The input field stays editable meanwhile, which is why each action copies its text before
// starting.
void OfficeStoreDialog::_set_busy(bool busy) {
  for (auto* button : {check_button, save_button, remove_button, transfer_button}) button->setEnabled(!busy);
}

void OfficeStoreDialog::_check() {
  const std::string setting = setting_input->text().trimmed().toStdString();
  _set_busy(true);
  result_label->setText("Đang kiểm tra kết nối…");
  _off_the_gui<std::string>(
      this, [setting] { return check_office_store(setting); },
      [this](const std::string& said) {
        result_label->setText(QString::fromStdString(said));
        _set_busy(false);
        emit finished_work();
      });
}

void OfficeStoreDialog::_save() {
  const std::string setting = setting_input->text().trimmed().toStdString();
  // A setting with a problem is not written, and the one saved before stays in force.
  if (const auto problem = read_office_store_setting(setting).problem) {
    result_label->setText(QString::fromStdString(*problem));
  } else {
    user_settings()->setValue(_SETTING_KEY, QString::fromStdString(setting));
    result_label->setText("Đã lưu. Chương trình dùng kho dữ liệu dùng chung từ lần mở sau.");
  }
  emit finished_work();
}

void OfficeStoreDialog::_remove() {
  user_settings()->remove(_SETTING_KEY);
  setting_input->clear();
  result_label->setText("Đã bỏ kho dữ liệu dùng chung. Chương trình dùng kho trên máy này từ lần mở sau.");
  emit finished_work();
}

void OfficeStoreDialog::_transfer() {
  // The copy goes to the store named in the field, whether or not it has been saved.
  const std::string setting = setting_input->text().trimmed().toStdString();
  if (const auto problem = read_office_store_setting(setting).problem) {
    result_label->setText(QString::fromStdString(*problem));
    emit finished_work();
    return;
  }
  _set_busy(true);
  // Each transfer gets a new flag; one left raised by an earlier cancel would stop the next copy
  // from the start.
  _cancel = std::make_shared<std::atomic<bool>>(false);
  auto* progress = new QProgressDialog("Đang chuyển dữ liệu lên kho dùng chung…", "Hủy", 0, 1000, this);
  progress->setObjectName("transfer_progress");
  progress->setWindowModality(Qt::WindowModal);
  // Shows the progress at once instead of after Qt's usual delay of a few seconds.
  progress->setMinimumDuration(0);
  // Cancelling only raises the flag; the buttons stay disabled until the copy returns and its
  // result is handled below.
  connect(progress, &QProgressDialog::canceled, this, [cancel = _cancel] { *cancel = true; });
  QPointer<QProgressDialog> shown(progress);
  auto report = [shown](long long done, long long total) {
    QMetaObject::invokeMethod(
        shown.data(),
        [shown, done, total] {
          // Scales to the bar's 1000 steps: 250 of 2000 gives 250 * 1000 / 2000 = 125. Multiplying
          // first matters, since 250 / 2000 is 0 in whole numbers, and a total of zero is skipped
          // because it cannot be divided by.
          if (shown && total > 0) shown->setValue(static_cast<int>(done * 1000 / total));
        },
        Qt::QueuedConnection);
  };
  _off_the_gui<StoreTransfer>(
      this,
      [setting, cancel = _cancel, report] {
        // Both stores are created inside the task, so they are opened, used and closed on its
        // thread.
        LocalStoreBackend local;
        OfficeStoreBackend office(setting);
        return copy_to_office_store(local, office, report, *cancel);
      },
      [this, shown](const StoreTransfer& moved) {
        if (shown) shown->deleteLater();
        result_label->setText(QString::fromStdString(moved.text()));
        _set_busy(false);
        emit finished_work();
      });
}

}  // namespace pharnel
