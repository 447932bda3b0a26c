/*
 * Tests the invoice table from its model up to the painted view: headers, sorting, marks, text
 * filter, totals, notes on each row and the toggles that narrow the rows. Most tests build a few
 * invoices with invoice(), hand them to InvoiceTableModel with a parallel list of notes where
 * needed, change one thing and read the rows back as invoice numbers. Clicks, keys and header
 * arrows go through a real InvoiceTableView, which has to be on screen before positions are asked
 * for. Filter, toggles and marks last until the next set_invoices, which clears them, so the order
 * of calls matters.
 */
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTest>

#include "app/ui/invoice_table.h"
#include "support/fake_invoice_data.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

// Leaves unset what the caller leaves out: no amount means an absent tgtcthue rather than 0, and
// an empty tdlap is not stored, which the sorting tests need for their "absent" rows. The record
// is returned as changeable, so a test can fill in more fields before giving it to the model.
std::shared_ptr<Invoice> invoice(std::string shdon, std::optional<double> amount = std::nullopt,
                                 std::string tdlap = "") {
  auto record = std::make_shared<Invoice>();
  record->shdon = std::move(shdon);
  record->tgtcthue = amount;
  if (!tdlap.empty()) record->tdlap = std::move(tdlap);
  return record;
}

// Asks for the display role by default and turns the answer into text. A cell without a value
// gives an empty string, so it cannot be told from a cell holding an empty text here.
std::vector<std::string> column_texts(const InvoiceTableModel& model, int column) {
  std::vector<std::string> texts;
  for (int row = 0; row < model.rowCount(); ++row) {
    texts.push_back(model.data(model.index(row, column)).toString().toStdString());
  }
  return texts;
}

// Reduces a list to its invoice numbers, so an order can be compared with a plain list; a record
// without a number shows as "-".
std::vector<std::string> numbers_in_order(const InvoiceList& invoices) {
  std::vector<std::string> numbers;
  for (const auto& record : invoices) numbers.push_back(record->shdon.value_or("-"));
  return numbers;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data only
// supplies the rows for the slot of the same name without the ending, so such a pair has to keep
// matching names.
class TestInvoiceTable : public QObject {
  Q_OBJECT
 private slots:
  void headers_and_an_empty_table();
  void model_tester_on_generated_rows();
  void sort_keys_data();
  void sort_keys();
  void marks_follow_sorting_and_clear_on_new_rows();
  void click_flips_a_mark_once_on_the_box_or_beside_it();
  void space_and_shift_click_mark_rows();
  void check_outcomes_show_tint_colour_and_bold_text();
  void new_notes_repaint_everything_and_keep_marks();
  void number_text_data();
  void number_text();
  void filter_matches_shown_texts_data();
  void filter_matches_shown_texts();
  void filter_keeps_hidden_marks_and_a_new_result_clears_it();
  void totals_follow_filter_and_marks_exactly();
  void sort_arrow_tells_the_order_of_the_rows();
  void refresh_display_applies_the_filter_again();
  void money_is_right_aligned_with_its_currency();
  void totals_keep_each_currency_apart();
  void change_column_shows_marks_and_sits_after_stt();
  void change_column_sorts_marked_rows_first_data();
  void change_column_sorts_marked_rows_first();
  void changes_only_works_with_the_filter_data();
  void changes_only_works_with_the_filter();
  void changes_only_follows_marks_that_arrive_later();
  void replaced_and_cancelled_rows_read_as_left_out();
  void cash_only_shows_the_flagged_purchases();
};

void TestInvoiceTable::headers_and_an_empty_table() {
  InvoiceTableModel model;
  QCOMPARE(model.columnCount(), int(COLUMN_COUNT));
  const QStringList expected = {"",
                                "STT",
                                "⚠️ Tình trạng NNT đối tác",
                                "Ngày lập",
                                "MST bên bán",
                                "Tên bên bán",
                                "MST bên mua",
                                "Tên bên mua",
                                "Ký hiệu",
                                "Số hóa đơn",
                                "Loại hóa đơn",
                                "Tiền trước thuế",
                                "Thuế",
                                "Tổng tiền",
                                "Hình thức thanh toán",
                                "Trạng thái",
                                "Thay đổi",
                                "Trạng thái hóa đơn",
                                "Tiền mặt ≥ ngưỡng"};
  // Checked before the loop, which indexes expected by column: a column added without its header
  // stops here and not with an index out of range.
  QCOMPARE(expected.size(), int(COLUMN_COUNT));
  for (int column = 0; column < COLUMN_COUNT; ++column) {
    QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), expected[column]);
  }
  QCOMPARE(_MST_STATUS_COLUMN, 2);
  QCOMPARE(model.headerData(COLUMN_MST_STATUS, Qt::Horizontal).toString(), QString(_MST_STATUS_HEADER));
  QCOMPARE(model.headerData(COLUMN_TOTAL, Qt::Horizontal).toString(), QString("Tổng tiền"));
  // There are no row headers, since the STT column does the numbering.
  QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
  QVERIFY(!model.headerData(COLUMN_STT, Qt::Horizontal, Qt::ToolTipRole).isValid());

  // On a table without rows, sorting, marking and refreshing have nothing to change, so they must
  // not emit signals.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
  model.sort(COLUMN_BEFORE_TAX, Qt::AscendingOrder);
  model.select_all();
  model.deselect_all();
  model.refresh_display();
  QCOMPARE(changed.count(), 0);
  QCOMPARE(layout.count(), 0);
  QCOMPARE(model.rowCount(), 0);
}

void TestInvoiceTable::model_tester_on_generated_rows() {
  FakeInvoiceDataSettings settings;
  settings.purchase_regular = 150;
  settings.purchase_pos = 50;
  FakeInvoiceData data(settings);
  InvoiceList invoices;
  // Takes both lists of purchases, the 150 regular and the 50 from cash registers, which makes the
  // 200 rows counted below.
  for (bool mtt : {false, true}) {
    for (const auto& json : data.list_records(InvoiceType::PURCHASE, mtt)) {
      invoices.push_back(std::make_shared<Invoice>(Invoice::from_json(json)));
    }
  }
  InvoiceTableModel model;
  // Attached before the rows arrive, so it also watches the reset made by set_invoices. From then
  // on, a signal that does not fit the model's state is reported as a test failure.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  model.set_invoices(invoices);
  QCOMPARE(model.rowCount(), 200);
  // Starts after the check and STT columns, which leave the order as it is, and sorts by the
  // remaining columns both ways while the tester looks on.
  for (int column = COLUMN_MST_STATUS; column < COLUMN_COUNT; ++column) {
    model.sort(column, Qt::AscendingOrder);
    model.sort(column, Qt::DescendingOrder);
  }
  model.select_all();
  QCOMPARE(model.selected_invoices().size(), 200u);
  model.refresh_display();
  // Every cell reads without a failure of the tester; STT counts from the top.
  QCOMPARE(model.data(model.index(0, COLUMN_STT)).toInt(), 1);
  // The number follows the position and not the invoice: after all that sorting the last of 200
  // rows still reads 200.
  QCOMPARE(model.data(model.index(199, COLUMN_STT)).toInt(), 200);
}

