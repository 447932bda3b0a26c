/*
 * Loads and edits the client id and key of the taxpayer-status service. The id is kept in the user
 * settings and the key in the keyring, while a flag in the settings records whether a key was
 * kept, so both loading and the dialog consult the keyring only when that flag is set. Keyring
 * calls finish later, in callbacks tied to a context object. Saving runs in a fixed order: the id,
 * then the keyring, and only after that succeeds the flag, the service and the closing of the
 * dialog.
 */
#include "app/ui/service_settings_dialog.h"

#include <QCoroTask>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "app/ui/widgets.h"
#include "config.h"

namespace pharnel {
namespace {

const char* const _CLIENT_ID_SETTING = "xinvoice/client_id";
// Whether a key was put in the keyring: without one the keyring is not asked at all, so that a
// locked keyring never asks to be opened for nothing.
const char* const _KEY_KEPT_SETTING = "xinvoice/key_in_keyring";

// An id that was never saved comes back as an empty string. The cut at 200 characters matches the
// limit of the input field, so a settings value edited by hand can't be longer than one typed
// here.
QString _saved_client_id() {
  return user_settings()->value(_CLIENT_ID_SETTING).toString().trimmed().left(200);
}

}  // namespace

void load_saved_service_credentials(std::shared_ptr<TaxPayerService> service, QObject* context) {
  const std::string client_id = _saved_client_id().toStdString();
  if (!user_settings()->value(_KEY_KEPT_SETTING, false).toBool()) {
    // Nothing saved leaves the credentials the service was made with.
    if (!client_id.empty()) service->use_saved_credentials(client_id, {});
    return;
  }
  // The callback holds its own share of the service, so the service stays alive until the keyring
  // answers. If `context` is destroyed first, the callback is dropped.
  QCoro::connect(SecretStore().read(SecretStore::xinvoice_key_name()), context,
                 [service, client_id](const SecretResult& key) {
                   // A failed read still hands over the id, with an empty key.
                   service->use_saved_credentials(client_id, key.ok() ? key.value : std::string());
                 });
}

ServiceSettingsDialog::ServiceSettingsDialog(std::shared_ptr<TaxPayerService> service, QWidget* parent)
    : QDialog(parent), _service(std::move(service)) {
  setObjectName("service_settings_dialog");
  setWindowTitle("Cài đặt dịch vụ kiểm tra NNT");
  client_id_input = new QLineEdit(_saved_client_id(), this);
  client_id_input->setObjectName("client_id_input");
  client_id_input->setMaxLength(200);
  api_key_input = new QLineEdit(this);
  api_key_input->setObjectName("api_key_input");
  api_key_input->setEchoMode(QLineEdit::Password);
  api_key_input->setMaxLength(500);
  api_key_input->setPlaceholderText("Khóa được giữ trong kho mật khẩu của máy");
  environment_label = new QLabel(
      "Biến môi trường PHARNEL_XINVOICE_CLIENT_ID / PHARNEL_XINVOICE_API_KEY đang được đặt: "
      "giá trị ở đó được dùng thay cho giá trị lưu ở đây.",
      this);
  environment_label->setObjectName("environment_label");
  environment_label->setWordWrap(true);
  // One of the two values is enough to show the note.
  environment_label->setVisible(!XINVOICE_CLIENT_ID.empty() || !XINVOICE_API_KEY.empty());
  status_label = new QLabel(this);
  status_label->setObjectName("status_label");
  status_label->setWordWrap(true);
  status_label->hide();
  save_button = new QPushButton("Lưu", this);
  save_button->setObjectName("save_button");
  cancel_button = new QPushButton("Hủy", this);
  cancel_button->setObjectName("cancel_button");

  auto* form = new QFormLayout;
  form->addRow("Client ID", client_id_input);
  form->addRow("API key", api_key_input);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save_button);
  buttons->addWidget(cancel_button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(environment_label);
  layout->addWidget(status_label);
  layout->addLayout(buttons);

  connect(save_button, &QPushButton::clicked, this, &ServiceSettingsDialog::_save);
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  // The key kept before, shown masked, so that saving without touching it keeps it.
  if (user_settings()->value(_KEY_KEPT_SETTING, false).toBool()) {
    // The answer may come after the user began typing, so the stored key is filled in only while
    // the field is still empty.
    QCoro::connect(_secrets.read(SecretStore::xinvoice_key_name()), this, [this](const SecretResult& key) {
      if (key.ok() && api_key_input->text().isEmpty())
        api_key_input->setText(QString::fromStdString(key.value));
    });
  }
}

void ServiceSettingsDialog::_save() {
  const QString client_id = client_id_input->text().trimmed();
  const std::string key = api_key_input->text().trimmed().toStdString();
  user_settings()->setValue(_CLIENT_ID_SETTING, client_id);
  // Disabled until the keyring answers, so a second click can't start another write while the
  // first is running.
  save_button->setEnabled(false);
  // Emptying the field is how a kept key is deleted: " abc " is written as "abc", while a field of
  // blanks trims to nothing and removes the entry.
  auto keeping = key.empty() ? _secrets.remove(SecretStore::xinvoice_key_name())
                             : _secrets.write(SecretStore::xinvoice_key_name(), key);
  // The id and key are captured by value, so the service gets exactly what was saved even if the
  // fields are edited while the keyring works.
  QCoro::connect(std::move(keeping), this, [this, client_id, key](const SecretResult& result) {
    save_button->setEnabled(true);
    if (!result.ok()) {
      // The id is saved; the key is not kept anywhere else, so the dialog stays open.
      status_label->setText("Đã lưu Client ID, nhưng không lưu được API key: " + keyring_unavailable_text());
      status_label->show();
      return;
    }
    // Reached only on success. After a removal the flag becomes false and the next start leaves
    // the keyring alone; after a failure both the flag and the service's credentials stay as they
    // were.
    user_settings()->setValue(_KEY_KEPT_SETTING, !key.empty());
    _service->use_saved_credentials(client_id.toStdString(), key);
    accept();
  });
}

}  // namespace pharnel
