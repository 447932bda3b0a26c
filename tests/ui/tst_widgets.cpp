#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "app/ui/widgets.h"
#include "config.h"

using namespace pharnel;

class TestWidgets : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void progress_dialog_starts_busy_free();
  void indeterminate_then_determinate();
  void close_button_only_hides();
  void footer_text_and_links();
  void banner_shows_until_dismissed_for_good();

 private:
  QTemporaryDir config_home_;
};

void TestWidgets::initTestCase() {
  // The banner's preference must land in a throw-away profile, never the user's own.
  QVERIFY(config_home_.isValid());
  qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8());
  QVERIFY(QSettings("KORLEM", "Pharnel").fileName().startsWith(config_home_.path()));
}

void TestWidgets::progress_dialog_starts_busy_free() {
  QWidget window;
  ProgressDialog dialog("Tra cứu", &window);
  QCOMPARE(dialog.windowTitle(), QString("Tra cứu"));
  QVERIFY(dialog.isModal());
  QVERIFY(dialog.minimumWidth() >= 360);
  QCOMPARE(dialog.parentWidget(), &window);
  QCOMPARE(dialog.status_label->text(), QString("Đang xử lý..."));
  QCOMPARE(dialog.detail_label->text(), QString());
  QCOMPARE(dialog.progress_bar->minimum(), 0);
  QCOMPARE(dialog.progress_bar->maximum(), 100);
  QCOMPARE(dialog.close_button->text(), QString("Đóng"));
  QCOMPARE(dialog.cancel_button->text(), QString("Hủy"));
  // "Hủy" shows only for work that can be stopped; the time left once it can be told.
  QVERIFY(dialog.cancel_button->isHidden());
  QVERIFY(dialog.time_left_label->isHidden());
  auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
  QVERIFY(layout);
  const QList<QWidget*> order = {dialog.status_label, dialog.progress_bar, dialog.detail_label,
                                 dialog.time_left_label};
  QCOMPARE(layout->count(), order.size() + 1);
  for (int i = 0; i < order.size(); ++i) QCOMPARE(layout->itemAt(i)->widget(), order[i]);
  // The buttons last, side by side: "Hủy" then "Đóng".
  QLayout* buttons = layout->itemAt(order.size())->layout();
  QVERIFY(buttons);
  QCOMPARE(buttons->count(), 2);
  QCOMPARE(buttons->itemAt(0)->widget(), dialog.cancel_button);
  QCOMPARE(buttons->itemAt(1)->widget(), dialog.close_button);
  // Long texts wrap rather than being cut off.
  QVERIFY(dialog.status_label->wordWrap() && dialog.detail_label->wordWrap());
}

void TestWidgets::indeterminate_then_determinate() {
  ProgressDialog dialog("x");
  dialog.set_indeterminate("Đang tìm kiếm hóa đơn...");
  QCOMPARE(dialog.progress_bar->maximum(), 0);
  dialog.set_determinate();
  QCOMPARE(dialog.progress_bar->minimum(), 0);
  QCOMPARE(dialog.progress_bar->maximum(), 100);
  QCOMPARE(dialog.status_label->text(), QString("Đang tìm kiếm hóa đơn..."));
}

void TestWidgets::close_button_only_hides() {
  QWidget window;
  window.show();
  auto* dialog = new ProgressDialog("x", &window);
  QPointer<ProgressDialog> alive(dialog);
  dialog->show();
  QVERIFY(dialog->isVisible());
  QTest::mouseClick(dialog->close_button, Qt::LeftButton);
  QVERIFY(!dialog->isVisible());
  QCOMPARE(dialog->result(), int(QDialog::Accepted));
  QVERIFY(alive);  // the outcome handler still finds it to close and discard
}

void TestWidgets::footer_text_and_links() {
  std::unique_ptr<QLabel> footer(build_branding_footer());
  std::unique_ptr<QLabel> other(build_branding_footer());
  QVERIFY(footer.get() != other.get());
  const std::string separator = "  \u2022  ";
  const std::string expected = "© " + COMPANY_NAME + separator + COMPANY_WEBSITE + separator + COMPANY_EMAIL +
                               separator + COMPANY_PHONE + separator + "v" + APP_VERSION +
                               "<br>Khám phá <a href=\"" + SOMBRIX_URL_FOOTER + "\">" + SOMBRIX_NAME +
                               "</a> \u2014 nền tảng quản trị công ty kế toán";
  QCOMPARE(footer->text(), QString::fromStdString(expected));
  QCOMPARE(footer->textFormat(), Qt::RichText);
  QVERIFY(footer->openExternalLinks());
  QVERIFY(footer->wordWrap());
  QCOMPARE(footer->alignment(), Qt::AlignCenter);
  QCOMPARE(footer->styleSheet(), QString("color: #78909C; font-size: 11px; padding-top: 6px;"));
  // The log's place, in full, for whoever asks the user for it.
  const QString log_path = QDir::current().absoluteFilePath(QString::fromStdString(LOG_FILE));
  QCOMPARE(footer->toolTip(), "Nhật ký hoạt động của chương trình: " + log_path);
}

void TestWidgets::banner_shows_until_dismissed_for_good() {
  QWidget window;
  auto* banner = new PromoBanner(&window);
  window.show();
  QVERIFY(!banner->isVisible());
  QCOMPARE(banner->label->text(),
           QString::fromStdString(
               "💡 Công ty kế toán bạn đang quản lý khách hàng/công nợ bằng Excel? Thử <a href=\"" +
               SOMBRIX_URL_EXPORT_BANNER + "\">" + SOMBRIX_NAME +
               "</a> — nền tảng quản trị công ty kế toán toàn diện."));
  QVERIFY(banner->label->openExternalLinks());
  QCOMPARE(banner->layout()->contentsMargins(), QMargins(10, 6, 10, 6));

  banner->show_promo();
  QVERIFY(banner->isVisible());
  banner->show_promo();  // a second export changes nothing
  QVERIFY(banner->isVisible());

  auto* dismiss = banner->findChild<QPushButton*>();
  QCOMPARE(dismiss->text(), QString("✕ Không hiện lại"));
  QVERIFY(dismiss->isFlat());
  QTest::mouseClick(dismiss, Qt::LeftButton);
  QVERIFY(!banner->isVisible());
  QCOMPARE(QSettings("KORLEM", "Pharnel").value("sombrix_promo_dismissed").toBool(), true);

  // A later run: a new banner stays hidden after an export.
  PromoBanner later(&window);
  later.show_promo();
  QVERIFY(!later.isVisible());
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
