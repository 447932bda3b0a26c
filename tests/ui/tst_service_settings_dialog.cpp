// The settings of the taxpayer-status service, with a real Secret Service in a private
// D-Bus session (tests/support/with_keyring.sh): the id in the settings, the key in the
// keyring, and the lookups sending both.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/ui/service_settings_dialog.h"
#include "app/ui/widgets.h"
#include "support/fake_taxpayer_service.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

class TestServiceSettingsDialog : public QObject {
  Q_OBJECT
  QTemporaryDir config_home_;

 private slots:
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8()); }
  void saved_id_and_key_reach_the_lookups();
};

void TestServiceSettingsDialog::saved_id_and_key_reach_the_lookups() {
  FakeTaxpayerService fake;
  fake.require_credentials("cid-7a1", "key-93f0c2");
  fake.add_taxpayer("0101234567", "NNT đang hoạt động");
  // The loopback address counts as a configured service; the environment sets nothing here.
  const auto make_service = [&] {
    auto limiter = std::make_shared<RateLimiter>(0.001, 0, std::vector<double>{0.01});
    return std::make_shared<TaxPayerService>(
        std::make_unique<XinvoiceClient>(fake.base_url(), limiter, 5.0, "", ""));
  };
  auto service = make_service();
  QVERIFY(!service->is_configured());
  {
    ServiceSettingsDialog dialog(service);
    dialog.show();
    QVERIFY(dialog.environment_label->isHidden());
    dialog.client_id_input->setText(" cid-7a1 ");
    dialog.api_key_input->setText("key-93f0c2");
    dialog.save_button->click();
    QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
  }
  QVERIFY(service->is_configured());
  const auto status =
      run_on_loop<std::optional<TaxPayerStatus>>([&] { return service->check_one("0101234567"); });
  QVERIFY(status.has_value());
  QCOMPARE(fake.requests().back().header("api-key"), std::optional<std::string>("key-93f0c2"));
  // The id is a setting; the key is in the keyring only.
  QCOMPARE(user_settings()->value("xinvoice/client_id").toString(), QString("cid-7a1"));
  QVERIFY(!contents_of_files_under(config_home_.path()).contains("key-93f0c2"));
  QCOMPARE(QCoro::waitFor(SecretStore().read(SecretStore::xinvoice_key_name())).value,
           std::string("key-93f0c2"));

  // At the next start the saved pair is loaded again, and the dialog shows the key masked.
  auto next = make_service();
  QObject context;
  load_saved_service_credentials(next, &context);
  QVERIFY(!next->is_configured());
  QTRY_VERIFY(next->is_configured());
  QVERIFY(
      run_on_loop<std::optional<TaxPayerStatus>>([&] { return next->check_one("0101234567"); }).has_value());
  ServiceSettingsDialog again(next);
  QTRY_COMPARE(again.api_key_input->text(), QString("key-93f0c2"));
  QCOMPARE(again.api_key_input->echoMode(), QLineEdit::Password);
  // An emptied key is forgotten.
  again.api_key_input->clear();
  again.save_button->click();
  QTRY_COMPARE(again.result(), int(QDialog::Accepted));
  QCOMPARE(QCoro::waitFor(SecretStore().read(SecretStore::xinvoice_key_name())).outcome,
           SecretOutcome::NotFound);
}

QTEST_MAIN(TestServiceSettingsDialog)
#include "tst_service_settings_dialog.moc"