void TestInvoiceTable::sort_keys_data() {
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("order");
  QTest::addColumn<InvoiceList>("rows");
  QTest::addColumn<QStringList>("expected");  // shdon of each row after the sort

  // "a" and "d" share the amount 5, while "b" and "e" have none. The two orders are not mirror
  // images: descending turns the groups round, but "a" still comes before "d" and "b" before "e".
  const InvoiceList amounts = {invoice("a", 5), invoice("b"), invoice("c", 1), invoice("d", 5), invoice("e")};
  QTest::newRow("money ascending: absent last, ties keep order")
      << int(COLUMN_BEFORE_TAX) << int(Qt::AscendingOrder) << amounts << QStringList{"c", "a", "d", "b", "e"};
  QTest::newRow("money descending: absent first, ties keep order")
      << int(COLUMN_BEFORE_TAX) << int(Qt::DescendingOrder) << amounts
      << QStringList{"b", "e", "a", "d", "c"};
  // Shown day first, the dates sort by their moment: a search over months reads in order.
  const InvoiceList dates = {invoice("01/11", {}, "2026-11-01T03:00:00Z"),
                             invoice("02/10", {}, "2026-10-02T03:00:00Z"), invoice("none"),
                             invoice("15/12", {}, "2026-12-15T03:00:00Z"),
                             invoice("01/11 later", {}, "2026-11-01T09:00:00Z")};
  QTest::newRow("issue date by its moment, absent last")
      << int(COLUMN_DATE) << int(Qt::AscendingOrder) << dates
      << QStringList{"02/10", "01/11", "01/11 later", "15/12", "none"};
  QTest::newRow("issue date by its moment, descending")
      << int(COLUMN_DATE) << int(Qt::DescendingOrder) << dates
      << QStringList{"none", "15/12", "01/11 later", "01/11", "02/10"};
  // Compared as numbers, 9 comes before 10, and "0000123" counts as 123 and so follows 77.
  // Compared as text, the zeros would put it first.
  QTest::newRow("invoice number by its value")
      << int(COLUMN_NUMBER) << int(Qt::AscendingOrder)
      << InvoiceList{invoice("9"), invoice("10"), invoice("1"), invoice("0000123"), invoice("77")}
      << QStringList{"1", "9", "10", "77", "0000123"};
  // Numbers that are not digits fall back to code points: B is 0x42, a is 0x61, z is 0x7A and Á is
  // 0xC1, which gives exactly this order and not the one of a dictionary.
  QTest::newRow("code points: accented capitals after small letters")
      << int(COLUMN_NUMBER) << int(Qt::AscendingOrder)
      << InvoiceList{invoice("Ánh"), invoice("an"), invoice("Bình"), invoice("z")}
      << QStringList{"Bình", "an", "z", "Ánh"};
  // The STT only tells the position, so there is nothing to sort by. The input is unsorted on
  // purpose: 2, 1, 3 has to come back unchanged.
  QTest::newRow("STT leaves the order")
      << int(COLUMN_STT) << int(Qt::DescendingOrder) << InvoiceList{invoice("2"), invoice("1"), invoice("3")}
      << QStringList{"2", "1", "3"};
  QTest::newRow("check column leaves the order")
      << int(COLUMN_CHECK) << int(Qt::AscendingOrder) << InvoiceList{invoice("2"), invoice("1"), invoice("3")}
      << QStringList{"2", "1", "3"};
}

void TestInvoiceTable::sort_keys() {
  QFETCH(int, column);
  QFETCH(int, order);
  QFETCH(InvoiceList, rows);
  QFETCH(QStringList, expected);
  InvoiceTableModel model;
  model.set_invoices(rows);
  // The order travels through the data table as an int and is turned back into the Qt type here.
  model.sort(column, static_cast<Qt::SortOrder>(order));
  QStringList actual;
  for (const auto& number : numbers_in_order(model.all_invoices())) actual << QString::fromStdString(number);
  QCOMPARE(actual, expected);
  // STT always counts from the top.
  QCOMPARE(column_texts(model, COLUMN_STT).front(), std::string("1"));
}

