// The whole job as a user does it, offscreen, against the fake portal and the fake
// taxpayer-status service: sign in, search, sort, mark, export both workbooks, check.

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <set>

#include "app/app_controller.h"
#include "app/exporters/excel_exporter.h"
#include "app/infrastructure/rate_limiter.h"
#include "app/ui/invoice_table.h"
#include "app/ui/settings_dialog.h"
#include "app/ui/sign_in_dialog.h"
#include "app/ui/widgets.h"
#include "config.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/fake_taxpayer_service.h"
#include "support/find_widget.h"
#include "support/message_box_closer.h"
#include "support/test_helpers.h"
#include "support/xlsx_reader.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const std::string _PASSWORD = "Mat-khau 1";
const std::string _ANSWER = "k3m9q";
const std::string _ACTIVE = "NNT đang hoạt động";
const std::string _CEASED = "NNT ngừng hoạt động và đã hoàn thành thủ tục chấm dứt hiệu lực MST";

// The tests below count on these numbers: 30 + 8 gives 38 purchases, which a search fetches in
// three pages. The records cover 31 days from 1 August 2026, so a search of September finds
// nothing.
FakeInvoiceDataSettings august() {
  FakeInvoiceDataSettings settings;
  settings.purchase_regular = 30;
  settings.purchase_pos = 8;
  settings.sold_regular = 6;
  settings.sold_pos = 2;
  settings.first_day = std::chrono::sys_days{std::chrono::year{2026} / 8 / 1};
  settings.days = 31;
  return settings;
}

// The shown text of every row in one column.
QStringList column(const InvoiceTableView& table, int column) {
  // The model reflects the current sort and filter, so the texts come in the order the user sees
  // and leave out rows that are filtered away.
  QStringList texts;
  const auto* model = table.model();
  for (int row = 0; row < model->rowCount(); ++row)
    texts << model->data(model->index(row, column)).toString();
  return texts;
}

// A record without a number gives an empty text instead of being skipped, which keeps the list in
// step with a workbook column compared entry by entry.
QStringList numbers_of(const InvoiceList& invoices) {
  QStringList numbers;
  for (const auto& record : invoices) numbers << QString::fromStdString(record->shdon.value_or(""));
  return numbers;
}

// One complete run of the program in a single process: the fake servers, an output folder and the
// controller that talks to them. Members are destroyed in reverse order of declaration, so the
// controller goes before the servers it uses. on_box has to stand before closer, whose callback
// reads it. That callback also holds this, so a World must not be moved or copied.
struct World {
  FakePortal portal;
  FakeInvoiceData data;
  FakeTaxpayerService status_service;
  QTemporaryDir folder;
  std::vector<QString> suggested_names;
  std::unique_ptr<AppController> controller;
  // Runs while each box is still open (to press one of its buttons, say).
  std::function<void(const ShownBox&)> on_box;
  MessageBoxCloser closer{[this](const ShownBox& box) {
    if (on_box) on_box(box);
  }};

  // `store_path`: where the window keeps fetched details (and, with `remember`, the searches
  // it compares with); none when empty.
  explicit World(QString store_path = {}, FakeInvoiceDataSettings settings = august(), bool remember = false)
      : data(settings) {
    // The servers are filled before the controller exists, because its login window loads a
    // captcha without being asked.
    portal.set_captcha(FakePortal::svg_picture(), _ANSWER);
    portal.set_account(FakeInvoiceData::own_tax_code(), _PASSWORD);
    data.install(portal.server());
    // The factory below outlives the constructor's local variables, so it captures the address,
    // the path and the flag by value.
    const std::string url = status_service.base_url();
    controller = std::make_unique<AppController>(
        std::make_unique<SessionManager>(portal.make_client()),
        [url, store_path, remember](SessionManager& manager) {
          // The waits are cut to 1 ms between requests and 10 to 20 ms before a retry, so a seller
          // whose lookups keep failing does not hold up the test. The number of retries stays the
          // program's own.
          auto limiter = std::make_shared<RateLimiter>(0.001, XINVOICE_MAX_RETRY_COUNT,
                                                       std::vector<double>{0.01, 0.01, 0.02});
          auto status = std::make_shared<TaxPayerService>(
              std::make_unique<XinvoiceClient>(url, limiter, 5.0, "pharnel-test", "test-key"));
          // The details and the remembered searches share one file, so a test that asks for
          // remember must give a store_path too.
          auto store = store_path.isEmpty() ? nullptr : std::make_shared<InvoiceStore>(store_path);
          auto memory = remember ? std::make_shared<ResultMemory>(store_path) : nullptr;
          return std::make_unique<SearchWindow>(manager, status, store, memory);
        });
  }

  // Usable once sign_in has succeeded; until then search_window is null and must not be
  // dereferenced.
  SearchWindow& window() { return *controller->search_window; }

  // A widget of the search window by its name.
  template <typename T = QPushButton>
  T* find(const char* name) {
    return find_widget<T>(window(), name);
  }
  InvoiceTableView& table() { return *find<InvoiceTableView>("table"); }

  // Signs in through the login window as a user would, by keys and a click, then prepares the
  // search window: the dates of the generated data and a save dialog that answers by itself. Each
  // test calls it before anything that goes through window().
  void sign_in() {
    LoginWindow& login = *controller->login_window;
    // The captcha arrives from the portal after the window has opened, so the typing waits for its
    // picture.
    QTRY_VERIFY(!find_widget<QLabel>(login, "captcha_image_label")->pixmap().isNull());
    QTest::keyClicks(find_widget<QLineEdit>(login, "username_input"),
                     QString::fromStdString(FakeInvoiceData::own_tax_code()));
    QTest::keyClicks(find_widget<QLineEdit>(login, "password_input"), QString::fromStdString(_PASSWORD));
    QTest::keyClicks(find_widget<QLineEdit>(login, "captcha_input"), QString::fromStdString(_ANSWER));
    QTest::mouseClick(find_widget<QPushButton>(login, "login_button"), Qt::LeftButton);
    QTRY_VERIFY(controller->search_window);
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    QVERIFY(!login.isVisible());
    // The range has to match august(): first day 1 August 2026 and 31 days. A narrower one would
    // lose rows and break the totals checked later.
    find<QDateEdit>("from_date_edit")->setDate(QDate(2026, 8, 1));
    find<QDateEdit>("to_date_edit")->setDate(QDate(2026, 8, 31));
    // A real file dialog would wait for a user. This one records the name offered and places the
    // file in the temporary folder, so suggested_names.back() leads a test to the file written
    // last.
    window().save_places->save_file_dialog = [this](QWidget*, const QString&, const QString& suggested) {
      const QString name = QFileInfo(suggested).fileName();  // offered in the last folder used
      suggested_names.push_back(name);
      return folder.filePath(name);
    };
  }

  // The end of a search is seen by its button being enabled again. This works because the click
  // disables the button at once; otherwise the wait would be over before the search had begun. A
  // failed search enables the button too, so callers check the rows or the boxes themselves.
  void search() {
    find("search_button")->click();
    QTRY_VERIFY_WITH_TIMEOUT(find("search_button")->isEnabled(), 30000);
  }

