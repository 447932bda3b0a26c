// What a search brings since the last search of the same days, against the fake portal whose
// data changes between searches.
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/services/change_service.h"
#include "app/services/invoice_service.h"
#include "app/ui/texts.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;
using Json = nlohmann::ordered_json;
using namespace std::chrono;

namespace {

// The memory keeps results per company, so two tax IDs are enough to check that they stay apart.
const std::string _COMPANY_A = "0101234567";
const std::string _COMPANY_B = "0319876543";
// The searches in these tests all ask for purchases, although the fake data holds sold invoices as
// well.
const auto _PURCHASE = InvoiceType::PURCHASE;

// Data that starts on 1 March 2026 and runs for the given number of days: 31 ends with March, 92
// (31 + 30 + 31) with May. The defaults give 40 regular and 10 POS purchases, so a search of all
// days finds 50.
FakeInvoiceDataSettings march_to(int days, int regular = 40, int pos = 10) {
  FakeInvoiceDataSettings settings;
  settings.first_day = sys_days{year{2026} / 3 / 1};
  settings.days = days;
  settings.purchase_regular = settings.sold_regular = regular;
  settings.purchase_pos = settings.sold_pos = pos;
  return settings;
}

// One client with its portal, data and store, as a test needs it. The order of the members
// matters: they are built from top to bottom, so the portal and the directory must stand before
// the session and the memory made from them, and the session before the two services that use it.
// Destruction runs the other way, so the services go first and the directory goes after the
// memory.
struct Searches {
  FakePortal portal;
  FakeInvoiceData data;
  QTemporaryDir dir;
  std::shared_ptr<ResultMemory> memory;
  SessionManager session;
  InvoiceService invoices;
  ChangeService changes;

  // The temporary directory starts empty and nothing here creates its store folder, so that is
  // left to the memory.
  explicit Searches(FakeInvoiceDataSettings settings)
      : data(settings),
        memory(std::make_shared<ResultMemory>(dir.filePath("store/invoice-store.sqlite"))),
        session(portal.make_client()),
        invoices(session),
        changes(session, memory) {
    data.install(portal.server());
  }

  // Can be called again with another company; the services keep using the same session, as the
  // test with two companies does.
  void login(const std::string& company) { sign_in_to_fake_portal(portal, session, company); }

