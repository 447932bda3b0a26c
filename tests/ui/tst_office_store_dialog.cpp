// "Kho dữ liệu dùng chung": set, "Kiểm tra kết nối", "Chuyển dữ liệu lên kho dùng chung" and
// remove, against a real server; and the line that says which store is in use.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/storage/invoice_store.h"
#include "app/storage/office_store.h"
#include "app/ui/office_store_dialog.h"
#include "app/ui/store_label.h"
#include "support/store_backends.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const std::string _COMPANY_A = "0101234567";

std::vector<StoredDetail> details(int count) {
  std::vector<StoredDetail> result;
  // Numbers run from 1, so details(3) gives three records that differ only in their last key part,
  // and equal counts give equal records.
  for (int i = 1; i <= count; ++i)
    result.push_back({{false, "0312345678", "1", "C26TAA", std::to_string(i)}, R"({"shdon":1})"});
  return result;
}

}  // namespace

class TestOfficeStoreDialog : public QObject {
  Q_OBJECT
 private slots:
  // Both folders are redirected before a test opens a store or saves a setting, so the user's own
  // data stays out of it.
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8());
    qputenv("XDG_DATA_HOME", data_home_.path().toUtf8());
  }
  void sets_checks_moves_up_and_removes_the_office_store();
  void the_store_line_says_once_that_the_store_is_gone();

 private:
  QTemporaryDir config_home_, data_home_;
  StoreBackends backends_;
};

void TestOfficeStoreDialog::sets_checks_moves_up_and_removes_the_office_store() {
  backends_.fresh(OFFICE_BACKEND, {});
  QVERIFY2(backends_.server().running(), qPrintable(backends_.server().failure()));
  const QString setting = QString::fromStdString(backends_.setting("anna"));
  // No office store is set yet, so these three land in the local store, ready for the transfer
  // below.
  QVERIFY(InvoiceStore().save(_COMPANY_A, details(3)));
  QVERIFY(!chosen_store_backend()->shared());

  OfficeStoreDialog dialog;
  QSignalSpy done(&dialog, &OfficeStoreDialog::finished_work);
  // The work may finish inside click() or later. Comparing the count first catches a signal
  // already sent, which wait() alone would miss until its 20 seconds ran out.
  const auto click = [&](QPushButton* button) {
    const auto before = done.count();
    button->click();
    return done.count() > before || done.wait(20000);
  };
  // A setting that carries a password is refused and nothing is saved.
  dialog.setting_input->setText(setting + " password=bi-mat");
  QVERIFY(click(dialog.save_button));
  QVERIFY(dialog.result_label->text().startsWith("Không ghi mật khẩu vào cài đặt"));
  QVERIFY(saved_office_store_setting().empty());

  dialog.setting_input->setText(setting);
  // Checks the text in the input, before it has been saved.
  QVERIFY(click(dialog.check_button));
  QCOMPARE(dialog.result_label->text(),
           QString("Kết nối được kho dữ liệu dùng chung; bạn được xem dữ liệu của 2 công ty."));
  QVERIFY(click(dialog.save_button));
  QCOMPARE(QString::fromStdString(saved_office_store_setting()), setting);
  QVERIFY(chosen_store_backend()->shared());

  QVERIFY(click(dialog.transfer_button));
  QVERIFY2(
      dialog.result_label->text().startsWith("Đã chuyển xong dữ liệu lên kho dùng chung. 3 chi tiết hóa đơn"),
      qPrintable(dialog.result_label->text()));
  // Asks the server itself, so the count in the label is not the only evidence that the three
  // details arrived.
  QCOMPARE(backends_.superuser_sql("SELECT count(*) FROM invoice_details"), QString("3"));
  QVERIFY(dialog.check_button->isEnabled());

  QVERIFY(click(dialog.remove_button));
  QVERIFY(saved_office_store_setting().empty());
  // With the setting removed, the choice falls back to a store that is not shared.
  QVERIFY(!chosen_store_backend()->shared());
}

void TestOfficeStoreDialog::the_store_line_says_once_that_the_store_is_gone() {
  QVERIFY(backends_.server().running());
  // The socket folder of the running server, but with port 1, where no server is expected to
  // answer.
  const std::string gone =
      "host=" + backends_.server().socket_folder().toStdString() + " port=1 dbname=pharnel user=anna";
  auto office = std::make_shared<OfficeStoreBackend>(gone);
  StoreLabel line(office);
  // Nothing has failed yet, so the line still names the office store as in use.
  QVERIFY(line.text().startsWith("Đang dùng: Kho dữ liệu dùng chung ("));
  StoreLabel local(std::make_shared<LocalStoreBackend>());
  QVERIFY(local.text().startsWith("Đang dùng: Kho dữ liệu trên máy này ("));

  InvoiceStore store(office);
  // The failed save is what reveals the problem; refresh() then puts it into the line.
  QVERIFY(!store.save(_COMPANY_A, details(1)));
  line.refresh();
  QVERIFY2(line.text().startsWith("Không kết nối được kho dữ liệu dùng chung"), qPrintable(line.text()));
  QVERIFY(line.text().contains("Chương trình làm việc tiếp không có kho dùng chung"));
  // Said once: the line may be set back by the user's next look, and the same problem is not news.
  line.setText("đã đọc");
  office->new_job();
  QVERIFY(!store.save(_COMPANY_A, details(1)));
  line.refresh();
  QCOMPARE(line.text(), QString("đã đọc"));
}

QTEST_MAIN(TestOfficeStoreDialog)
#include "tst_office_store_dialog.moc"