  // Clicks the named button, waits for the next message box and returns it.
  ShownBox next_box(const char* name) {
    QPushButton* button = find(name);
    // Counted before the click, since a box may already open and close while click() runs.
    const int before = closer.count();
    button->click();
    // On failure QTRY_VERIFY executes a plain return, which does not fit a function that returns a
    // ShownBox, so a lambda takes it. After a timeout the next line then returns an empty box
    // rather than an older one that could pass the caller's comparisons by accident.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(closer.count() > before, 60000); }();
    return closer.count() > before ? closer.boxes().back() : ShownBox{};
  }

  void click_check_box(int row) {
    InvoiceTableView& table = this->table();
    const QModelIndex index = table.model()->index(row, _CHECKBOX_COLUMN);
    // A row outside the viewport has a rectangle the mouse cannot reach, so it is scrolled into
    // view before its position is taken.
    table.scrollTo(index);
    QStyleOptionViewItem option;
    option.initFrom(&table);
    option.rect = table.visualRect(index);
    // Without this feature the style reserves no room for a check box and gives no usable
    // rectangle for it. The click goes to the centre of that rectangle, since one elsewhere in the
    // cell need not change the mark.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = table.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &table);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, box.center());
  }

  // The distinct seller codes of the purchases, in their table order.
  std::vector<std::string> seller_codes() {
    // A vector with a linear search keeps the order of first appearance, which a set would lose.
    // The order matters: the_whole_job gives the sellers their roles by position. Rows without a
    // seller code are passed over.
    std::vector<std::string> codes;
    for (const auto& row : table().all_invoices()) {
      if (row->nbmst && std::find(codes.begin(), codes.end(), *row->nbmst) == codes.end())
        codes.push_back(*row->nbmst);
    }
    return codes;
  }
};

// Signs in through the dialog over the search window: a wrong captcha answer first when
// `wrong_first`, which must give the login window's texts.
void sign_in_with_dialog(World& world, const QString& tax_code, bool wrong_first) {
  // The dialog opens some time after the click that asked for it, so it is looked up afresh on
  // each try until it exists.
  SignInDialog* dialog = nullptr;
  QTRY_VERIFY((dialog = world.window().findChild<SignInDialog*>("sign_in_dialog")));
  QVERIFY(dialog->isModal());
  QTRY_VERIFY(!find_widget<QLabel>(*dialog, "captcha_image_label")->pixmap().isNull());
  auto* username = find_widget<QLineEdit>(*dialog, "username_input");
  username->setText(tax_code);
  if (wrong_first) {
    const int before = world.closer.count();
    // The next captcha picture measures 110 x 35, so the size of the label's pixmap shows later
    // that the dialog fetched a new one after the refusal. The right answer stays the same.
    world.portal.set_captcha(FakePortal::svg_picture(110, 35), _ANSWER);
    find_widget<QLineEdit>(*dialog, "password_input")->setText(QString::fromStdString(_PASSWORD));
    find_widget<QLineEdit>(*dialog, "captcha_input")->setText("sai");
    find_widget<QPushButton>(*dialog, "login_button")->click();
    QTRY_COMPARE(world.closer.count(), before + 1);
    QCOMPARE(world.closer.boxes().back().title, QString("Đăng nhập thất bại"));
    QCOMPARE(world.closer.boxes().back().text, QString("Sai thông tin đăng nhập hoặc captcha. Chi tiết: Mã "
                                                       "captcha hoặc thông tin đăng nhập không đúng."));
    // A refused answer must leave the dialog open for a second attempt, which the lines after this
    // block make.
    QVERIFY(dialog->isVisible());
    QTRY_COMPARE(find_widget<QLabel>(*dialog, "captcha_image_label")->pixmap().size(), QSize(110, 35));
  }
  find_widget<QLineEdit>(*dialog, "password_input")->setText(QString::fromStdString(_PASSWORD));
  find_widget<QLineEdit>(*dialog, "captcha_input")->setText(QString::fromStdString(_ANSWER));
  QTest::keyClick(find_widget<QLineEdit>(*dialog, "captcha_input"), Qt::Key_Return);
  // A dialog that is merely hidden would still be found, so this waits until it has been
  // destroyed.
  QTRY_VERIFY(!world.window().findChild<SignInDialog*>("sign_in_dialog"));
}

}  // namespace

// Each test builds its own World, so servers, output files and message boxes start afresh, while
// the temporary settings folder is shared by the whole class.
class TestEndToEnd : public QObject {
  Q_OBJECT
  QTemporaryDir config_home_;

 private slots:
  // Signing in remembers the tax code in the settings: never the user's own file.
  // These tests count the requests of the user's own jobs: the details fetched ahead are off,
  // as the user may set them (tests/workspace/tst_detail_prefetcher has them on).
  void initTestCase() {
    // The folder must be redirected before the next line, which writes a setting; in the other
    // order that setting would go to the user's own file.
    qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8());
    set_prefetch_details_setting(false);
  }
  void the_whole_job();
  void type_switched_after_the_search();
  void a_search_ending_while_a_check_runs();
  void the_filter_decides_what_the_actions_take();
  void a_repeat_detail_export_says_what_was_stored_and_the_clear_asks_first();
  void a_search_on_an_expired_session_signs_in_again_and_runs_again();
  void a_detail_batch_cut_by_an_expired_session_completes_after_signing_in_data();
  void a_detail_batch_cut_by_an_expired_session_completes_after_signing_in();
  void another_company_starts_afresh_with_its_own_store();
  void enter_in_the_status_box_searches_and_in_the_filter_box_does_nothing();
  void what_changed_since_the_last_search_with_the_toggle_the_filter_and_the_actions();
  void each_company_compares_with_its_own_searches();
};