  // Searches and compares, as the search window does.
  std::pair<InvoiceList, SearchChanges> search(const std::string& from, const std::string& to,
                                               std::optional<std::string> status = std::nullopt) {
    // Drops the shortfall, which only the test of short searches needs. The bindings are moved
    // because returning them plainly would copy the list and the changes.
    auto [result, found] = checked_search(from, to, status);
    return {std::move(result.invoices), std::move(found)};
  }
  // Runs the two steps in their fixed order: the search must be complete before record_search gets
  // its result. That second call both compares with earlier searches and remembers this one, so
  // each call here changes what the next one is compared with.
  std::pair<SearchedInvoices, SearchChanges> checked_search(
      const std::string& from, const std::string& to, std::optional<std::string> status = std::nullopt) {
    const InvoiceSearchFilter filter{from, to, status, _PURCHASE};
    SearchedInvoices result =
        run_on_loop<SearchedInvoices>([&] { return invoices.search_all_checked(filter); });
    SearchChanges found = run_on_loop<SearchChanges>([&] { return changes.record_search(filter, result); });
    return {std::move(result), std::move(found)};
  }
  // Gives -1 when the store cannot tell, so that a failed count is not mistaken for an empty
  // store.
  int remembered(const std::string& company) { return memory->count(company).value_or(-1); }
  // Returns how many remembered invoices were deleted for the company that is signed in, or 0 when
  // nobody is.
  int forget() {
    return run_on_loop<int>([&] { return changes.forget(); });
  }
};

// Seller, series and number: numbers alone repeat across sellers and series.
std::string number_of(const Invoice& invoice) {
  // A missing part becomes a question mark, so an incomplete invoice still has a name in the test
  // output.
  return invoice.nbmst.value_or("?") + "/" + invoice.khhdon.value_or("?") + "/" + invoice.shdon.value_or("?");
}

// Goes through Invoice::from_json so that a raw portal record and a row of a search result get the
// same number and can be matched.
std::string list_number(const Json& record) {
  return number_of(Invoice::from_json(record));
}

// The marks by invoice number: "Mới", or "Đã đổi: <details>".
using Marks = std::map<std::string, std::string>;
// Turns marks into text so that a failed comparison prints them. The map is sorted by number, so
// equal marks give equal text whatever the order of the rows.
QString shown(const Marks& marks) {
  QStringList lines;
  for (const auto& [number, mark] : marks) lines << QString::fromStdString(number + " " + mark);
  return lines.join("\n");
}
// Rows without a mark are left out, so comparing with a full list of expected marks also catches a
// mark too many. A new invoice has no field details and shows its label alone. Two rows with the
// same number would overwrite each other, which is why the number includes seller and series.
Marks marks_by_number(const InvoiceList& rows, const SearchChanges& changes) {
  std::map<std::string, std::string> marks;
  for (const auto& row : rows) {
    if (const InvoiceChange* mark = changes.mark_of(*row)) {
      const std::string details = change_details_text(mark->fields).toStdString();
      marks[number_of(*row)] = mark->label() + (details.empty() ? "" : ": " + details);
    }
  }
  return marks;
}

// Sorted, so that the tests do not depend on the order in which vanished invoices are reported.
std::vector<std::string> vanished_numbers(const SearchChanges& changes) {
  std::vector<std::string> numbers;
  for (const auto& vanished : changes.vanished) numbers.push_back(number_of(*vanished.invoice));
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Writes a moment as the summary line does, in Vietnam time: the offset is 7 × 3600 = 25200
// seconds, whatever zone the test machine is set to.
std::string shown(system_clock::time_point moment) {
  return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(moment.time_since_epoch()).count(),
                                        QTimeZone(7 * 3600))
      .toString("dd/MM/yyyy HH:mm")
      .toStdString();
}

}  // namespace

class TestChangeService : public QObject {
  Q_OBJECT
 private slots:
  void changed_new_and_vanished_invoices_are_exact();
  void months_of_a_long_search_compare_with_their_own_days();
  void companies_never_see_each_others_results();
  void status_filter_compares_only_with_the_same_filter();
  void store_that_cannot_be_written_leaves_the_search_without_marks();
  void short_search_is_neither_compared_nor_remembered_data();
  void short_search_is_neither_compared_nor_remembered();
  void nothing_is_compared_without_a_login_or_a_memory();
  void summary_says_whose_search_it_compares_with_data();
  void summary_says_whose_search_it_compares_with();
  void describe_changes_names_each_field_data();
  void describe_changes_names_each_field();
};