void TestInvoiceTable::marks_follow_sorting_and_clear_on_new_rows() {
  InvoiceTableModel model;
  // Two records with equal fields are still two rows, marked separately.
  const InvoiceList rows = {invoice("1", 30), invoice("2", 10), invoice("2", 10), invoice("4", 20)};
  model.set_invoices(rows);
  // Marks the first and the third row. The third has a twin with equal fields in the second row,
  // so a mark kept by content would show up on both.
  QVERIFY(model.setData(model.index(0, COLUMN_CHECK), Qt::Checked, Qt::CheckStateRole));
  QVERIFY(model.setData(model.index(2, COLUMN_CHECK), Qt::Checked, Qt::CheckStateRole));
  // Only the check state role on the check column sets a mark; another column or another role is
  // refused with false.
  QVERIFY(!model.setData(model.index(1, COLUMN_DATE), Qt::Checked, Qt::CheckStateRole));
  QVERIFY(!model.setData(model.index(1, COLUMN_CHECK), Qt::Checked, Qt::DisplayRole));
  // The amounts 30, 10, 10, 20 become 10, 10, 20, 30. The twins keep their order, so the marked
  // one lands in row 1 and the marked 30 in row 3.
  model.sort(COLUMN_BEFORE_TAX, Qt::AscendingOrder);
  const InvoiceList selected = model.selected_invoices();
  QCOMPARE(selected.size(), 2u);
  // Compares pointers, because the twins could not be told apart by their fields.
  QCOMPARE(selected[0].get(), rows[2].get());  // amount 10, now first
  QCOMPARE(selected[1].get(), rows[0].get());  // amount 30, now last
  QCOMPARE(model.data(model.index(0, COLUMN_CHECK), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  QCOMPARE(model.data(model.index(1, COLUMN_CHECK), Qt::CheckStateRole).toInt(), int(Qt::Checked));
  QCOMPARE(model.data(model.index(3, COLUMN_CHECK), Qt::CheckStateRole).toInt(), int(Qt::Checked));
  QCOMPARE(model.all_invoices().size(), 4u);

  const InvoiceList handed_out = model.all_invoices();
  model.sort(COLUMN_BEFORE_TAX, Qt::DescendingOrder);
  QCOMPARE(handed_out[0].get(), rows[1].get());  // a sequence handed out keeps its order

  // rows[0] was marked a moment ago, and the same record comes back here unmarked: marks belong to
  // one result and not to the record.
  model.set_invoices({rows[0], rows[1]});
  QVERIFY(model.selected_invoices().empty());
  model.select_all();
  QCOMPARE(model.selected_invoices().size(), 2u);
  model.deselect_all();
  QVERIFY(model.selected_invoices().empty());
}

void TestInvoiceTable::click_flips_a_mark_once_on_the_box_or_beside_it() {
  InvoiceTableView view;
  view.set_invoices({invoice("1", 1), invoice("2", 2)});
  view.resize(900, 300);
  view.show();
  // The rectangles asked for below depend on the laid out view, so it has to be on screen first.
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  const QModelIndex first = view.model()->index(0, COLUMN_CHECK);
  const QRect cell = view.visualRect(first);
  // Rebuilds the option a delegate would get for this cell, with the check box switched on, so the
  // style can tell where it draws the box. The position is not written down because it differs
  // between styles.
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.rect = cell;
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect box = view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view);
  QVERIFY(box.isValid() && cell.contains(box.center()));
  // A point three pixels inside the right edge of the cell. The check after it makes sure that the
  // point misses the box, or the two kinds of click would test the same thing.
  const QPoint beside(cell.right() - 3, cell.center().y());
  QVERIFY(!box.contains(beside));

  // Widths stay as the user set them across a new result.
  view.horizontalHeader()->resizeSection(COLUMN_SELLER_NAME, 333);
  view.set_invoices({invoice("1", 1), invoice("2", 2)});
  QCOMPARE(view.horizontalHeader()->sectionSize(COLUMN_SELLER_NAME), 333);
  QCOMPARE(view.horizontalHeader()->sortIndicatorSection(), -1);

  auto marked = [&] { return view.selected_invoices().size(); };
  // The size is checked after every single click. If both the delegate and the view reacted to one
  // click, the mark would flip twice and the count would stay at 0.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
  QCOMPARE(marked(), 1u);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
  QCOMPARE(marked(), 0u);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, beside);
  QCOMPARE(marked(), 1u);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, beside);
  QCOMPARE(marked(), 0u);
  // Other columns never mark.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                    view.visualRect(view.model()->index(1, COLUMN_SELLER_NAME)).center());
  QCOMPARE(marked(), 0u);
}

// Space marks the current row; Shift-click on a box marks every row of the range it
// highlights, and unmarks them the same way.
void TestInvoiceTable::space_and_shift_click_mark_rows() {
  InvoiceTableView view;
  view.resize(900, 400);
  view.set_invoices({invoice("0"), invoice("1"), invoice("2"), invoice("3"), invoice("4"), invoice("5")});
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  const auto marked = [&] { return numbers_in_order(view.selected_invoices()); };
  const auto box = [&](int row) { return view.visualRect(view.model()->index(row, COLUMN_CHECK)).center(); };

  // The current cell is in the seller's column, so the space key has to find the row's check box
  // by itself.
  view.setCurrentIndex(view.model()->index(5, COLUMN_SELLER_NAME));
  QTest::keyClick(&view, Qt::Key_Space);
  QCOMPARE(marked(), (std::vector<std::string>{"5"}));
  QTest::keyClick(&view, Qt::Key_Space);
  QVERIFY(marked().empty());

  // The plain click marks row 1 and is the start of the range; the Shift-click on row 4 then gives
  // rows 1 to 4 the state its own box takes on.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box(1));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, box(4));
  QCOMPARE(marked(), (std::vector<std::string>{"1", "2", "3", "4"}));
  // Shift-click on a marked box unmarks the range it highlights.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box(2));
  QCOMPARE(marked(), (std::vector<std::string>{"1", "3", "4"}));
  // Row 2 was just unmarked and starts the range. Box 3 is marked, so the Shift-click unmarks rows
  // 2 and 3, and only 1 and 4 remain.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, box(3));
  QCOMPARE(marked(), (std::vector<std::string>{"1", "4"}));
  // Box 0 gets marked first, but what counts is the box under the Shift-click: row 4 is marked, so
  // the whole range from 0 to 4 is cleared, row 0 with it.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box(0));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, box(4));
  QVERIFY(marked().empty());
}

void TestInvoiceTable::check_outcomes_show_tint_colour_and_bold_text() {
  InvoiceTableModel model;
  // Notes match the invoices by position, so there are five here for five rows. The last one keeps
  // its defaults and stands for a row that was not checked.
  RowNotesList notes(5);
  notes[0].check = {{}, {}, true};
  notes[1].check = {"Không tìm thấy MST", true, false};
  notes[2].check = {"NNT đang hoạt động", false, false};
  // A risk without a text: the cell stays empty, yet the row has to be tinted just the same.
  notes[3].check = {"", true, false};
  model.set_invoices(
      {invoice("failed"), invoice("missing"), invoice("active"), invoice("blank"), invoice("unchecked")},
      notes);

  struct Expected {
    QString text;
    QVariant background;
    QVariant foreground;
    bool bold;
  };
  // One entry for each row above, in the same order. An empty QVariant means that the model gives
  // no colour and leaves the cell to the view's defaults.
  const std::vector<Expected> expected = {
      {"🔁 Kiểm tra thất bại - thử lại", _FAILED_BACKGROUND, _FAILED_TEXT, true},
      {"❌ Không tìm thấy MST", _RISK_BACKGROUND, _RISK_TEXT, true},
      {"✅ NNT đang hoạt động", {}, _OK_TEXT, true},
      {"", _RISK_BACKGROUND, _RISK_TEXT, true},
      {"", {}, {}, false},
  };
  for (int row = 0; row < 5; ++row) {
    const auto& want = expected[static_cast<std::size_t>(row)];
    const QModelIndex status = model.index(row, _MST_STATUS_COLUMN);
    QCOMPARE(model.data(status).toString(), want.text);
    QCOMPARE(model.data(status, Qt::ForegroundRole), want.foreground);
    QCOMPARE(model.data(status, Qt::FontRole).isValid(), want.bold);
    if (want.bold) QVERIFY(model.data(status, Qt::FontRole).value<QFont>().bold());
    // The tint belongs to the whole row, so it is sampled in the first column, one in the middle
    // and one further to the right.
    for (int column : {COLUMN_CHECK, COLUMN_SELLER_NAME, COLUMN_STATUS})
      QCOMPARE(model.data(model.index(row, column), Qt::BackgroundRole), want.background);
    // Only the status column is coloured.
    QVERIFY(!model.data(model.index(row, COLUMN_SELLER_NAME), Qt::ForegroundRole).isValid());
  }
}