// One long pass in which each step builds on the one before: the sorted order and the three marks
// are kept in variables and compared again after the exports and the check. Moving a step changes
// what the later ones find.
void TestEndToEnd::the_whole_job() {
  World world;
  world.sign_in();
  SearchWindow& window = world.window();
  InvoiceTableView& table = world.table();

  // Search: every purchase of August from both sources, newest first.
  world.search();
  QCOMPARE(world.closer.count(), 0);
  const int rows = 38;
  QCOMPARE(table.model()->rowCount(), rows);
  QCOMPARE(world.find<QLabel>("total_label")->text(), QString("Tổng số: 38 hóa đơn"));
  std::vector<std::string> issued;
  for (const auto& row : table.all_invoices()) issued.push_back(row->tdlap.value_or(""));
  // Ascending when read from the back means newest first from the front, with equal dates allowed.
  QVERIFY(std::is_sorted(issued.rbegin(), issued.rend()));
  QCOMPARE(table.all_invoices().size(), static_cast<std::size_t>(rows));

  // Sort by "Tổng tiền" with a click on its header.
  QHeaderView* header = table.horizontalHeader();
  const int amount_column = 13;
  // The click lands in the middle of the section, because near an edge the header would take it as
  // the start of resizing a column. The viewport position already allows for horizontal scrolling.
  QTest::mouseClick(
      header->viewport(), Qt::LeftButton, {},
      QPoint(header->sectionViewportPosition(amount_column) + header->sectionSize(amount_column) / 2,
             header->height() / 2));
  QCOMPARE(header->sortIndicatorSection(), amount_column);
  std::vector<double> amounts;
  for (const auto& row : table.all_invoices()) amounts.push_back(row->tgtttbso.value_or(0));
  // Which direction a first click gives is left open; the amounts have to follow whichever
  // direction the header shows. A missing amount counts as 0 here.
  if (header->sortIndicatorOrder() == Qt::AscendingOrder) {
    QVERIFY(std::is_sorted(amounts.begin(), amounts.end()));
  } else {
    QVERIFY(std::is_sorted(amounts.rbegin(), amounts.rend()));
  }
  // This column numbers the positions, not the invoices: after sorting, the top row still shows 1.
  QCOMPARE(column(table, 1).front(), QString("1"));

  // Mark three rows by their check boxes.
  for (int row : {0, 2, 5}) world.click_check_box(row);
  // Marked rows come back in table order, so positions 0, 2 and 5 of the sorted table become
  // entries 0, 1 and 2.
  const InvoiceList marked = table.selected_invoices();
  QCOMPARE(marked.size(), 3u);
  const InvoiceList sorted = table.all_invoices();
  QCOMPARE(marked[0], sorted[0]);
  QCOMPARE(marked[1], sorted[2]);
  QCOMPARE(marked[2], sorted[5]);

  // List export: every row in the table's order; the banner appears.
  QVERIFY(world.find<PromoBanner>("promo_banner")->isHidden());
  ShownBox box = world.next_box("export_list_button");
  QCOMPARE(box.title, QString("Xuất Danh sách hóa đơn"));
  QCOMPARE(box.icon, QMessageBox::Information);
  const QString list_path = world.folder.filePath(world.suggested_names.back());
  QCOMPARE(box.text, "Đã xuất file thành công:\n" + list_path);
  QCOMPARE(
      world.suggested_names.back().toStdString(),
      default_list_export_filename(FakeInvoiceData::own_tax_code(), Date{std::chrono::year{2026} / 8 / 1},
                                   Date{std::chrono::year{2026} / 8 / 31}, InvoiceType::PURCHASE));
  QVERIFY(!world.find<PromoBanner>("promo_banner")->isHidden() || _is_dismissed());
  QVERIFY(world.find("export_list_button")->isEnabled());
  {
    XlsxWorkbook workbook(list_path);
    QCOMPARE(workbook.sheet("Danh sách hóa đơn").column(6, "Số hóa đơn"), numbers_of(sorted));
  }

  // The same name again: a numbered file, the first one untouched.
  box = world.next_box("export_list_button");
  // chopped(5) takes off ".xlsx", so a name ending in "x.xlsx" becomes one ending in "x_2.xlsx".
  const QString second_path = list_path.chopped(5) + "_2.xlsx";
  QCOMPARE(box.text, "Đã xuất file thành công:\n" + second_path);
  QVERIFY(QFile::exists(second_path) && QFile::exists(list_path));

  // Detail export of the marked rows; one detail fails and is skipped.
  int overridden = 0;
  // The table holds parsed invoices while the fake portal is steered by its JSON records, so the
  // record behind the second marked row has to be found first. Seller, series and number are
  // compared together because numbers repeat across sellers. The count checked afterwards proves
  // that exactly one record matched.
  for (const auto& json : world.data.list_records(InvoiceType::PURCHASE, marked[1]->is_mtt)) {
    const Invoice record = Invoice::from_json(json);
    if (record.shdon == marked[1]->shdon && record.khhdon == marked[1]->khhdon &&
        record.nbmst == marked[1]->nbmst) {
      world.data.override_detail(json, FakeResponse::json(R"({"message":"Hệ thống đang bận"})", 500));
      ++overridden;
    }
  }
  QCOMPARE(overridden, 1);
  box = world.next_box("export_detail_button");
  QCOMPARE(box.title, QString("Xuất Chi tiết sản phẩm"));
  const QString detail_path = world.folder.filePath(world.suggested_names.back());
  QCOMPARE(box.text, "Đã xuất file thành công:\n" + detail_path +
                         "\n\nLưu ý: bỏ qua 1 hóa đơn do lỗi khi tải chi tiết (xem log).");
  QVERIFY(!window.detail_progress_dialog());
  QVERIFY(world.find("export_detail_button")->isEnabled());
  {
    XlsxWorkbook workbook(detail_path);
    // One row per product line; the invoices appear in the order of the marked rows.
    const XlsxSheet& sheet = workbook.sheet("Invoices");
    const QStringList series = sheet.column(2, "Ký hiệu hóa đơn");
    const QStringList numbers = sheet.column(2, "Số hóa đơn");
    QCOMPARE(series.size(), numbers.size());
    // An invoice fills as many rows as it has product lines, so a name is taken only when it
    // differs from the one before: A, A, C becomes A, C. If the lines of one invoice were torn
    // apart, its name would appear twice and the comparison would fail.
    QStringList invoices;
    for (qsizetype i = 0; i < series.size(); ++i) {
      const QString name = series[i] + "/" + numbers[i];
      if (invoices.isEmpty() || invoices.back() != name) invoices << name;
    }
    auto name_of = [](const InvoicePtr& row) {
      return QString::fromStdString(*row->khhdon + "/" + *row->shdon);
    };
    // marked[1] is absent because its detail was answered with status 500; the other two keep
    // their order.
    QCOMPARE(invoices, (QStringList{name_of(marked[0]), name_of(marked[2])}));
  }

  // Taxpayer check: one seller unknown, one failing, one ceased, the rest active.
  const auto codes = world.seller_codes();
  // Four sellers are needed for four outcomes: position 0 stays unknown, 1 fails, 2 has ceased and
  // 3 is active, as are those after it.
  QVERIFY(codes.size() >= 4);
  for (std::size_t i = 2; i < codes.size(); ++i)
    world.status_service.add_taxpayer(codes[i], i == 2 ? _CEASED : _ACTIVE);
  // The 100 scripted failures must outnumber the tries made for one code, or a late retry would
  // get an ordinary answer and the seller would not count as failed.
  world.status_service.script(codes[1], FakeResponse::json("{}", 503), 100);
  box = world.next_box("check_mst_button");
  QCOMPARE(box.title, QString("Kiểm tra tình trạng NNT"));
  QCOMPARE(box.icon, QMessageBox::Warning);
  int risky_rows = 0;
  // Risk is counted in rows, not sellers: an unknown seller with three invoices adds three. The
  // seller that could not be checked is not among them and goes into the summary as the separate
  // 1.
  for (const auto& row : table.all_invoices())
    risky_rows += (*row->nbmst == codes[0] || *row->nbmst == codes[2]);
  const auto [summary, warning] = _mst_check_summary(static_cast<int>(codes.size()), risky_rows, 1, false);
  QVERIFY(warning);
  QCOMPARE(box.text, summary);
  QVERIFY(!window.mst_progress_dialog());
  const auto* model = table.model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const std::string code = *table.all_invoices()[static_cast<std::size_t>(row)]->nbmst;
    const QModelIndex status = model->index(row, _MST_STATUS_COLUMN);
    // The outcome shows in two places: as text in the status column and as a background on the
    // seller's code. For an active seller the background is an invalid QVariant, which means no
    // tint.
    const QVariant tint = model->data(model->index(row, COLUMN_SELLER_MST), Qt::BackgroundRole);
    if (code == codes[0]) {
      QCOMPARE(model->data(status).toString(), QString("❌ Không tìm thấy MST"));
      QCOMPARE(tint, QVariant(_RISK_BACKGROUND));
    } else if (code == codes[1]) {
      QCOMPARE(model->data(status).toString(), QString("🔁 Kiểm tra thất bại - thử lại"));
      QCOMPARE(tint, QVariant(_FAILED_BACKGROUND));
    } else if (code == codes[2]) {
      QCOMPARE(model->data(status).toString(), QString::fromStdString("❌ " + _CEASED));
      QCOMPARE(model->data(status, Qt::ForegroundRole), QVariant(_RISK_TEXT));
    } else {
      QCOMPARE(model->data(status).toString(), QString::fromStdString("✅ " + _ACTIVE));
      QVERIFY(!tint.isValid());
    }
  }
  // Marks and order survive the check.
  QCOMPARE(table.selected_invoices(), marked);
  QCOMPARE(table.all_invoices(), sorted);
  // Each distinct code was looked up once (the failing one with its retries).
  QCOMPARE(world.status_service.lookups_of(codes[3]), 1);
}