// Searches March three times. The first search has nothing to compare with, the second must report
// exactly the changes made in between, and the third must report none, because it compares with
// the second.
void TestChangeService::changed_new_and_vanished_invoices_are_exact() {
  Searches searches(march_to(31));
  searches.login(_COMPANY_A);
  // Known starting values for the three records that will change.
  searches.data.patch_list_record(_PURCHASE, false, 2, Json{{"tthai", 1}});
  // A known amount is needed here because the expected mark further down spells out both the old
  // and the new value.
  searches.data.patch_list_record(_PURCHASE, false, 5, Json{{"tgtttbso", 1100000}});
  searches.data.patch_list_record(_PURCHASE, false, 7, Json{{"nbten", "Công ty TNHH Ánh Dương"}});

  const auto [first_rows, first] = searches.search("01/03/2026", "31/03/2026");
  // 40 regular and 10 POS invoices.
  QCOMPARE(first_rows.size(), 50u);
  QVERIFY(first.compared);
  QVERIFY(first.first());
  QVERIFY(first.marks.empty());
  QVERIFY(first.vanished.empty());
  // None of the 31 days of March had been searched before.
  QCOMPARE(first.uncovered_days, 31);
  QCOMPARE(change_summary_text(first).toStdString(),
           std::string("Lần tra cứu đầu tiên cho khoảng ngày này: chưa có gì để so sánh."));
  QCOMPARE(searches.remembered(_COMPANY_A), 50);

  // Copied before anything changes: the copy still holds record 30 after it is dropped, and the
  // checks of the vanished invoice read their expected values from it.
  const auto records = searches.data.list_records(_PURCHASE, false);
  const std::string status_number = list_number(records[2]), amount_number = list_number(records[5]),
                    name_number = list_number(records[7]), dropped_number = list_number(records[30]);
  searches.data.patch_list_record(_PURCHASE, false, 2, Json{{"tthai", 6}});
  searches.data.patch_list_record(_PURCHASE, false, 5, Json{{"tgtttbso", 1210000.5}});
  searches.data.patch_list_record(_PURCHASE, false, 7, Json{{"nbten", "Công ty CP Ánh Dương"}});
  // A member nobody compares changes too: no mark for it.
  searches.data.patch_list_record(_PURCHASE, false, 9, Json{{"mtdtchieu", "ABCDEF"}});
  // Dropped after the patches above, which address records by index, so no removal can shift the
  // positions they mean.
  searches.data.drop_record(_PURCHASE, false, 30);
  // add_record_like returns the index that list_record then reads, so the test need not know where
  // the new record was put. Its last argument gives the copy an identity of its own; with the same
  // one it could not count as new.
  const std::string added_regular = list_number(searches.data.list_record(
      _PURCHASE, false, searches.data.add_record_like(_PURCHASE, false, 10, 900001)));
  const std::string added_pos = list_number(
      searches.data.list_record(_PURCHASE, true, searches.data.add_record_like(_PURCHASE, true, 3, 900002)));

  const auto [rows, changes] = searches.search("01/03/2026", "31/03/2026");
  // 50 before, less the dropped one, plus the two added.
  QCOMPARE(rows.size(), 51u);
  QVERIFY(changes.compared);
  QVERIFY(!changes.first());
  // Five marks for six altered or added records: the one whose only change is in mtdtchieu is
  // missing here, and a mark for it would appear as a sixth line.
  const Marks expected = {
      {status_number, "Đã đổi: Trạng thái hóa đơn: Hóa đơn mới → Hóa đơn đã bị hủy"},
      {amount_number, "Đã đổi: Tổng tiền: 1.100.000,00 → 1.210.000,50"},
      {name_number, "Đã đổi: Tên bên bán: Công ty TNHH Ánh Dương → Công ty CP Ánh Dương"},
      {added_regular, "Mới"},
      {added_pos, "Mới"},
  };
  QCOMPARE(shown(marks_by_number(rows, changes)), shown(expected));
  QCOMPARE(changes.new_count, 2);
  QCOMPARE(changes.changed_count, 3);
  QCOMPARE(vanished_numbers(changes), std::vector<std::string>{dropped_number});
  const VanishedInvoice& vanished = changes.vanished.front();
  // The portal no longer returns this invoice, so its day, amount and seller can only come from
  // the store, and must equal the record as it was before the drop.
  QCOMPARE(vanished.invoice->tdlap, Invoice::from_json(records[30]).tdlap);
  QCOMPARE(vanished.invoice->tgtttbso, Invoice::from_json(records[30]).tgtttbso);
  QCOMPARE(vanished.invoice->nbten, Invoice::from_json(records[30]).nbten);
  QVERIFY(!vanished.invoice->is_mtt);
  QVERIFY(vanished.first_seen <= vanished.last_seen);
  // One earlier search covers the whole range, so there is one moment to name and no day left
  // over.
  QCOMPARE(changes.previous_searches.size(), 1u);
  QCOMPARE(changes.uncovered_days, 0);
  QCOMPARE(change_summary_text(changes).toStdString(), "So với lần tra cứu trước (" +
                                                           shown(changes.previous_searches.front()) +
                                                           "): 2 mới, 3 đã đổi, 1 không còn");

  // The next search compares with this one: nothing new, and the vanished one is not told again.
  const auto [again_rows, again] = searches.search("01/03/2026", "31/03/2026");
  QVERIFY(again.marks.empty());
  QVERIFY(again.vanished.empty());
  QCOMPARE(again.previous_searches.size(), 1u);
  // Not strictly later, because two quick searches may carry the same time.
  QVERIFY(again.previous_searches.front() >= changes.previous_searches.front());
  // The text before this point holds the time of the search, so only the counts are compared. If
  // the separator were missing, substr would throw and the test would fail.
  QCOMPARE(
      change_summary_text(again).toStdString().substr(change_summary_text(again).toStdString().find("): ")),
      std::string("): 0 mới, 0 đã đổi, 0 không còn"));
}