void TestInvoiceTable::new_notes_repaint_everything_and_keep_marks() {
  InvoiceTableModel model;
  // The amounts 3, 1, 2 sort to "2", "3", "1", so the mark set on shown row 2 belongs to rows[0].
  const InvoiceList rows = {invoice("1", 3), invoice("2", 1), invoice("3", 2)};
  model.set_invoices(rows);
  model.sort(COLUMN_BEFORE_TAX, Qt::AscendingOrder);
  model.setData(model.index(2, COLUMN_CHECK), Qt::Checked, Qt::CheckStateRole);
  // The notes come in the search's order; the second row is shown first after the sort.
  RowNotesList notes(3);
  notes[1].check.failed = true;
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.set_notes(notes);
  // One signal has to cover the whole table, from the first cell to the last. An empty list of
  // roles is Qt's way to say that everything about the cells may have changed.
  QCOMPARE(changed.count(), 1);
  QCOMPARE(changed[0][0].toModelIndex(), model.index(0, COLUMN_CHECK));
  QCOMPARE(changed[0][1].toModelIndex(), model.index(2, COLUMN_COUNT - 1));
  QVERIFY(changed[0][2].value<QList<int>>().isEmpty());
  QCOMPARE(numbers_in_order(model.all_invoices()), (std::vector<std::string>{"2", "3", "1"}));
  QCOMPARE(model.selected_invoices().front().get(), rows[0].get());
  QCOMPARE(model.data(model.index(0, _MST_STATUS_COLUMN)).toString(),
           QString("🔁 Kiểm tra thất bại - thử lại"));
  QCOMPARE(model.notes_at(0).check, notes[1].check);
  // Places are positions in the list given to set_invoices, not rows on screen: the rows shown
  // came from places 1, 2 and 0, and the marked one from place 0.
  QCOMPARE(model.shown_places(), (std::vector<std::size_t>{1, 2, 0}));
  QCOMPARE(model.selected_places(), (std::vector<std::size_t>{0}));
}

void TestInvoiceTable::number_text_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<bool>("foreign");
  QTest::addColumn<QString>("text");
  // Đồng drop their decimals only when the amount is whole, so 999 stays "999" but 1234.5 becomes
  // "1.234,50". A foreign amount keeps two decimals even when it is zero.
  QTest::newRow("zero đồng") << 0.0 << false << "0";
  QTest::newRow("million đồng") << 1500000.0 << false << "1.500.000";
  QTest::newRow("đồng with cents") << 1234.5 << false << "1.234,50";
  QTest::newRow("negative đồng") << -12345678.91 << false << "-12.345.678,91";
  QTest::newRow("below a thousand đồng") << 999.0 << false << "999";
  QTest::newRow("foreign zero") << 0.0 << true << "0,00";
  QTest::newRow("foreign whole") << 1500000.0 << true << "1.500.000,00";
}

void TestInvoiceTable::number_text() {
  QFETCH(double, value);
  QFETCH(bool, foreign);
  QFETCH(QString, text);
  QCOMPARE(_number_text(value, foreign), text);
}

namespace {

// Three records that cover what the filter reads: accents and capitals, a tax code with and
// without a branch, leading zeros, a foreign currency and a missing amount. They stay changeable,
// so a test can alter one before use.
std::vector<std::shared_ptr<Invoice>> filter_records() {
  auto a = invoice("0000123", 1500000);
  a->nbten = "CÔNG TY TNHH ÁN PHÁT";
  a->nbmst = "0312345678";
  auto b = invoice("77", 10.5);
  b->nbten = "Công ty Bình Minh";
  b->nbmst = "0100000001-002";
  b->dvtte = "USD";
  auto c = invoice("1234");
  c->nbten = "Doanh nghiệp Đặng Thị Ánh";
  c->nbmst = "0100000001";
  return {a, b, c};
}

// Makes new records at every call, so two calls give equal rows but not the same ones; keep the
// list where pointers are compared later.
InvoiceList filter_rows() {
  const auto records = filter_records();
  return InvoiceList(records.begin(), records.end());
}

}  // namespace

void TestInvoiceTable::filter_matches_shown_texts_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("shown");  // shdon of the shown rows
  // The expected numbers are in the order of filter_records, as the filter only hides rows and
  // does not sort them.
  QTest::newRow("empty shows all") << "" << QStringList{"0000123", "77", "1234"};
  QTest::newRow("diacritics and case ignored") << "cong ty an" << QStringList{"0000123"};
  QTest::newRow("typed with diacritics") << "CÔNG" << QStringList{"0000123", "77"};
  QTest::newRow("every word required, any order") << "minh binh" << QStringList{"77"};
  QTest::newRow("d for đ") << "dang thi" << QStringList{"1234"};
  // The code without a branch is also the start of "0100000001-002", so both sellers match; with
  // the branch typed, only one is left.
  QTest::newRow("tax code prefix") << "0100000001" << QStringList{"77", "1234"};
  QTest::newRow("branch code") << "0100000001-002" << QStringList{"77"};
  QTest::newRow("invoice number as text") << "0000123" << QStringList{"0000123"};
  QTest::newRow("part of a number") << "123" << QStringList{"0000123", "1234"};
  QTest::newRow("amount as shown") << "1.500.000" << QStringList{"0000123"};
  QTest::newRow("amount without separators") << "1500000" << QStringList{"0000123"};
  QTest::newRow("amount with its decimals") << "10,50" << QStringList{"77"};
  QTest::newRow("a foreign currency") << "usd" << QStringList{"77"};
  // The two words are found in different columns of one row, the name and the tax code. Each word
  // has to match inside one cell, but not all in the same cell.
  QTest::newRow("no word across columns") << "phat 0312" << QStringList{"0000123"};
  QTest::newRow("nothing") << "khong co" << QStringList{};
}

void TestInvoiceTable::filter_matches_shown_texts() {
  QFETCH(QString, typed);
  QFETCH(QStringList, shown);
  InvoiceTableModel model;
  model.set_invoices(filter_rows());
  model.set_filter(typed.toStdString());
  QStringList actual;
  for (const auto& number : numbers_in_order(model.all_invoices())) actual << QString::fromStdString(number);
  QCOMPARE(actual, shown);
  QCOMPARE(model.rowCount(), static_cast<int>(shown.size()));
  // Typing only blanks does not count as filtering, hence the trimmed text. The total further down
  // counts the hidden rows as well.
  QCOMPARE(model.filtered(), !typed.trimmed().isEmpty());
  QCOMPARE(model.total_count(), 3);
}