// The rows shown keep the type and dates they were searched with: switching the choices
// afterwards changes the next search only, never what the exports and the check take.
void TestEndToEnd::type_switched_after_the_search() {
  World world;
  world.sign_in();
  world.search();
  // The note appears only when the choices differ from those the rows were searched with, so it is
  // hidden straight after a search.
  auto* note = world.find<QLabel>("shown_choice_label");
  QVERIFY(note->isHidden());
  world.find<QRadioButton>("sold_radio")->setChecked(true);
  world.find<QDateEdit>("from_date_edit")->setDate(QDate(2026, 9, 1));
  world.find<QDateEdit>("to_date_edit")->setDate(QDate(2026, 9, 30));
  QVERIFY(!note->isHidden());
  QCOMPARE(note->text(), QString("Bảng đang hiện: Mua vào, 01/08/2026 - 31/08/2026"));

  // The check takes the sellers of the purchases shown, not the user's own code.
  const auto sellers = world.seller_codes();
  for (const auto& code : sellers) world.status_service.add_taxpayer(code, _ACTIVE);
  const ShownBox box = world.next_box("check_mst_button");
  QCOMPARE(box.text, QString("Đã kiểm tra %1 NNT.").arg(sellers.size()));
  QCOMPARE(box.icon, QMessageBox::Information);
  std::vector<std::string> looked_up = world.status_service.looked_up_codes();
  // Lookups may arrive in a different order from the table's, so both lists are sorted before
  // comparing. Equal lists also prove that no seller was looked up twice and that the user's own
  // code was not among them.
  std::sort(looked_up.begin(), looked_up.end());
  std::vector<std::string> expected = sellers;
  std::sort(expected.begin(), expected.end());
  QCOMPARE(looked_up, expected);

  // Both exports: named and labelled as purchases of August.
  const Date august_1{std::chrono::year{2026} / 8 / 1};
  const Date august_31{std::chrono::year{2026} / 8 / 31};
  world.next_box("export_list_button");
  QCOMPARE(world.suggested_names.back().toStdString(),
           default_list_export_filename(FakeInvoiceData::own_tax_code(), august_1, august_31,
                                        InvoiceType::PURCHASE));
  {
    XlsxWorkbook workbook(world.folder.filePath(world.suggested_names.back()));
    QCOMPARE(workbook.sheet("Danh sách hóa đơn").cell("A4").value,
             QString("Từ ngày 01-08-2026 đến ngày 31-08-2026"));
  }
  // The detail export takes marked rows, so two are marked first; the list export above needed no
  // marks.
  for (int row : {0, 1}) world.click_check_box(row);
  world.next_box("export_detail_button");
  QCOMPARE(world.suggested_names.back().toStdString(),
           default_detail_export_filename(august_1, august_31, InvoiceType::PURCHASE));

  // The next search takes the new choice; the note goes.
  world.search();
  QCOMPARE(world.table().model()->rowCount(), 0);  // nothing sold in September
  QVERIFY(note->isHidden());
  // An empty table alone would not show which search ran. The recorded requests must include one
  // to the endpoint for sold invoices whose query starts on 01/09/2026.
  const auto requests = world.portal.server().requests();
  QVERIFY(std::any_of(requests.begin(), requests.end(), [](const RecordedRequest& request) {
    return request.path == SOLD_SEARCH_ENDPOINT &&
           request.query_value("search").value_or("").find("tdlap=ge=01/09/2026") != std::string::npos;
  }));
}

// Overlaps two jobs: a slowed check is still running when a second search replaces the rows. Every
// seller is made ceased, so an outcome written to the wrong rows could not go unnoticed among
// notes that should be empty.
void TestEndToEnd::a_search_ending_while_a_check_runs() {
  World world;
  world.sign_in();
  SearchWindow& window = world.window();
  world.search();
  const InvoiceList checked_rows = world.table().all_invoices();
  for (const auto& code : world.seller_codes()) world.status_service.add_taxpayer(code, _CEASED);
  // The check has to outlast the search that follows; without the delay it could finish first and
  // the button would already be enabled at the later test.
  world.status_service.set_delay(0.4);
  world.find("check_mst_button")->click();
  QVERIFY(!world.find("check_mst_button")->isEnabled());
  QVERIFY(window.mst_progress_dialog());
  find_widget<QPushButton>(*window.mst_progress_dialog(), "close_button")->click();  // hidden, not cancelled
  world.search();
  QVERIFY(!world.find("check_mst_button")->isEnabled());
  const InvoiceList new_rows = world.table().all_invoices();
  QCOMPARE(new_rows.size(), checked_rows.size());
  // The data is the same, yet the records are new objects: the pointers are compared here, not the
  // contents. That difference is what separates the rows of the check from those now shown.
  QVERIFY(new_rows.front() != checked_rows.front());
  QTRY_VERIFY_WITH_TIMEOUT(world.find("check_mst_button")->isEnabled(), 60000);
  QCOMPARE(world.closer.boxes().back().icon, QMessageBox::Warning);
  QVERIFY(world.closer.boxes().back().text.startsWith(
      QString("Đã kiểm tra %1 NNT.").arg(world.seller_codes().size())));
  // The outcomes belonged to the rows of the check's batch: none reach the new rows.
  const InvoiceTableModel& model = *world.table().model();
  for (int row = 0; row < model.rowCount(); ++row) QCOMPARE(model.notes_at(row).check, CheckNote{});
}