// March and April are searched separately, then March to May in one go. Each month must be
// compared with the search that covered it, and May, never searched before, with nothing.
void TestChangeService::months_of_a_long_search_compare_with_their_own_days() {
  Searches searches(march_to(92, 60, 15));  // March to May
  searches.login(_COMPANY_A);
  const auto [march_rows, march] = searches.search("01/03/2026", "31/03/2026");
  QTest::qWait(5);  // two searches a few milliseconds apart have distinct times
  const auto [april_rows, april] = searches.search("01/04/2026", "30/04/2026");
  QVERIFY(march.first() && april.first());
  const auto records = searches.data.list_records(_PURCHASE, false);
  // The records run newest first: the last is from March, one in the middle from April.
  auto index_in = [&](int month) {
    // Reads the month from the date text: in 2026-03-02T01:00:00Z the two characters from position
    // 5 are 03. The first match is returned, and the number of records stands for not found, which
    // the check after the two calls rules out.
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i]["tdlap"].get<std::string>().substr(5, 2) == (month == 3 ? "03" : "04")) return i;
    }
    return records.size();
  };
  const std::size_t in_march = index_in(3), in_april = index_in(4);
  QVERIFY(in_march < records.size() && in_april < records.size());
  // One change in each month and in different fields, so the marks show that both earlier searches
  // were used.
  searches.data.patch_list_record(_PURCHASE, false, in_march, Json{{"ttxly", 8}});
  searches.data.patch_list_record(_PURCHASE, false, in_april, Json{{"tgtthue", 12345}});

  // Created before the long search, whose log lines are looked up next.
  LogTail log;
  const auto [rows, changes] = searches.search("01/03/2026", "31/05/2026");
  QVERIFY(!log.lines_containing("(month 3 of 3, mtt=True)").empty());  // searched month by month
  QVERIFY(changes.compared);
  QCOMPARE(changes.days, 92);
  // The 31 days of May; March and April are covered by the two earlier searches.
  QCOMPARE(changes.uncovered_days, 31);
  QCOMPARE(changes.previous_searches.size(), 2u);
  QCOMPARE(changes.changed_count, 2);
  // The May invoices do not count as new: that word needs an earlier search of the same days in
  // which they were missing.
  QCOMPARE(changes.new_count, 0);
  QVERIFY(changes.vanished.empty());
  const auto marks = marks_by_number(rows, changes);
  QCOMPARE(marks.size(), 2u);
  QVERIFY(QString::fromStdString(marks.at(list_number(records[in_march])))
              .startsWith("Đã đổi: Trạng thái xử lý: "));
  // The old tax amount comes from the generated data, so only the start and the end of the mark
  // are compared.
  QVERIFY(QString::fromStdString(marks.at(list_number(records[in_april]))).startsWith("Đã đổi: Thuế: "));
  QVERIFY(QString::fromStdString(marks.at(list_number(records[in_april]))).endsWith(" → 12.345,00"));
  // With several earlier searches the summary gives the first and the last time, and adds the days
  // searched for the first time.
  QCOMPARE(change_summary_text(changes).toStdString(),
           "So với các lần tra cứu trước (" + shown(changes.previous_searches.front()) + " – " +
               shown(changes.previous_searches.back()) +
               "): 0 mới, 2 đã đổi, 0 không còn; 31 ngày tra cứu lần đầu");
  // The May rows are unmarked although the store had never seen them.
  std::size_t may_rows = 0;
  for (const auto& row : rows) {
    if (row->tdlap->substr(5, 2) == "05") {
      ++may_rows;
      QVERIFY(!changes.mark_of(*row));
    }
  }
  // Without this the loop could pass by finding no May row at all.
  QVERIFY(may_rows > 0);
}