void TestInvoiceTable::filter_keeps_hidden_marks_and_a_new_result_clears_it() {
  InvoiceTableModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  const InvoiceList rows = filter_rows();
  model.set_invoices(rows);
  model.setData(model.index(2, COLUMN_CHECK), Qt::Checked, Qt::CheckStateRole);  // "1234", soon hidden
  // Hides "1234", the marked row. Its mark is kept but left out of the selection until the row is
  // shown again.
  model.set_filter("cong ty");
  QCOMPARE(model.rowCount(), 2);
  QVERIFY(model.selected_invoices().empty());  // the marked row is hidden
  model.select_all();                          // marks the shown rows only
  QCOMPARE(model.selected_invoices().size(), 2u);
  // Only two rows are in sight, yet the sort has to reach the hidden one too, which shows once the
  // filter is cleared.
  model.sort(COLUMN_NUMBER, Qt::DescendingOrder);
  QCOMPARE(numbers_in_order(model.all_invoices()), (std::vector<std::string>{"0000123", "77"}));
  model.deselect_all();  // unmarks the shown rows only
  model.set_filter("");
  // Only the mark on the hidden row is left: deselect_all did not reach it, and the two shown rows
  // lost theirs.
  QCOMPARE(model.selected_invoices(), InvoiceList{rows[2]});
  // The whole order follows the sort made under the filter.
  QCOMPARE(numbers_in_order(model.all_invoices()), (std::vector<std::string>{"1234", "0000123", "77"}));

  // Sets a filter again so that there is one to clear when the new result arrives.
  model.set_filter("binh");
  model.set_invoices(rows);
  QVERIFY(!model.filtered());
  QCOMPARE(model.rowCount(), 3);
}

void TestInvoiceTable::totals_follow_filter_and_marks_exactly() {
  // Amounts with two decimals whose double sum drifts from the exact sum.
  InvoiceList rows;
  // Every seventh row has no amount before tax, so its total to pay is the tax alone. Odd rows are
  // named "Bình", which is what the filter later finds: 1500 of 3000.
  for (int i = 0; i < 3000; ++i) {
    auto record = invoice(std::to_string(i), (i % 7 == 0) ? std::optional<double>() : 0.1 + i * 1000.07);
    record->tgtthue = 0.07 * i;
    record->tgtttbso = record->tgtcthue.value_or(0) + 0.07 * i;
    record->nbten = i % 2 ? "Bình" : "An";
    rows.push_back(record);
  }
  InvoiceTableModel model;
  QSignalSpy changed(&model, &InvoiceTableModel::totals_changed);
  model.set_invoices(rows);
  // Adds the list up from scratch, in cents, as the yardstick for the totals the model reports.
  // Comparing whole cents leaves no room for rounding in the comparison itself.
  auto exact = [](const InvoiceList& list) {
    const InvoiceTotals totals = total_of(list);
    return std::array<long long, 4>{totals.before_tax.cents(), totals.tax.cents(), totals.to_pay.cents(),
                                    totals.count};
  };
  // Every row is in đồng here.
  auto of = [](const TotalsByCurrency& totals) {
    return std::array<long long, 4>{totals.dong.before_tax.cents(), totals.dong.tax.cents(),
                                    totals.dong.to_pay.cents(), totals.count};
  };
  QCOMPARE(of(model.shown_totals()), exact(rows));
  QCOMPARE(model.marked_totals().count, 0LL);
  QVERIFY(!model.shown_totals().has_foreign());

  model.set_filter("binh");
  QCOMPARE(of(model.shown_totals()), exact(model.all_invoices()));
  QCOMPARE(model.shown_totals().count, 1500LL);
  model.select_all();
  // Of the 1500 marked rows three lose their mark, which leaves 1497; row 5 gets it back, which
  // makes 1498. Marking it a second time must not add its amounts again.
  for (int row : {0, 5, 9}) model.setData(model.index(row, COLUMN_CHECK), Qt::Unchecked, Qt::CheckStateRole);
  model.setData(model.index(5, COLUMN_CHECK), Qt::Checked, Qt::CheckStateRole);
  model.setData(model.index(5, COLUMN_CHECK), Qt::Checked, Qt::CheckStateRole);  // marking twice counts once
  QCOMPARE(of(model.marked_totals()), exact(model.selected_invoices()));
  QCOMPARE(model.marked_totals().count, 1498LL);
  model.set_filter("");
  QCOMPARE(of(model.marked_totals()), exact(model.selected_invoices()));
  // Eight calls changed something: the new result, two filters, select_all, three marks taken away
  // and one put back. Repeating a mark need not emit, so the count is a lower bound.
  QVERIFY(changed.count() >= 8);
}