void TestEndToEnd::the_filter_decides_what_the_actions_take() {
  World world;
  world.sign_in();
  world.search();
  InvoiceTableView& table = world.table();
  const std::string code = world.seller_codes().front();
  // A row of another seller is marked, then hidden by the filter.
  int other = 0;
  while (*table.all_invoices()[static_cast<std::size_t>(other)]->nbmst == code) ++other;
  // Kept as a pointer because a row number loses its meaning as soon as the filter changes the
  // table.
  const InvoicePtr hidden = table.all_invoices()[static_cast<std::size_t>(other)];
  world.click_check_box(other);
  QTest::keyClicks(world.find<QLineEdit>("filter_input"), QString::fromStdString(code));
  // Read without waiting, so the filter has to take effect while the keys are being typed.
  const InvoiceList shown = table.all_invoices();
  QVERIFY(!shown.empty());
  for (const auto& row : shown) QCOMPARE(*row->nbmst, code);
  world.find("select_all_button")->click();

  world.next_box("export_list_button");
  {
    XlsxWorkbook workbook(world.folder.filePath(world.suggested_names.back()));
    QCOMPARE(workbook.sheet("Danh sách hóa đơn").column(6, "Số hóa đơn"), numbers_of(shown));
  }
  const ShownBox detail = world.next_box("export_detail_button");
  // The box must not mention skipped invoices, since no detail was made to fail in this test.
  QVERIFY(!detail.text.contains("Lưu ý"));
  {
    XlsxWorkbook workbook(world.folder.filePath(world.suggested_names.back()));
    QStringList sellers = workbook.sheet("Invoices").column(2, "MST người bán");
    // There is one row per product line, so the seller's code repeats; with the duplicates gone, a
    // single code must remain.
    sellers.removeDuplicates();
    QCOMPARE(sellers, QStringList{QString::fromStdString(code)});
  }
  world.status_service.add_taxpayer(code, _ACTIVE);
  const ShownBox check = world.next_box("check_mst_button");
  QCOMPARE(check.text, QString("Đã kiểm tra 1 NNT."));
  QCOMPARE(world.status_service.looked_up_codes(), std::vector<std::string>{code});

  // Clearing the filter shows the hidden row again, still marked.
  world.find<QLineEdit>("filter_input")->clear();
  const InvoiceList marked = table.selected_invoices();
  QVERIFY(std::find(marked.begin(), marked.end(), hidden) != marked.end());
  // Selecting all under the filter marked the rows then shown, and the hidden row kept its earlier
  // mark: together one more than were shown.
  QCOMPARE(marked.size(), shown.size() + 1);
}

// What the store spares the portal is tests/workspace/tst_search_jobs'; here the export's box
// says why its bar jumps ahead, and the clear asks first.
void TestEndToEnd::a_repeat_detail_export_says_what_was_stored_and_the_clear_asks_first() {
  // Declared before world so that it is destroyed after it; the folder must exist as long as the
  // window may use the file in it.
  QTemporaryDir store_folder;
  World world(store_folder.filePath("invoice-store.sqlite"));
  world.sign_in();
  SearchWindow& window = world.window();
  world.search();
  for (int row : {1, 3, 4}) world.click_check_box(row);
  world.next_box("export_detail_button");

  // Two more rows: the dialog says why the bar jumps ahead.
  for (int row : {6, 7}) world.click_check_box(row);
  // Without a delay the two missing details could arrive before the dialog's text had been read.
  world.data.set_answer_delay(0.3);
  world.find("export_detail_button")->click();
  // The first export stored rows 1, 3 and 4, and rows 6 and 7 are new: 3 of 5 come from the store
  // and 2 from the portal.
  QTRY_VERIFY(window.detail_progress_dialog() &&
              window.detail_progress_dialog()->status_label->text() ==
                  "Đang xử lý... 3/5 hóa đơn đã có chi tiết lưu trên máy, chỉ tải 2 hóa đơn còn lại.");
  QTRY_VERIFY_WITH_TIMEOUT(world.find("export_detail_button")->isEnabled(), 30000);
  {
    // The plain name is taken: the dialog already offered the free one, which was written.
    QVERIFY2(world.suggested_names.back().endsWith("_2.xlsx"), qPrintable(world.suggested_names.back()));
    XlsxWorkbook workbook(world.folder.filePath(world.suggested_names.back()));
    QStringList series = workbook.sheet("Invoices").column(2, "Ký hiệu hóa đơn");
    QVERIFY(!series.isEmpty());
  }

  // Cleared after a confirmation.
  int asked = 0;
  // asked goes up with each question, so the first gets no and the second yes.
  window.confirm = [&](QWidget*, const QString&, const QString&) { return ++asked == 2; };
  world.find("clear_store_button")->click();  // the first answer is no: nothing happens
  QCOMPARE(asked, 1);
  QVERIFY(world.find("clear_store_button")->isEnabled());
  const ShownBox cleared = world.next_box("clear_store_button");
  // Three details from the first export and two from the second make five.
  QCOMPARE(cleared.text, QString("Đã xóa chi tiết của 5 hóa đơn đã lưu."));
}

void TestEndToEnd::a_search_on_an_expired_session_signs_in_again_and_runs_again() {
  World world;
  // Every login gets a token of its own with its own quota. The first token is used up by the
  // three pages of the first search, so the second search is refused on its first page.
  world.portal.issue_new_token_per_login();
  world.data.expire_each_token_after(3);  // one search of the month: two regular pages, one POS page
  // The box of a failure on the expired session offers to sign in again: take it.
  world.on_box = [](const ShownBox& box) {
    // The handler is called for every box, so the title is checked before a button is pressed;
    // other boxes are left as they are.
    if (box.title != "Lỗi tra cứu") return;
    if (auto* choice =
            QApplication::activeModalWidget()->findChild<QPushButton*>("message_box_choice_button"))
      choice->click();
  };
  world.sign_in();
  SearchWindow& window = world.window();
  QCOMPARE(find_widget<QLabel>(window, "company_label")->text(),
           "MST: " + QString::fromStdString(FakeInvoiceData::own_tax_code()));
  world.search();
  QCOMPARE(world.table().model()->rowCount(), 38);
  for (int row : {0, 2}) world.click_check_box(row);

  world.find("search_button")->click();
  // The search ends in a box this time, so the box is awaited rather than the search button.
  QTRY_COMPARE(world.closer.count(), 1);
  QCOMPARE(world.closer.boxes()[0].title, QString("Lỗi tra cứu"));
  QCOMPARE(world.closer.boxes()[0].text, QString("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại."));
  QCOMPARE(world.closer.boxes()[0].icon, QMessageBox::Critical);
  sign_in_with_dialog(world, QString::fromStdString(FakeInvoiceData::own_tax_code()), true);
  // The rows and the marks stayed; the failed search is one click away.
  QCOMPARE(world.table().model()->rowCount(), 38);
  QCOMPARE(world.table().selected_invoices().size(), 2u);
  QVERIFY(find_widget<QWidget>(window, "session_bar")->isVisible());
  auto* again = world.find("session_bar_button");
  QCOMPARE(again->text(), QString("Tra cứu lại"));
  // Counted just before the retry, so that the captcha and login requests of the dialog are left
  // out of the sum.
  const auto before_retry = world.portal.server().requests().size();
  again->click();
  QTRY_VERIFY_WITH_TIMEOUT(world.find("search_button")->isEnabled(), 30000);
  QCOMPARE(world.table().model()->rowCount(), 38);
  QVERIFY(!find_widget<QWidget>(window, "session_bar")->isVisible());
  QCOMPARE(world.portal.server().requests().size(), before_retry + 3);  // the search's three pages
}