void TestChangeService::companies_never_see_each_others_results() {
  Searches searches(march_to(31));
  searches.login(_COMPANY_A);
  searches.search("01/03/2026", "31/03/2026");
  // Dropped before the second company searches. If results were shared, that search would report
  // this invoice as vanished.
  searches.data.drop_record(_PURCHASE, false, 0);
  searches.login(_COMPANY_B);
  const auto [rows_b, first_b] = searches.search("01/03/2026", "31/03/2026");
  QVERIFY(first_b.first());
  QVERIFY(first_b.vanished.empty());
  // 50 less the dropped one.
  QCOMPARE(searches.remembered(_COMPANY_B), 49);
  // Forgetting reaches only the company that is signed in: the first company still has its 50
  // afterwards.
  QCOMPARE(searches.forget(), 49);
  QCOMPARE(searches.remembered(_COMPANY_B), 0);
  QCOMPARE(searches.remembered(_COMPANY_A), 50);

  searches.login(_COMPANY_A);
  const auto [rows_a, again_a] = searches.search("01/03/2026", "31/03/2026");
  QCOMPARE(again_a.vanished.size(), 1u);  // A's own earlier search, untouched by B's
  // Still 50 although the latest search found 49: the vanished invoice stays in the store after it
  // has been reported.
  QCOMPARE(searches.forget(), 50);
  const auto [rows_after, after_forget] = searches.search("01/03/2026", "31/03/2026");
  // Forgetting also removes the record of which days were searched, so March counts as never
  // searched.
  QVERIFY(after_forget.first());
}

// A search with a status filter brings fewer invoices than one without. The filter is therefore
// part of what makes two searches comparable, and each filter has its own first search.
void TestChangeService::status_filter_compares_only_with_the_same_filter() {
  Searches searches(march_to(31));
  searches.login(_COMPANY_A);
  searches.search("01/03/2026", "31/03/2026");
  const auto [filtered_rows, filtered] = searches.search("01/03/2026", "31/03/2026", "5");
  QVERIFY(filtered.first());  // not "every record with another status vanished"
  const auto [again_rows, again] = searches.search("01/03/2026", "31/03/2026", "5");
  QVERIFY(!again.first());
  QVERIFY(again.vanished.empty());
}

void TestChangeService::store_that_cannot_be_written_leaves_the_search_without_marks() {
  Searches searches(march_to(31));
  searches.login(_COMPANY_A);
  searches.search("01/03/2026", "31/03/2026");
  searches.data.drop_record(_PURCHASE, false, 0);
  // SQLite puts its write-ahead log beside the database under this name, and a directory in its
  // place makes writing fail. The directory can only be made while no such file exists, so the
  // store must have closed its connection after the first search.
  const QString journal = searches.memory->path() + "-wal";
  QVERIFY(QDir().mkpath(journal));  // SQLite cannot write its write-ahead log
  LogTail log;
  const auto [rows, changes] = searches.search("01/03/2026", "31/03/2026");
  // The search itself must still succeed; only the comparison is lost.
  QCOMPARE(rows.size(), 49u);
  QVERIFY(!changes.compared);
  QVERIFY(changes.marks.empty());
  QVERIFY(changes.vanished.empty());
  // An empty summary, not one with zeros, which would claim that a comparison had found nothing.
  QCOMPARE(change_summary_text(changes).toStdString(), std::string());
  QVERIFY2(!log.lines_containing("Remembered results could not remember a search in").empty(),
           log.text().c_str());
  // Nothing of the failed search was kept: the next one still compares with the first.
  QVERIFY(QDir(journal).removeRecursively());
  const auto [later_rows, later] = searches.search("01/03/2026", "31/03/2026");
  // The invoice dropped before the failed attempt is reported now. Had that attempt been half
  // stored, it could already count as told.
  QCOMPARE(later.vanished.size(), 1u);
}

