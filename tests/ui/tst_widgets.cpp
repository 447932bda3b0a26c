/*
 * Tests the shared widgets and dialogs: their Vietnamese texts, layout, answers and what they
 * remember between runs. Widgets that need no answer are built and read directly. Modal calls
 * block in an event loop of their own, so the tests arm a timer or a MessageBoxCloser first, which
 * answers the box from inside that loop; what is seen there is copied out and compared once the
 * call has returned. initTestCase() moves the settings to a temporary folder before anything reads
 * them, and the test functions share that profile, so a stored preference stays set for those that
 * run later.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "app/ui/save_places.h"
#include "app/ui/widgets.h"
#include "config.h"
#include "support/find_widget.h"
#include "support/message_box_closer.h"

using namespace pharnel;
using pharnel::testing::find_widget;
using pharnel::testing::MessageBoxCloser;

namespace {

// Presses the button with `text` of the next modal box, once it shows.
void press_when_shown(const QString& text) {
  // Looks again every 20 ms until a message box is active, so it can be called before the box
  // exists. It returns at once; the click happens later, inside the box's own event loop.
  QTimer::singleShot(20, [text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return press_when_shown(text);
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == text) button->click();
    }
  });
}

}  // namespace

class TestWidgets : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void progress_dialog_starts_busy_free();
  void progress_dialog_grows_with_its_texts_data();
  void progress_dialog_grows_with_its_texts();
  void indeterminate_then_determinate();
  void close_button_only_hides();
  void cancel_button_asks_once_and_says_so();
  void footer_text_and_links();
  void banner_shows_until_dismissed_for_good();
  void box_buttons_read_vietnamese();
  void yes_no_question_answers_by_button();
  void save_dialog_in_vietnamese();
  void save_dialog_returns_the_chosen_path();
  void date_field_calendar_in_vietnamese();
  void save_places_suggest_the_free_name_in_the_last_folder();
  void folder_dialog_in_vietnamese();

 private:
  QTemporaryDir config_home_;
};

void TestWidgets::initTestCase() {
  // The banner's preference must land in a throw-away profile, never the user's own.
  QVERIFY(config_home_.isValid());
  qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8());
  // Proof that the variable took effect. When initTestCase() fails, Qt Test skips the test
  // functions, so none of them can write to the real profile.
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
  // Four widgets and the button row make 5. Checking the count first keeps itemAt() below from
  // giving null, as it does past the end.
  QCOMPARE(layout->count(), order.size() + 1);
  for (int i = 0; i < order.size(); ++i) QCOMPARE(layout->itemAt(i)->widget(), order[i]);
  // The buttons last, side by side: "Hủy" then "Đóng".
  QLayout* buttons = layout->itemAt(order.size())->layout();
  QVERIFY(buttons);
  QCOMPARE(buttons->count(), 2);
  QCOMPARE(buttons->itemAt(0)->widget(), dialog.cancel_button);
  QCOMPARE(buttons->itemAt(1)->widget(), dialog.close_button);
}

// The long rows stretch one label each, so either text has to widen the box on its own.
void TestWidgets::progress_dialog_grows_with_its_texts_data() {
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("detail");
  QTest::newRow("short") << "Đang xử lý..."
                         << "Đã tải chi tiết 0/3 hóa đơn";
  QTest::newRow("long status") << "Đang xử lý... 1200/1250 hóa đơn đã có chi tiết lưu trên máy, chỉ tải 50 "
                                  "hóa đơn còn lại."
                               << "Đã tải chi tiết 1200/1250 hóa đơn";
  QTest::newRow("long detail") << "Đang tải các trang hóa đơn..."
                               << "Đã tải chi tiết 123456/1234567 hóa đơn của một khoảng ngày rất dài";
}

void TestWidgets::progress_dialog_grows_with_its_texts() {
  QFETCH(QString, status);
  QFETCH(QString, detail);
  QWidget window;
  window.show();
  ProgressDialog dialog("x", &window);
  dialog.show();
  // The box must be on screen with its first texts before they change; otherwise its opening size
  // could already fit the new ones.
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // Texts set while the box shows, as progress reports do.
  dialog.status_label->setText(status);
  dialog.detail_label->setText(detail);
  dialog.time_left_label->setText("còn khoảng 1 giờ 5 phút");
  dialog.time_left_label->show();
  QTRY_VERIFY(dialog.width() >= 360);
  for (QLabel* label : {dialog.status_label, dialog.detail_label, dialog.time_left_label}) {
    // The size the text takes on one unbroken line. The label is polled until it is at least this
    // large, because the layout takes in new texts through posted events, after setText() has
    // returned.
    const QSize needed = label->fontMetrics().size(Qt::TextSingleLine, label->text());
    QTRY_VERIFY2(label->width() >= needed.width() && label->height() >= needed.height(),
                 qPrintable(label->text()));
    // A label can have its full width and still run past the edge of the box, so its right side is
    // checked too.
    QVERIFY(label->geometry().right() < dialog.width());
  }
}

void TestWidgets::indeterminate_then_determinate() {
  ProgressDialog dialog("x");
  dialog.set_indeterminate("Đang tìm kiếm hóa đơn...");
  // A range of 0 to 0 is how QProgressBar is told to show a busy indicator.
  QCOMPARE(dialog.progress_bar->maximum(), 0);
  dialog.set_determinate();
  QCOMPARE(dialog.progress_bar->minimum(), 0);
  QCOMPARE(dialog.progress_bar->maximum(), 100);
  // Going back to 0..100 changes the bar alone: the text given to set_indeterminate() stays until
  // it is replaced.
  QCOMPARE(dialog.status_label->text(), QString("Đang tìm kiếm hóa đơn..."));
}

void TestWidgets::close_button_only_hides() {
  QWidget window;
  window.show();
  auto* dialog = new ProgressDialog("x", &window);
  // A QPointer turns null when its object is destroyed, which tells a hidden dialog from a deleted
  // one. The window owns the dialog and deletes it at the end.
  QPointer<ProgressDialog> alive(dialog);
  dialog->show();
  QVERIFY(dialog->isVisible());
  QTest::mouseClick(dialog->close_button, Qt::LeftButton);
  QVERIFY(!dialog->isVisible());
  QCOMPARE(dialog->result(), int(QDialog::Accepted));
  QVERIFY(alive);  // the outcome handler still finds it to close and discard
}

void TestWidgets::cancel_button_asks_once_and_says_so() {
  QWidget window;
  window.show();
  ProgressDialog dialog("x", &window);
  dialog.time_left_label->setText("còn khoảng 4 phút");
  dialog.time_left_label->show();
  int asked = 0;
  // The handler only counts its calls. Giving one is also what brings out the button, which is
  // hidden in a fresh dialog.
  dialog.set_cancellable([&] { ++asked; });
  dialog.show();
  QVERIFY(dialog.cancel_button->isVisible());
  QTest::mouseClick(dialog.cancel_button, Qt::LeftButton);
  QCOMPARE(asked, 1);
  QCOMPARE(dialog.status_label->text(), QString("Đang hủy..."));
  QVERIFY(dialog.time_left_label->isHidden());
  // A second press cannot ask again, and the box stays until the work ends.
  QVERIFY(!dialog.cancel_button->isEnabled());
  QTest::mouseClick(dialog.cancel_button, Qt::LeftButton);
  QCOMPARE(asked, 1);
  QVERIFY(dialog.isVisible());
}

void TestWidgets::footer_text_and_links() {
  // Each call gives a new label that the caller owns here, so two windows can each have a footer
  // of their own.
  std::unique_ptr<QLabel> footer(build_branding_footer());
  std::unique_ptr<QLabel> other(build_branding_footer());
  QVERIFY(footer.get() != other.get());
  const std::string separator = "  \u2022  ";
  // Put together from named constants, so a new version number or phone number needs no change
  // here, while a change of wording or separators does.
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
  // The window is shown and its child is not: the banner has to hide itself, or it would appear
  // together with the window.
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

  auto* dismiss = find_widget<QPushButton>(*banner, "dismiss_button");
  QCOMPARE(dismiss->text(), QString("✕ Không hiện lại"));
  QVERIFY(dismiss->isFlat());
  QTest::mouseClick(dismiss, Qt::LeftButton);
  QVERIFY(!banner->isVisible());
  // Read through a new QSettings object: the choice has to be stored, not just kept in the banner.
  // It stays in this run's profile, so a test function that runs later cannot expect a banner to
  // appear.
  QCOMPARE(QSettings("KORLEM", "Pharnel").value("sombrix_promo_dismissed").toBool(), true);

  // A later run: a new banner stays hidden after an export.
  PromoBanner later(&window);
  later.show_promo();
  QVERIFY(!later.isVisible());
}

void TestWidgets::box_buttons_read_vietnamese() {
  // Closes each box as it shows and records what it held; without it show_message_box() would wait
  // for a user.
  MessageBoxCloser closer;
  for (auto icon : {QMessageBox::Information, QMessageBox::Warning, QMessageBox::Critical})
    show_message_box(nullptr, icon, "Tiêu đề", "Nội dung");
  QCOMPARE(closer.count(), 3);
  for (const auto& box : closer.boxes()) QCOMPARE(box.buttons, QStringList{"Đồng ý"});
  ask_yes_no(nullptr, "Hỏi", "Xóa?");
  QCOMPARE(closer.count(), 4);
  QCOMPARE(closer.boxes().back().buttons, (QStringList{"Có", "Không"}));
  QCOMPARE(closer.boxes().back().icon, QMessageBox::Question);
  QCOMPARE(closer.boxes().back().text_format, Qt::PlainText);
  // Every standard button a box of the program may show has a text of its own.
  QMessageBox box(QMessageBox::Question, "x", "y",
                  QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                      QMessageBox::Close | QMessageBox::Retry);
  _translate_buttons(box);
  QStringList texts;
  for (const QAbstractButton* button : box.buttons()) texts << button->text();
  // Sorted so that the test does not depend on the order buttons() gives. Sorting goes by
  // character code, which puts Đ (U+0110) after the plain letters.
  texts.sort();
  QCOMPARE(texts, (QStringList{"Có", "Hủy", "Không", "Thử lại", "Đóng", "Đồng ý"}));
}

void TestWidgets::yes_no_question_answers_by_button() {
  // Armed before the question, because ask_yes_no() returns only after the box has been answered.
  press_when_shown("Có");
  QVERIFY(ask_yes_no(nullptr, "Hỏi", "Đồng ý xóa?"));
  press_when_shown("Không");
  QVERIFY(!ask_yes_no(nullptr, "Hỏi", "Đồng ý xóa?"));
  // Created only now: in the two cases above it could close the box before press_when_shown()
  // finds it.
  MessageBoxCloser closer;  // closed without a choice: no
  QVERIFY(!ask_yes_no(nullptr, "Hỏi", "Đồng ý xóa?"));
}

void TestWidgets::save_dialog_in_vietnamese() {
  QWidget window;
  // The dialog is built but not run, so its settings can be read without a timer. It is declared
  // after its parent window and so is deleted first, which keeps the window from deleting it a
  // second time.
  std::unique_ptr<QFileDialog> dialog(build_save_dialog(&window, "Xuất Danh sách hóa đơn",
                                                        "0101234567_HDMuaVao.xlsx", "Excel Files (*.xlsx)"));
  QCOMPARE(dialog->parentWidget(), &window);
  QCOMPARE(dialog->windowTitle(), QString("Xuất Danh sách hóa đơn"));
  QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
  QCOMPARE(dialog->nameFilters(), QStringList{"Excel Files (*.xlsx)"});
  QCOMPARE(dialog->labelText(QFileDialog::LookIn), QString("Thư mục:"));
  QCOMPARE(dialog->labelText(QFileDialog::FileName), QString("Tên tệp:"));
  QCOMPARE(dialog->labelText(QFileDialog::FileType), QString("Loại tệp:"));
  QCOMPARE(dialog->labelText(QFileDialog::Accept), QString("Lưu"));
  QCOMPARE(dialog->labelText(QFileDialog::Reject), QString("Hủy"));
  // The program never replaces a file, so the dialog asks nothing about it (in English).
  QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
  // The suggested name alone, in the folder Qt starts in.
  QCOMPARE(dialog->selectedFiles().size(), 1);
  QCOMPARE(QFileInfo(dialog->selectedFiles().front()).fileName(), QString("0101234567_HDMuaVao.xlsx"));
}

void TestWidgets::save_dialog_returns_the_chosen_path() {
  QString caption;
  QStringList accept_texts;
  // Offscreen there is no desktop dialog: this is Qt's own.
  QTimer::singleShot(50, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // Copied out because the dialog may be gone once ask_save_path() returns. The comparisons wait
    // until then as well: a failing QCOMPARE in here would leave only the lambda, not the test.
    caption = dialog->windowTitle();
    for (const auto* button : dialog->findChildren<QPushButton*>()) accept_texts << button->text();
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, through its public base
  });
  const QString chosen = ask_save_path(nullptr, "Xuất Chi tiết sản phẩm", "a.xlsx", "Excel Files (*.xlsx)");
  QCOMPARE(caption, QString("Xuất Chi tiết sản phẩm"));
  QVERIFY2(accept_texts.contains("Lưu") && accept_texts.contains("Hủy"), qPrintable(accept_texts.join(", ")));
  // The suggested name in the folder Qt starts in (the last one visited, else the current one).
  QVERIFY2(QFileInfo(chosen).isAbsolute() && QFileInfo(chosen).fileName() == "a.xlsx", qPrintable(chosen));
  // Cancelled: nothing.
  QTimer::singleShot(50, [] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  QVERIFY(ask_save_path(nullptr, "x", "b.xlsx", "Excel Files (*.xlsx)").isEmpty());
}

void TestWidgets::date_field_calendar_in_vietnamese() {
  QWidget window;
  QDateEdit* edit = build_date_edit(QDate(2026, 12, 1), "dd/MM/yyyy", &window);
  QVERIFY(edit->calendarPopup());
  QCOMPARE(edit->displayFormat(), QString("dd/MM/yyyy"));
  QCOMPARE(edit->text(), QString("01/12/2026"));
  // The popup is a widget of its own, so its locale is read separately from the field's, which is
  // checked last.
  const QLocale calendar = edit->calendarWidget()->locale();
  QCOMPARE(calendar.language(), QLocale::Vietnamese);
  // The language alone does not prove that the names are translated. Month 12 would read
  // "December" in English, and day 1, which is Monday in Qt, "Mon".
  QVERIFY2(!calendar.standaloneMonthName(12).contains("December"),
           qPrintable(calendar.standaloneMonthName(12)));
  QVERIFY2(!calendar.dayName(1, QLocale::ShortFormat).contains("Mon"), qPrintable(calendar.dayName(1)));
  QCOMPARE(edit->locale().language(), QLocale::Vietnamese);
}

// The dialog offers the name the file will get: the plain one is taken, so "_2" is offered.
void TestWidgets::save_places_suggest_the_free_name_in_the_last_folder() {
  QTemporaryDir folder;
  // Remembered through a static call, before the SavePlaces object below exists, so the folder is
  // not tied to one object.
  SavePlaces::remember_folder(SavePlaces::LIST, folder.path());
  QFile taken(folder.filePath("ds.xlsx"));
  QVERIFY(taken.open(QIODevice::WriteOnly));
  taken.close();
  SavePlaces places;
  QStringList suggested;
  // Takes the place of the real dialog: it notes the path offered and accepts it unchanged, so
  // ask_save_path() has to return exactly its own suggestion.
  places.save_file_dialog = [&](QWidget*, const QString&, const QString& path) {
    suggested << path;
    return path;
  };
  // ds.xlsx exists, so ds_2.xlsx is offered; mới.xlsx is free and keeps its name.
  QCOMPARE(places.ask_save_path(nullptr, "Xuất", "ds.xlsx", SavePlaces::LIST), folder.filePath("ds_2.xlsx"));
  QCOMPARE(places.ask_save_path(nullptr, "Xuất", "mới.xlsx", SavePlaces::LIST), folder.filePath("mới.xlsx"));
  QCOMPARE(suggested, QStringList({folder.filePath("ds_2.xlsx"), folder.filePath("mới.xlsx")}));
  // Each kind remembers its own folder.
  QVERIFY(SavePlaces::start_folder(SavePlaces::PDF) != folder.path());
}

void TestWidgets::folder_dialog_in_vietnamese() {
  QStringList texts;
  // Fires inside the dialog's event loop, reads the texts while the dialog is still open and then
  // cancels it, which is why the folder returned is empty.
  QTimer::singleShot(50, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    texts << dialog->windowTitle() << dialog->labelText(QFileDialog::LookIn)
          << dialog->labelText(QFileDialog::Accept) << dialog->labelText(QFileDialog::Reject);
    dialog->reject();
  });
  QVERIFY(ask_vietnamese_folder(nullptr, "Chọn thư mục lưu các tệp PDF", QDir::homePath()).isEmpty());
  QCOMPARE(texts, QStringList({"Chọn thư mục lưu các tệp PDF", "Thư mục:", "Chọn", "Hủy"}));
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