// Both jobs that fetch details go through the same test body. The columns name the button to press
// and the texts by which the job's failure, its retry button and its final box are recognised.
void TestEndToEnd::a_detail_batch_cut_by_an_expired_session_completes_after_signing_in_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("error_title");
  QTest::addColumn<QString>("retry_text");
  QTest::addColumn<QString>("done_title");
  QTest::newRow("product-line export") << "export_detail_button"
                                       << "Lỗi xuất Chi tiết sản phẩm"
                                       << "Xuất lại Chi tiết sản phẩm"
                                       << "Xuất Chi tiết sản phẩm";
  QTest::newRow("PDF files") << "export_pdf_button"
                             << "Lỗi lưu PDF hóa đơn"
                             << "Lưu lại PDF"
                             << "Lưu PDF hóa đơn";
}

void TestEndToEnd::a_detail_batch_cut_by_an_expired_session_completes_after_signing_in() {
  QFETCH(QString, button);
  QFETCH(QString, error_title);
  QFETCH(QString, retry_text);
  QFETCH(QString, done_title);
  const bool pdf = button == "export_pdf_button";
  QTemporaryDir store_folder;
  FakeInvoiceDataSettings thirty = august();
  // 24 + 6 gives 30 invoices, and a search must still take three requests for the token limit
  // below to hold.
  thirty.purchase_regular = 24;
  thirty.purchase_pos = 6;
  World world(store_folder.filePath("invoice-store.sqlite"), thirty);
  world.portal.issue_new_token_per_login();
  // The token lasts 13 requests, so the batch of 30 details is cut after no more than ten of them
  // have been answered.
  world.data.expire_each_token_after(3 + 10);  // the search, then ten details
  world.on_box = [error_title](const ShownBox& box) {
    if (box.title != error_title) return;
    if (auto* choice =
            QApplication::activeModalWidget()->findChild<QPushButton*>("message_box_choice_button"))
      choice->click();
  };
  world.sign_in();
  const QString pdf_folder = world.folder.filePath("pdf");
  QVERIFY(QDir().mkpath(pdf_folder));
  // The PDF job asks for a folder instead of a file name. The workbook export uses the save dialog
  // that sign_in has replaced.
  world.window().save_places->choose_folder = [pdf_folder](QWidget*, const QString&, const QString&) {
    return pdf_folder;
  };
  world.search();
  QCOMPARE(world.table().model()->rowCount(), 30);
  world.find("select_all_button")->click();
  world.find(qPrintable(button))->click();
  QTRY_COMPARE_WITH_TIMEOUT(world.closer.count(), 1, 30000);
  QCOMPARE(world.closer.boxes()[0].title, error_title);
  // The failure's own text (what it says and what it leaves is tests/workspace/tst_search_jobs').
  const QString text = world.closer.boxes()[0].text;
  QVERIFY2(text.startsWith("Phiên đăng nhập đã hết hạn khi đang tải chi tiết"), qPrintable(text));

  // At most ten of the 30 details were delivered, so 20 or more remain; with the limit still at 13
  // the repeated batch would be cut again.
  world.data.expire_each_token_after(1000);  // the new session lasts
  sign_in_with_dialog(world, QString::fromStdString(FakeInvoiceData::own_tax_code()), false);
  world.portal.server().clear();
  auto* again = world.find("session_bar_button");
  // The retry button names the job that failed, so its text differs between the two data rows.
  QCOMPARE(again->text(), retry_text);
  const int before = world.closer.count();
  again->click();
  QTRY_VERIFY_WITH_TIMEOUT(world.closer.count() > before, 30000);
  QCOMPARE(world.closer.boxes().back().title, done_title);
  // The retry has to finish the whole batch: the PDF box counts all 30 files, not just those that
  // were left over. For the workbook only the start is compared, because the file's path follows.
  QVERIFY2(world.closer.boxes().back().text.startsWith(pdf ? "Đã lưu 30 tệp PDF" : "Đã xuất file thành công"),
           qPrintable(world.closer.boxes().back().text));
}

void TestEndToEnd::another_company_starts_afresh_with_its_own_store() {
  QTemporaryDir store_folder;
  World world(store_folder.filePath("invoice-store.sqlite"));
  const QString other = "0319876543";
  // Both accounts are served the same generated invoices, so the two companies differ only in what
  // the program keeps for each.
  world.portal.add_account(other.toStdString(), _PASSWORD);
  world.sign_in();
  SearchWindow& window = world.window();
  world.search();
  for (int row : {1, 3, 4}) world.click_check_box(row);
  world.next_box("export_detail_button");
  // No detail is stored yet, so three marked rows cost three requests. The later counts build on
  // this figure.
  QCOMPARE(detail_request_count(world.portal.server()), 3u);
  find_widget<QLineEdit>(window, "filter_input")->setText("a");

  // A cancelled dialog changes nothing.
  world.find("change_company_button")->click();
  SignInDialog* dialog = nullptr;
  QTRY_VERIFY((dialog = window.findChild<SignInDialog*>("sign_in_dialog")));
  QCOMPARE(dialog->windowTitle(), QString("Đổi MST"));
  find_widget<QPushButton>(*dialog, "sign_in_cancel_button")->click();
  QTRY_VERIFY(!window.findChild<SignInDialog*>("sign_in_dialog"));
  // The filter text "a" lets all 38 rows through, so this count shows that the table is untouched,
  // and the next line that the filter is.
  QCOMPARE(world.table().all_invoices().size(), 38u);
  QCOMPARE(find_widget<QLineEdit>(window, "filter_input")->text(), QString("a"));

  // Another company: the table, the marks, the filter and the sums go.
  world.find("change_company_button")->click();
  sign_in_with_dialog(world, other, false);
  QCOMPARE(find_widget<QLabel>(window, "company_label")->text(), "MST: " + other);
  // all_invoices follows the filter, but the filter is checked to be empty just below, so 0 means
  // that the table itself was emptied.
  QCOMPARE(world.table().all_invoices().size(), 0u);
  QCOMPARE(find_widget<QLineEdit>(window, "filter_input")->text(), QString());
  QCOMPARE(find_widget<QLabel>(window, "total_label")->text(), QString("Tổng số: 0 hóa đơn"));
  QCOMPARE(find_widget<QLabel>(window, "totals_label")->text(), QString());

  // Its store is its own: the same rows are fetched again, and kept for it.
  world.search();
  for (int row : {1, 3, 4}) world.click_check_box(row);
  world.next_box("export_detail_button");
  // 3 + 3: the details stored for the first company were not used for the second, although the
  // rows are the same.
  QCOMPARE(detail_request_count(world.portal.server()), 6u);

  // The same company again keeps everything.
  world.find("change_company_button")->click();
  sign_in_with_dialog(world, other, false);
  // Signing in again with the same tax code keeps the rows and marks, so the export below needs no
  // new search. Its details come from the store and the count stays at 6.
  QCOMPARE(world.table().selected_invoices().size(), 3u);
  world.next_box("export_detail_button");
  QCOMPARE(detail_request_count(world.portal.server()), 6u);
}