void TestChangeService::short_search_is_neither_compared_nor_remembered_data() {
  // The kind of short read travels as an int and is cast back in the test, which spares the enum a
  // metatype declaration.
  QTest::addColumn<int>("how");
  QTest::newRow("later page empty") << static_cast<int>(FakeInvoiceData::ShortRead::EMPTY_LATER_PAGES);
  QTest::newRow("no next-page cursor") << static_cast<int>(FakeInvoiceData::ShortRead::NO_CURSOR);
}

// 30 invoices, of which a short read brings the first page of 15 only.
void TestChangeService::short_search_is_neither_compared_nor_remembered() {
  QFETCH(int, how);
  Searches searches(march_to(31, 30, 0));
  searches.login(_COMPANY_A);
  const auto [first_rows, first] = searches.search("01/03/2026", "31/03/2026");
  QCOMPARE(first_rows.size(), 30u);
  QVERIFY(first.first());
  // The count before the short read, to be found unchanged after it.
  const int remembered = searches.remembered(_COMPANY_A);

  searches.data.set_short_reads(static_cast<FakeInvoiceData::ShortRead>(how));
  const auto [short_result, short_changes] = searches.checked_search("01/03/2026", "31/03/2026");
  QCOMPARE(short_result.invoices.size(), 15u);
  QVERIFY(short_result.shortfall);
  QCOMPARE(short_result.shortfall->received, 15);
  QCOMPARE(short_result.shortfall->announced, 30);
  QVERIFY(QString::fromStdString(short_result.shortfall->text()).startsWith("Cổng chỉ trả về 15/30 hóa đơn"));
  // Comparing here would report the 15 invoices that did not arrive as vanished, although the
  // portal still has them.
  QVERIFY(!short_changes.compared);
  QVERIFY(short_changes.vanished.empty());
  QCOMPARE(searches.remembered(_COMPANY_A), remembered);

  // The next whole search is compared with the last whole one: nothing new, nothing gone.
  searches.data.set_short_reads(std::nullopt);
  // Had the short result been remembered as a complete search, the other 15 invoices could now
  // appear as new.
  const auto [whole_result, whole] = searches.checked_search("01/03/2026", "31/03/2026");
  QVERIFY(whole_result.whole());
  QVERIFY(whole.compared);
  QVERIFY(!whole.first());
  QCOMPARE(whole.new_count, 0);
  QVERIFY(whole.vanished.empty());
}

// Neither case is an error: record_search returns changes that are not marked as compared. Before
// a login there is no company to remember results for, and a null memory means that none is kept.
void TestChangeService::nothing_is_compared_without_a_login_or_a_memory() {
  Searches searches(march_to(31));
  const InvoiceSearchFilter filter{"01/03/2026", "31/03/2026", std::nullopt, _PURCHASE};
  const auto before_login =
      run_on_loop<SearchChanges>([&] { return searches.changes.record_search(filter, {}); });
  QVERIFY(!before_login.compared);
  QCOMPARE(searches.forget(), 0);
  searches.login(_COMPANY_A);
  ChangeService without_memory(searches.session, nullptr);
  const auto none = run_on_loop<SearchChanges>([&] { return without_memory.record_search(filter, {}); });
  QVERIFY(!none.compared);
}