namespace {

// Works out the middle of a header section in viewport coordinates and clicks there. The section
// has to be in sight, as the click would otherwise miss it; the test using this makes the view
// very wide for that reason.
void click_header(InvoiceTableView& view, int column) {
  QHeaderView* header = view.horizontalHeader();
  const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                      header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

}  // namespace

void TestInvoiceTable::sort_arrow_tells_the_order_of_the_rows() {
  InvoiceTableView view;
  view.resize(3000, 300);  // every header in sight
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  QHeaderView* header = view.horizontalHeader();
  const InvoiceList rows = filter_rows();
  view.set_invoices(rows);
  click_header(view, COLUMN_NUMBER);
  QCOMPARE(header->sortIndicatorSection(), int(COLUMN_NUMBER));
  const Qt::SortOrder order = header->sortIndicatorOrder();
  const auto sorted = numbers_in_order(view.all_invoices());
  // The input order 123, 77, 1234 is neither rising nor falling, so this holds whichever direction
  // the first click chooses.
  QVERIFY(sorted != numbers_in_order(rows));

  // Headers that do not sort leave the arrow where it was.
  for (int column : {COLUMN_STT, COLUMN_CHECK}) {
    click_header(view, column);
    QCOMPARE(header->sortIndicatorSection(), int(COLUMN_NUMBER));
    QCOMPARE(header->sortIndicatorOrder(), order);
    QCOMPARE(numbers_in_order(view.all_invoices()), sorted);
  }
  // So does a click while the filter shows no row.
  view.model()->set_filter("khong co");
  // With no row shown, neither another column nor the one already sorted may move or flip the
  // arrow, since it would then tell of a sort that did not happen.
  click_header(view, COLUMN_BEFORE_TAX);
  click_header(view, COLUMN_NUMBER);
  QCOMPARE(header->sortIndicatorSection(), int(COLUMN_NUMBER));
  QCOMPARE(header->sortIndicatorOrder(), order);
  view.model()->set_filter("");
  QCOMPARE(numbers_in_order(view.all_invoices()), sorted);

  // A sorting click moves it; a new result, shown in the order given, clears it.
  click_header(view, COLUMN_NUMBER);
  QCOMPARE(header->sortIndicatorSection(), int(COLUMN_NUMBER));
  QVERIFY(header->sortIndicatorOrder() != order);
  view.set_invoices(rows);
  QCOMPARE(header->sortIndicatorSection(), -1);
  QCOMPARE(numbers_in_order(view.all_invoices()), numbers_in_order(rows));
}

void TestInvoiceTable::refresh_display_applies_the_filter_again() {
  InvoiceTableModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  RowNotesList notes(3);
  for (auto& row : notes) row.check.failed = true;
  model.set_invoices(filter_rows(), notes);
  // "that bai" is found only in the text of a failed check, so at first the filter lets through
  // the three rows because of their notes and not their invoices.
  model.set_filter("that bai");
  QCOMPARE(model.rowCount(), 3);
  QSignalSpy totals(&model, &InvoiceTableModel::totals_changed);

  // A second check succeeds for two counterparties.
  for (const std::size_t i : {0u, 2u}) notes[i].check = {"NNT đang hoạt động", false, false};
  // The texts under the filter change here, so set_notes has to filter again: rows 0 and 2 no
  // longer read as failed, and only "77" stays. The filter is not typed again.
  model.set_notes(notes);
  QCOMPARE(numbers_in_order(model.all_invoices()), (std::vector<std::string>{"77"}));
  QCOMPARE(model.rowCount(), 1);
  QCOMPARE(model.shown_totals().count, 1LL);
  QVERIFY(totals.count() >= 1);
  model.set_filter("hoat dong");
  QCOMPARE(model.rowCount(), 2);
}

void TestInvoiceTable::money_is_right_aligned_with_its_currency() {
  InvoiceTableModel model;
  model.set_invoices(filter_rows());  // 1.500.000 đồng, 10,50 USD, no amount
  // Reads row 0 only, as alignment is expected to depend on the column and not on the amount.
  const auto alignment = [&](int column) {
    return model.data(model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
  };
  for (int column : {COLUMN_BEFORE_TAX, COLUMN_TAX, COLUMN_TOTAL})
    QCOMPARE(alignment(column), Qt::AlignRight | Qt::AlignVCenter);
  for (int column : {COLUMN_SELLER_NAME, COLUMN_NUMBER, COLUMN_STATUS})
    QCOMPARE(alignment(column), Qt::AlignLeft | Qt::AlignVCenter);
  // Numbers stay numbers for sorting; the shown text has đồng without decimals when whole,
  // and another currency to the cent with its code beside it.
  QCOMPARE(model.data(model.index(0, COLUMN_BEFORE_TAX)).toDouble(), 1500000.0);
  QCOMPARE(_shown_text(model.index(0, COLUMN_BEFORE_TAX)), QString("1.500.000"));
  QCOMPARE(_shown_text(model.index(1, COLUMN_BEFORE_TAX)), QString("10,50 USD"));
  // A missing amount shows as nothing, not as "0", so it stays different from an invoice over
  // zero.
  QCOMPARE(_shown_text(model.index(2, COLUMN_BEFORE_TAX)), QString());
  QCOMPARE(_shown_text(model.index(1, COLUMN_SELLER_NAME)), QString("Công ty Bình Minh"));

  // The view paints that text, aligned right.
  InvoiceTableView view;
  view.set_invoices(filter_rows());
  QStyleOptionViewItem option;
  option.initFrom(&view);
  // The delegate is taken from the first column and then asked about the money column, so this
  // part relies on one delegate serving both.
  auto* styled = dynamic_cast<QStyledItemDelegate*>(view.itemDelegateForIndex(view.model()->index(1, 0)));
  QVERIFY(styled);
  // initStyleOption is protected, and naming it through a derived class is what allows a pointer
  // to it. The call through that pointer is still virtual, so it reaches the version the view's
  // own delegate uses.
  struct Probe : QStyledItemDelegate {
    static QString text_of(QStyledItemDelegate* d, QStyleOptionViewItem option, const QModelIndex& index) {
      (d->*(&Probe::initStyleOption))(&option, index);
      return option.text + (option.displayAlignment & Qt::AlignRight ? "|right" : "|left");
    }
  };
  QCOMPARE(Probe::text_of(styled, option, view.model()->index(1, COLUMN_BEFORE_TAX)),
           QString("10,50 USD|right"));
}

void TestInvoiceTable::totals_keep_each_currency_apart() {
  InvoiceTableModel model;
  auto rows = filter_records();
  // Gives the third row an amount and a currency written with blanks and small letters. It has to
  // join the first row, which names no currency: 1,500,000.00 + 2,000.25 makes 150200025 cents.
  rows[2]->tgtcthue = 2000.25;
  rows[2]->dvtte = " vnd ";  // đồng however written
  model.set_invoices(InvoiceList(rows.begin(), rows.end()));
  const TotalsByCurrency& shown = model.shown_totals();
  QVERIFY(shown.has_foreign());
  QCOMPARE(shown.count, 3LL);
  QCOMPARE(shown.dong.count, 2LL);
  QCOMPARE(shown.dong.before_tax.cents(), 150200025LL);
  QCOMPARE(shown.foreign.at("USD").count, 1LL);
  QCOMPARE(shown.foreign.at("USD").before_tax.cents(), 1050LL);
  model.setData(model.index(1, COLUMN_CHECK), Qt::Checked, Qt::CheckStateRole);
  QCOMPARE(model.marked_totals().dong.count, 0LL);
  // The amount to pay was never filled in for this record, so it adds 0 while the row itself is
  // still counted.
  QCOMPARE(model.marked_totals().foreign.at("USD").to_pay.cents(), 0LL);
  QCOMPARE(model.marked_totals().foreign.at("USD").count, 1LL);
  model.setData(model.index(1, COLUMN_CHECK), Qt::Unchecked, Qt::CheckStateRole);
  // Once the last marked row in USD is unmarked, no foreign currency may be left behind, not even
  // one with a total of zero.
  QVERIFY(!model.marked_totals().has_foreign());
}

namespace {

// The marks of filter_rows: "0000123" new, "77" changed, "1234" none.
RowNotesList change_marks() {
  // By position: the third note keeps its defaults and stands for a row without a change. The
  // texts for the changed row are a label, the old value and the new one, in that order.
  RowNotesList notes(3);
  notes[0].change = {ChangeKind::NEW, {}};
  notes[1].change = {ChangeKind::CHANGED,
                     {{"Trạng thái hóa đơn", "Hóa đơn mới", "6"}, {"Tổng tiền", "10,50", "12,00"}}};
  return notes;
}

// The same as numbers_in_order, but as a QStringList, so that a failed comparison with the data
// tables prints readable lists.
QStringList shown_numbers(const InvoiceList& rows) {
  QStringList numbers;
  for (const auto& number : numbers_in_order(rows)) numbers << QString::fromStdString(number);
  return numbers;
}

}  // namespace

void TestInvoiceTable::change_column_shows_marks_and_sits_after_stt() {
  InvoiceTableView view;
  QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  view.set_invoices(filter_rows(), change_marks());
  // Moves the column on screen only. Its logical index stays the same, so the model's constants
  // still fit, and the checks below have to translate between the two.
  view.show_change_column_after_stt();
  const InvoiceTableModel& model = *view.model();
  QCOMPARE(model.headerData(COLUMN_CHANGE, Qt::Horizontal).toString(), QString("Thay đổi"));
  // In sight: right after STT; the portal's columns keep their order, "Trạng thái" last.
  const QHeaderView* header = view.horizontalHeader();
  QStringList visual;
  for (int at = 0; at < COLUMN_COUNT; ++at)
    visual << model.headerData(header->logicalIndex(at), Qt::Horizontal).toString();
  QCOMPARE(visual.mid(0, 4), (QStringList{"", "STT", "Thay đổi", QString(_MST_STATUS_HEADER)}));
  // The columns between moved one place to the right: logical column 2 is now seen at place 3.
  // Their order among themselves is unchanged.
  for (int column = COLUMN_MST_STATUS; column < COLUMN_CHANGE; ++column)
    QCOMPARE(header->visualIndex(column), column + 1);
  QVERIFY(header->stretchLastSection());

  QCOMPARE(QString::fromStdString(column_texts(model, COLUMN_CHANGE)[0]), QString("Mới"));
  QCOMPARE(QString::fromStdString(column_texts(model, COLUMN_CHANGE)[1]), QString("Đã đổi"));
  QVERIFY(!model.data(model.index(2, COLUMN_CHANGE)).isValid());
  // The tool tip has one line for each changed field, with the old value before the arrow and the
  // new one after it.
  QCOMPARE(
      model.data(model.index(1, COLUMN_CHANGE), Qt::ToolTipRole).toString(),
      QString("Đã đổi so với lần tra cứu trước:\nTrạng thái hóa đơn: Hóa đơn mới → 6\nTổng tiền: 10,50 → "
              "12,00"));
  QCOMPARE(model.data(model.index(0, COLUMN_CHANGE), Qt::ToolTipRole).toString(),
           QString("Mới: lần tra cứu trước của ngày này không có hóa đơn này."));
  QVERIFY(!model.data(model.index(2, COLUMN_CHANGE), Qt::ToolTipRole).isValid());
  QCOMPARE(model.data(model.index(0, COLUMN_CHANGE), Qt::ForegroundRole).value<QColor>(), _NEW_TEXT);
  QCOMPARE(model.data(model.index(1, COLUMN_CHANGE), Qt::ForegroundRole).value<QColor>(), _CHANGED_TEXT);
  // Only the change column speaks of changes.
  QVERIFY(!model.data(model.index(1, COLUMN_NUMBER), Qt::ToolTipRole).isValid());
}

void TestInvoiceTable::change_column_sorts_marked_rows_first_data() {
  QTest::addColumn<int>("order");
  QTest::addColumn<QStringList>("expected");
  // Within a group the rows keep the order they came in, in both directions: descending puts the
  // groups the other way round but still shows n1 before n2.
  QTest::newRow("ascending: new, changed, then unmarked in their order")
      << int(Qt::AscendingOrder) << QStringList{"n1", "n2", "c1", "u1", "u2"};
  QTest::newRow("descending: unmarked first, in their order")
      << int(Qt::DescendingOrder) << QStringList{"u1", "u2", "c1", "n1", "n2"};
}

void TestInvoiceTable::change_column_sorts_marked_rows_first() {
  QFETCH(int, order);
  QFETCH(QStringList, expected);
  InvoiceList rows = {invoice("u1"), invoice("c1"), invoice("n1"), invoice("u2"), invoice("n2")};
  RowNotesList notes(5);
  notes[1].change = {ChangeKind::CHANGED, {{"Thuế", "1,00", "2,00"}}};
  notes[2].change = notes[4].change = {ChangeKind::NEW, {}};
  InvoiceTableModel model;
  model.set_invoices(rows, notes);
  // Asked before anything is sorted, so it tells whether the column can be sorted by, not whether
  // it is at the moment.
  QVERIFY(model.sorts_by(COLUMN_CHANGE));
  model.sort(COLUMN_CHANGE, static_cast<Qt::SortOrder>(order));
  QCOMPARE(shown_numbers(model.all_invoices()), expected);
}

void TestInvoiceTable::changes_only_works_with_the_filter_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<bool>("only");
  QTest::addColumn<QStringList>("shown");
  QTest::newRow("neither") << "" << false << QStringList{"0000123", "77", "1234"};
  QTest::newRow("toggle alone") << "" << true << QStringList{"0000123", "77"};
  QTest::newRow("filter alone") << "0100000001" << false << QStringList{"77", "1234"};
  // The tax code lets through "77" and "1234" and the toggle "0000123" and "77"; only "77" passes
  // both.
  QTest::newRow("both: a changed row of that seller") << "0100000001" << true << QStringList{"77"};
  QTest::newRow("both: the filter's only row is unmarked") << "dang thi" << true << QStringList{};
  QTest::newRow("the mark is a shown text too") << "da doi" << false << QStringList{"77"};
}

// The actions take the shown rows: under the toggle and the filter together, "select all"
// marks and the list export takes only the rows both let through.
void TestInvoiceTable::changes_only_works_with_the_filter() {
  QFETCH(QString, typed);
  QFETCH(bool, only);
  QFETCH(QStringList, shown);
  InvoiceTableModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  model.set_invoices(filter_rows(), change_marks());
  model.set_filter(typed.toStdString());
  model.set_changes_only(only);
  QCOMPARE(model.changes_only(), only);
  // The toggle alone also counts as filtering, even with nothing typed.
  QCOMPARE(model.filtered(), only || !typed.isEmpty());
  QCOMPARE(shown_numbers(model.all_invoices()), shown);
  QCOMPARE(model.rowCount(), static_cast<int>(shown.size()));
  QCOMPARE(model.shown_totals().count, static_cast<long long>(shown.size()));
  model.select_all();
  // This also covers the row without matches: select_all on an empty view marks nothing, including
  // the rows hidden from it.
  QCOMPARE(shown_numbers(model.selected_invoices()), shown);
  // Off again: every row back, the marks only on the rows that were shown.
  model.set_changes_only(false);
  model.set_filter("");
  QCOMPARE(model.rowCount(), 3);
  QCOMPARE(shown_numbers(model.selected_invoices()), shown);
}

void TestInvoiceTable::changes_only_follows_marks_that_arrive_later() {
  InvoiceTableModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  model.set_invoices(filter_rows());
  // No notes have come yet, so no row has a change to show and the table is empty, although it
  // holds three invoices.
  model.set_changes_only(true);
  QCOMPARE(model.rowCount(), 0);
  RowNotesList notes(3);
  notes[2].change = {ChangeKind::NEW, {}};
  // The toggle is applied again to the new notes, so the one marked row comes into sight without
  // the toggle being touched.
  model.set_notes(notes);
  QCOMPARE(shown_numbers(model.all_invoices()), QStringList{"1234"});
  // A new result shows every row: the toggle is off.
  model.set_invoices(filter_rows(), change_marks());
  QVERIFY(!model.changes_only());
  QCOMPARE(model.rowCount(), 3);
}

void TestInvoiceTable::replaced_and_cancelled_rows_read_as_left_out() {
  InvoiceTableModel model;
  const std::vector<std::shared_ptr<Invoice>> rows = {
      invoice("1", 1000), invoice("2", 2000), invoice("3", -300), invoice("4", 4000), invoice("5", 5000)};
  // The status may be stored as a number or as text, and "6" has to read like a number. The fifth
  // row has none, shows an empty cell and still counts in the totals.
  rows[0]->tthai = 1LL;
  rows[1]->tthai = 4LL;
  rows[2]->tthai = 3LL;
  rows[3]->tthai = std::string("6");
  model.set_invoices(InvoiceList(rows.begin(), rows.end()));
  QCOMPARE(column_texts(model, COLUMN_INVOICE_STATUS),
           std::vector<std::string>(
               {"Hóa đơn mới", "Hóa đơn đã bị thay thế", "Hóa đơn điều chỉnh", "Hóa đơn đã bị hủy", ""}));
  // The colour for rows left out is checked across several columns, since it goes with the row and
  // not with the status column alone.
  for (const int row : {1, 3}) {
    for (const int column : {int(COLUMN_STT), int(COLUMN_NUMBER), int(COLUMN_BEFORE_TAX)}) {
      QCOMPARE(model.data(model.index(row, column), Qt::ForegroundRole).value<QColor>(), _LEFT_OUT_TEXT);
    }
  }
  QCOMPARE(model.data(model.index(1, COLUMN_NUMBER), Qt::ToolTipRole).toString(),
           QString("Không tính vào các tổng: hóa đơn đã bị thay thế."));
  QCOMPARE(model.data(model.index(3, COLUMN_DATE), Qt::ToolTipRole).toString(),
           QString("Không tính vào các tổng: hóa đơn đã bị hủy."));
  for (const int row : {0, 2, 4}) {
    QVERIFY(!model.data(model.index(row, COLUMN_NUMBER), Qt::ForegroundRole).isValid());
    QVERIFY(!model.data(model.index(row, COLUMN_NUMBER), Qt::ToolTipRole).isValid());
  }
  QCOMPARE(model.rowCount(), 5);  // shown, not hidden

  QSignalSpy totals(&model, &InvoiceTableModel::totals_changed);
  QCOMPARE(model.shown_totals().dong.before_tax.cents(), 570000LL);  // 1000 - 300 + 5000
  QCOMPARE(model.shown_totals().left_out, 2LL);
  model.select_all();
  QCOMPARE(model.marked_totals().left_out, 2LL);
  // Row 1 was among the marked rows but not in their sum, so only the count of rows left out goes
  // down and the amount stays as it was.
  model.setData(model.index(1, COLUMN_CHECK), Qt::Unchecked, Qt::CheckStateRole);
  QCOMPARE(model.marked_totals().left_out, 1LL);
  QCOMPARE(model.marked_totals().dong.before_tax.cents(), 570000LL);
  // Drops the signals sent so far, so the next count shows that switching the totals emits exactly
  // once.
  totals.clear();
  model.set_every_status(true);
  QCOMPARE(totals.count(), 1);
  QCOMPARE(model.shown_totals().left_out, 0LL);
  // With every status counted the sum is 1000 + 2000 - 300 + 4000 + 5000 = 11700. The marked total
  // lacks the 2000 of row 1, which is unmarked at this point, and gives 9700.
  QCOMPARE(model.shown_totals().dong.before_tax.cents(), 1170000LL);
  QCOMPARE(model.marked_totals().dong.before_tax.cents(), 970000LL);
  model.setData(model.index(1, COLUMN_CHECK), Qt::Checked, Qt::CheckStateRole);
  QCOMPARE(model.marked_totals().dong.before_tax.cents(), 1170000LL);
  // Switching back must take the two rows out of the marked total again, including row 1, which
  // was marked while every status counted.
  model.set_every_status(false);
  QCOMPARE(model.marked_totals().dong.before_tax.cents(), 570000LL);
  QCOMPARE(model.marked_totals().left_out, 2LL);
}

void TestInvoiceTable::cash_only_shows_the_flagged_purchases() {
  InvoiceTableModel model;
  const InvoiceList rows = {invoice("1", 1000), invoice("2", 2000), invoice("3", 3000)};
  // Works on a copy, so that only this record gets the seller's name and rows can be used again
  // unchanged at the end.
  auto shop = std::make_shared<Invoice>(*rows[2]);
  shop->nbten = "Cửa hàng Ánh Dương";
  RowNotesList notes(3);
  // Only the notes decide which rows are flagged; the invoices themselves say nothing about cash
  // here.
  notes[1].cash_review = notes[2].cash_review = true;
  model.set_invoices({rows[0], rows[1], shop}, notes);
  QCOMPARE(column_texts(model, COLUMN_CASH), std::vector<std::string>({"", "💵 Tiền mặt", "💵 Tiền mặt"}));
  QVERIFY(model.data(model.index(1, COLUMN_CASH), Qt::ToolTipRole).toString().contains("01/07/2025"));
  model.set_cash_only(true);
  QVERIFY(model.filtered());
  QCOMPARE(numbers_in_order(model.all_invoices()), std::vector<std::string>({"2", "3"}));
  // The totals follow the toggle as they follow the filter: 2000 + 3000 makes 500000 cents.
  QCOMPARE(model.shown_totals().dong.before_tax.cents(), 500000LL);
  // The text narrows what the toggle left: both flagged rows are candidates, but only the third
  // has this seller.
  model.set_filter("anh duong");
  QCOMPARE(numbers_in_order(model.all_invoices()), std::vector<std::string>({"3"}));
  model.set_filter("");
  model.set_cash_only(false);
  QCOMPARE(model.rowCount(), 3);
  model.set_cash_only(true);
  // These rows come without notes, so none of them is flagged. Seeing all three proves that the
  // toggle was switched off and not merely applied again.
  model.set_invoices(rows);  // a new result shows every row again
  QCOMPARE(model.rowCount(), 3);
}

QTEST_MAIN(TestInvoiceTable)
#include "tst_invoice_table.moc"