void TestEndToEnd::enter_in_the_status_box_searches_and_in_the_filter_box_does_nothing() {
  World world;
  world.sign_in();
  auto* filter = find_widget<QLineEdit>(world.window(), "filter_input");
  filter->setFocus();
  QTest::keyClick(filter, Qt::Key_Return);
  QTest::keyClick(filter, Qt::Key_Enter);
  QCOMPARE(world.portal.server().requests().size(), 2u);  // the captcha and the login
  QCOMPARE(world.closer.count(), 0);
  auto* status = find_widget<QLineEdit>(world.window(), "status_input");
  status->setFocus();
  QTest::keyClick(status, Qt::Key_Return);
  // Checked straight after the key press: the button must be disabled at once, or a second Enter
  // could start another search.
  QVERIFY(!world.find("search_button")->isEnabled());
  QTest::keyClick(status, Qt::Key_Return);  // a second Enter while it runs starts nothing more
  QTRY_VERIFY_WITH_TIMEOUT(world.find("search_button")->isEnabled(), 30000);
  QCOMPARE(world.table().model()->rowCount(), 38);
  // Two requests for signing in and three for one search make 5; a second search would have made
  // it 8.
  QCOMPARE(world.portal.server().requests().size(), 2u + 3u);
}

namespace {

using Json = nlohmann::ordered_json;

// The seller, series and number of a record: numbers alone repeat across sellers.
QString identity_of(const Invoice& invoice) {
  // A missing part is written as "?", so a record without a series still gives a text of three
  // parts, such as "0101/?/7".
  return QString::fromStdString(invoice.nbmst.value_or("?") + "/" + invoice.khhdon.value_or("?") + "/" +
                                invoice.shdon.value_or("?"));
}
// Goes through the same parsing as the program's own rows, so a record of the fake portal and its
// row in the table give equal texts.
QString identity_of(const Json& record) {
  return identity_of(Invoice::from_json(record));
}

// The marks of the table, by identity: "Mới", or "Đã đổi" with the lines of its tooltip.
QStringList marks_of(InvoiceTableView& table) {
  QStringList marks;
  const auto* model = table.model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QString mark = model->data(model->index(row, COLUMN_CHANGE)).toString();
    // Rows without a mark are left out, so an empty result means that nothing was marked.
    if (mark.isEmpty()) continue;
    QString line = identity_of(*model->invoice_at(row)) + " " + mark;
    if (mark == "Đã đổi")
      line += ": " + model->data(model->index(row, COLUMN_CHANGE), Qt::ToolTipRole).toString();
    marks << line;
  }
  // Sorted so that the comparison does not depend on the table's order; the expected list is
  // sorted the same way.
  marks.sort();
  return marks;
}

// "So với lần tra cứu trước (dd/mm/yyyy hh:mm): <rest>", the moment being today's in Vietnam.
bool compared_line(const QString& text, const QString& rest) {
  // The date is captured for comparison, while hours and minutes are matched by form only, since
  // the clock moves on during the test.
  static const QRegularExpression moment(R"(^So với lần tra cứu trước \((\d\d/\d\d/\d{4}) \d\d:\d\d\): )");
  const auto match = moment.match(text);
  // 7 * 3600 seconds is Vietnam's offset of seven hours, used whatever zone the machine is in. At
  // 18:30 UTC on 31 August it is already 01:30 on 1 September there, and the label must show that
  // day.
  const QString today =
      QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone(7 * 3600)).toString("dd/MM/yyyy");
  // The text after the matched opening must equal rest completely, so extra words at the end fail
  // too.
  return match.hasMatch() && match.captured(1) == today && text.mid(match.capturedLength()) == rest;
}

const QString _FIRST_LINE = "Lần tra cứu đầu tiên cho khoảng ngày này: chưa có gì để so sánh.";

}  // namespace