void TestChangeService::describe_changes_names_each_field_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("after");
  QTest::addColumn<QString>("expected");
  // Values are compared by meaning, so 1 and "1" are the same status and give no text.
  QTest::newRow("status as text and number alike") << R"({"tthai": 1})"
                                                   << R"({"tthai": "1"})"
                                                   << "";
  // Status 5 has a name to show; 7 has none here and appears as the bare number.
  QTest::newRow("processing status") << R"({"ttxly": 5})"
                                     << R"({"ttxly": 7})"
                                     << "Trạng thái xử lý: Tổng cục thuế đã nhận → 7";
  // 08:00 and 16:00 of the same day in Vietnam: only the day is compared.
  QTest::newRow("time within the same day") << R"({"tdlap": "2026-03-02T01:00:00Z"})"
                                            << R"({"tdlap": "2026-03-02T09:00:00Z"})"
                                            << "";
  // 18:00 UTC on 2 March is already 01:00 on 3 March in Vietnam, so the day differs although the
  // date in both texts is the same.
  QTest::newRow("issue day") << R"({"tdlap": "2026-03-02T01:00:00Z"})"
                             << R"({"tdlap": "2026-03-02T18:00:00Z"})"
                             << "Ngày lập: 02/03/2026 → 03/03/2026";
  // 100 and "100.00" are equal amounts and are left out, while the tax that disappeared is shown
  // as empty.
  QTest::newRow("amounts and tax") << R"({"tgtcthue": 100, "tgtthue": 10})"
                                   << R"({"tgtcthue": "100.00"})"
                                   << "Thuế: 10,00 → (trống)";
  // One label serves both name members: the old record has only nmtnmua and the new one only
  // nmten, and the two are compared as the buyer's name.
  QTest::newRow("buyer") << R"({"nmmst": "0101", "nmtnmua": "Khách lẻ"})"
                         << R"({"nmmst": "0102", "nmten": "Công ty B"})"
                         << "MST bên mua: 0101 → 0102; Tên bên mua: Khách lẻ → Công ty B";
  // The line break inside the new name is shown as a backslash and an n, so the text stays on one
  // line.
  QTest::newRow("control characters shown") << R"({"nbten": "A"})"
                                            << R"({"nbten": "A\nB"})"
                                            << "Tên bên bán: A → A\\nB";
  // One member changes and another disappears, yet neither is among the compared fields, so the
  // text is empty.
  QTest::newRow("fields nobody compares") << R"({"gchu": "x", "mhdon": "1"})"
                                          << R"({"gchu": "y"})"
                                          << "";
}

void TestChangeService::describe_changes_names_each_field() {
  QFETCH(QString, before);
  QFETCH(QString, after);
  QFETCH(QString, expected);
  const Invoice old_record = Invoice::from_json(Json::parse(before.toStdString()));
  const Invoice new_record = Invoice::from_json(Json::parse(after.toStdString()));
  QCOMPARE(change_details_text(describe_changes(old_record, new_record)), expected);
}

void TestChangeService::summary_says_whose_search_it_compares_with_data() {
  QTest::addColumn<QStringList>("users");  // empty: the local store
  QTest::addColumn<int>("searches");
  QTest::addColumn<QString>("summary");
  const QString counts = "1 mới, 0 đã đổi, 0 không còn";
  QTest::newRow("local, one") << QStringList{} << 1
                              << "So với lần tra cứu trước (14/12/2026 09:30): " + counts;
  QTest::newRow("office, one") << QStringList{"anna"} << 1
                               << "So với lần tra cứu trước của anna lúc 14/12/2026 09:30: " + counts;
  // Both searches are by the same user, who must be named once.
  QTest::newRow("office, two by one user")
      << QStringList{"anna", "anna"} << 2
      << "So với các lần tra cứu trước của anna (14/12/2026 09:30 – 14/12/2026 10:30): " + counts;
  // Different users are listed with a comma, in the order of their searches.
  QTest::newRow("office, two users")
      << QStringList{"anna", "chi"} << 2
      << "So với các lần tra cứu trước của anna, chi (14/12/2026 09:30 – 14/12/2026 10:30): " + counts;
}

void TestChangeService::summary_says_whose_search_it_compares_with() {
  QFETCH(QStringList, users);
  QFETCH(int, searches);
  QFETCH(QString, summary);
  // Filled in by hand: only the wording is tested, without portal, store or login.
  SearchChanges changes;
  changes.compared = true;
  changes.new_count = 1;
  // 14/12/2026 02:30 UTC is 09:30 in Vietnam.
  const auto first = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797215400000LL));
  // One hour apart, so two searches give 09:30 and 10:30 as the ends of the period.
  for (int i = 0; i < searches; ++i) changes.previous_searches.push_back(first + std::chrono::hours(i));
  // One entry per search, repeats included; leaving out the repeats is up to the summary.
  for (const QString& user : users) changes.previous_searched_by.push_back(user.toStdString());
  QCOMPARE(change_summary_text(changes), summary);
}

// Runs without a GUI application, so no display is needed. The moc output is included after it
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestChangeService)
#include "tst_change_service.moc"
