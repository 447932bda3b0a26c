#pragma once
// The settings of the taxpayer-status service: its client id (kept in the program's settings)
// and its key (kept in the desktop keyring only), so that no environment variable is needed.
// Credentials set in the environment at start-up still win over these.

#include <QDialog>
#include <memory>

#include "app/infrastructure/secret_store.h"
#include "app/services/taxpayer_service.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pharnel {

// Reads the saved id and key and hands them to `service` (the key arrives from the keyring
// a moment later). Called once when the window opens.
void load_saved_service_credentials(std::shared_ptr<TaxPayerService> service, QObject* context);

class ServiceSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  ServiceSettingsDialog(std::shared_ptr<TaxPayerService> service, QWidget* parent = nullptr);

  QLineEdit* client_id_input;
  QLineEdit* api_key_input;
  QLabel* environment_label;  // shown when the environment sets the credentials
  QLabel* status_label;       // what went wrong when saving
  QPushButton* save_button;
  QPushButton* cancel_button;

 private:
  void _save();

  std::shared_ptr<TaxPayerService> _service;
  SecretStore _secrets;
};

}  // namespace pharnel