void TestEndToEnd::what_changed_since_the_last_search_with_the_toggle_the_filter_and_the_actions() {
  QTemporaryDir store_folder;
  World world(store_folder.filePath("invoice-store.sqlite"), august(), true);
  const auto purchase = InvoiceType::PURCHASE;
  // Known starting values for the three records that will change.
  world.data.patch_list_record(purchase, false, 2, Json{{"tthai", 1}});
  // The old values are set before the first search because the tooltips checked later name both
  // the old and the new one.
  world.data.patch_list_record(purchase, false, 5, Json{{"tgtttbso", 1100000}});
  world.data.patch_list_record(purchase, false, 7, Json{{"nbten", "Công ty TNHH Ánh Dương"}});
  world.sign_in();
  SearchWindow& window = world.window();
  auto* changes_label = world.find<QLabel>("changes_label");
  auto* toggle = world.find<QCheckBox>("changes_only_check");
  world.search();
  // The comparison may end after the search button is enabled again, so the label is awaited
  // separately.
  QTRY_COMPARE(changes_label->text(), _FIRST_LINE);
  QVERIFY(world.find<QWidget>("changes_bar")->isVisible());
  QVERIFY(world.find("vanished_button")->isHidden());
  QVERIFY(toggle->isHidden());
  QVERIFY(marks_of(world.table()).isEmpty());

  // A copy taken between the two searches. Record 20 is dropped below, so its identity and amount
  // have to come from here afterwards.
  const auto records = world.data.list_records(purchase, false);
  const QString status = identity_of(records[2]), amount = identity_of(records[5]),
                name = identity_of(records[7]), dropped = identity_of(records[20]);
  world.data.patch_list_record(purchase, false, 2, Json{{"tthai", 6}});
  world.data.patch_list_record(purchase, false, 5, Json{{"tgtttbso", 1210000.5}});
  world.data.patch_list_record(purchase, false, 7, Json{{"nbten", "Công ty CP Ánh Dương"}});
  world.data.drop_record(purchase, false, 20);
  // add_record_like gives the index of the record it made, which is used to read the record back
  // for its identity. One invoice is added to each source, so both have to be compared.
  const QString added_regular = identity_of(
      world.data.list_record(purchase, false, world.data.add_record_like(purchase, false, 10, 900001)));
  const QString added_pos = identity_of(
      world.data.list_record(purchase, true, world.data.add_record_like(purchase, true, 3, 900002)));

  world.search();
  // Waits for a text that is neither the one of a first search nor the one shown while comparing.
  QTRY_VERIFY(changes_label->text() != _FIRST_LINE && !changes_label->text().startsWith("Đang so sánh"));
  // Two were added, records 2, 5 and 7 were altered, and record 20 is gone.
  QVERIFY2(compared_line(changes_label->text(), "2 mới, 3 đã đổi, 1 không còn"),
           qPrintable(changes_label->text()));
  // The tooltips show values as the table writes them: status 1 and 6 as their labels, and
  // 1210000.5 as 1.210.000,50 with a point for thousands and a comma for decimals.
  QStringList expected = {
      status +
          " Đã đổi: Đã đổi so với lần tra cứu trước:\nTrạng thái hóa đơn: Hóa đơn mới → Hóa đơn đã bị hủy",
      amount + " Đã đổi: Đã đổi so với lần tra cứu trước:\nTổng tiền: 1.100.000,00 → 1.210.000,50",
      name +
          " Đã đổi: Đã đổi so với lần tra cứu trước:\nTên bên bán: Công ty TNHH Ánh Dương → Công ty CP Ánh "
          "Dương",
      added_regular + " Mới",
      added_pos + " Mới",
  };
  expected.sort();
  QCOMPARE(marks_of(world.table()), expected);

  // The invoice gone from the portal, with what was stored of it.
  auto* vanished = world.find("vanished_button");
  QVERIFY(vanished->isVisible());
  QCOMPARE(vanished->text(), QString("Không còn trên cổng: 1"));
  vanished->click();
  QDialog* dialog = nullptr;
  QTRY_VERIFY((dialog = window.findChild<QDialog*>("vanished_dialog")));
  QCOMPARE(dialog->windowTitle(), QString("Không còn trên cổng"));
  auto& gone = *find_widget<InvoiceTableView>(*dialog, "vanished_table");
  QCOMPARE(gone.model()->rowCount(), 1);
  // This refers to an invoice held by the dialog's table, so it must not be used once the dialog
  // has been closed.
  const Invoice& stored = *gone.model()->invoice_at(0);
  QCOMPARE(identity_of(stored), dropped);
  // The portal no longer lists this invoice, so its amount can come only from what the first
  // search stored.
  QCOMPARE(stored.tgtttbso, Invoice::from_json(records[20]).tgtttbso);
  QCOMPARE(gone.model()->data(gone.model()->index(0, COLUMN_CHANGE)).toString(), QString("Không còn"));
  QVERIFY(gone.model()
              ->data(gone.model()->index(0, COLUMN_CHANGE), Qt::ToolTipRole)
              .toString()
              .startsWith("Không còn trên cổng: Lần đầu thấy trên cổng: "));
  find_widget<QPushButton>(*dialog, "vanished_close_button")->click();
  QTRY_VERIFY(!window.findChild<QDialog*>("vanished_dialog"));

  // The toggle with the filter: the count says so, and the actions take what is shown.
  QVERIFY(toggle->isVisible() && toggle->isEnabled());
  toggle->click();
  // Three changed and two new rows make the 5 shown; the total is 38 - 1 + 2 = 39.
  QCOMPARE(world.table().model()->rowCount(), 5);
  QCOMPARE(world.find<QLabel>("total_label")->text(), QString("Tổng số: 39 hóa đơn (đang lọc: 5)"));
  // Taken from a row that is marked as changed or new, so the filter is sure to leave at least
  // one.
  const std::string seller = world.table().all_invoices().front()->nbmst.value();
  QTest::keyClicks(world.find<QLineEdit>("filter_input"), QString::fromStdString(seller));
  const InvoiceList shown = world.table().all_invoices();
  const InvoiceTableModel& model = *world.table().model();
  // Fewer than five rows prove that the text filter narrowed the result further, on top of the
  // toggle.
  QVERIFY(!shown.empty() && shown.size() < 5u);
  for (int row = 0; row < model.rowCount(); ++row) {
    QCOMPARE(model.invoice_at(row)->nbmst.value(), seller);
    QVERIFY(model.notes_at(row).change.kind != ChangeKind::NONE);
  }
  world.find("select_all_button")->click();
  world.next_box("export_list_button");
  {
    XlsxWorkbook workbook(world.folder.filePath(world.suggested_names.back()));
    QCOMPARE(workbook.sheet("Danh sách hóa đơn").column(6, "Số hóa đơn"), numbers_of(shown));
  }
  QCOMPARE(world.table().selected_invoices().size(), shown.size());
  toggle->click();
  QCOMPARE(world.table().selected_invoices().size(), shown.size());  // the hidden ones were never marked

  // Cleared after a confirmation that says what goes: the next search is a first one again.
  QString question;
  // Keeps the text of the question for the check below and answers yes.
  window.confirm = [&](QWidget*, const QString&, const QString& text) {
    question = text;
    return true;
  };
  const ShownBox cleared = world.next_box("clear_store_button");
  QVERIFY2(question.contains("các kết quả tra cứu đã ghi nhớ"), qPrintable(question));
  // No details were exported here, so none were stored. The 40 are the 38 invoices of the first
  // search and the two added later; the dropped one is still counted.
  QCOMPARE(cleared.text,
           QString("Đã xóa chi tiết của 0 hóa đơn đã lưu và quên 40 hóa đơn của các lần tra cứu trước."));
  world.search();
  QTRY_COMPARE(changes_label->text(), _FIRST_LINE);
  QVERIFY(marks_of(world.table()).isEmpty());
}

void TestEndToEnd::each_company_compares_with_its_own_searches() {
  QTemporaryDir store_folder;
  World world(store_folder.filePath("invoice-store.sqlite"), august(), true);
  const QString other = "0319876543";
  world.portal.add_account(other.toStdString(), _PASSWORD);
  world.sign_in();
  // The label is fetched once and used to the end, because changing the company keeps the same
  // search window.
  auto* changes_label = world.find<QLabel>("changes_label");
  world.search();
  QTRY_COMPARE(changes_label->text(), _FIRST_LINE);
  // Dropped after the first company's search, so its stored result has one invoice more than any
  // later search can find.
  world.data.drop_record(InvoiceType::PURCHASE, false, 0);

  // Another company has searched nothing yet: nothing of the first one's is compared.
  world.find("change_company_button")->click();
  sign_in_with_dialog(world, other, false);
  // No search has been made for the new company yet, so the comparison bar of the previous one
  // must be gone.
  QVERIFY(world.find<QWidget>("changes_bar")->isHidden());
  world.search();
  QTRY_COMPARE(changes_label->text(), _FIRST_LINE);
  QVERIFY(world.find("vanished_button")->isHidden());

  // The first company again: compared with its own search, which had the dropped record.
  world.find("change_company_button")->click();
  sign_in_with_dialog(world, QString::fromStdString(FakeInvoiceData::own_tax_code()), false);
  world.search();
  QTRY_VERIFY(changes_label->text().startsWith("So với"));
  // The one missing invoice proves which search was used: the other company's search was made
  // after the drop, and a comparison with it would have found none missing.
  QVERIFY2(compared_line(changes_label->text(), "0 mới, 0 đã đổi, 1 không còn"),
           qPrintable(changes_label->text()));
}

// The windows and dialogs need a full QApplication, which this macro creates, unlike the variant
// without a GUI.
QTEST_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
