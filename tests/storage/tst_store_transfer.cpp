// "Chuyển dữ liệu lên kho dùng chung": the local store copied to the office store once, with
// progress and cancel; run twice, nothing is copied twice; a company not granted is left out.
#include <QTemporaryDir>
#include <QTest>

#include "app/storage/check_outcome_store.h"
#include "app/storage/invoice_store.h"
#include "app/storage/result_memory.h"
#include "app/storage/store_transfer.h"
#include "support/store_backends.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const std::string _COMPANY_A = "0101234567";
const std::string _COMPANY_B = "0319876543";
const int _MARCH_1 = 20513;

// The same number gives an equal key on each call, so details(), keys() and entries() address the
// same invoices. The flag in front is true for multiples of 7, so the data mixes both values;
// key(77), read back near the end, has it set.
InvoiceKey key(int number) {
  return {number % 7 == 0, "0312345678", "1", "C26TAA", std::to_string(number)};
}

// Covers first up to but not including first + count: details(1, 3) makes invoices 1, 2 and 3.
// Each body carries its own number, so a detail stored under the wrong key would show when read
// back.
std::vector<StoredDetail> details(int first, int count) {
  std::vector<StoredDetail> result;
  for (int i = first; i < first + count; ++i)
    result.push_back({key(i), R"({"shdon":")" + std::to_string(i) + "\"}"});
  return result;
}

std::vector<InvoiceKey> keys(int first, int count) {
  std::vector<InvoiceKey> result;
  for (int i = first; i < first + count; ++i) result.push_back(key(i));
  return result;
}

// Numbers start at 0 and a shorter list is a prefix of a longer one, which is what lets two
// searches overlap. Dates cycle through 20513, 20514 and 20515, the same three days remember()
// searches; hashes are i + 1, so they are distinct.
std::vector<RememberedEntry> entries(int count) {
  std::vector<RememberedEntry> result;
  for (int i = 0; i < count; ++i)
    result.push_back({key(i), _MARCH_1 + i % 3, static_cast<std::uint64_t>(i + 1)});
  return result;
}

// Records one search over the three days and reports only whether it was stored. The callback
// builds a row's record from its hash, so equal hashes mean equal records.
bool remember(ResultMemory& memory, const std::string& company, const std::vector<RememberedEntry>& rows,
              long long now_ms) {
  return memory
      .record(company, InvoiceType::PURCHASE, "", _MARCH_1, _MARCH_1 + 2, now_ms, rows,
              [&](std::size_t i) { return R"({"n":)" + std::to_string(rows[i].content_hash) + "}"; })
      .has_value();
}

}  // namespace

class TestStoreTransfer : public QObject {
  Q_OBJECT
 private slots:
  void the_local_store_moves_up_once();

 private:
  StoreBackends backends_;
};

void TestStoreTransfer::the_local_store_moves_up_once() {
  QTemporaryDir dir;
  const auto local = std::make_shared<LocalStoreBackend>(dir.filePath("store.sqlite"));
  // 1200 rows are more than one part of the copy, which leaves work over when the run is cancelled
  // after its first part.
  QVERIFY(InvoiceStore(local).save(_COMPANY_A, details(1, 1200)));
  QVERIFY(InvoiceStore(local).save(_COMPANY_B, details(1, 3)));
  ResultMemory local_memory(local);
  QVERIFY(remember(local_memory, _COMPANY_A, entries(700), 1000));
  // The later search finds the first 650 of the same 700 invoices, so 700 distinct ones stay
  // remembered while the last search holds 650.
  QVERIFY(remember(local_memory, _COMPANY_A, entries(650), 2000));
  // One timestamp serves both the save here and the same_day() lookup at the end, so a run across
  // midnight still asks for the day it saved.
  const long long now = QDateTime::currentMSecsSinceEpoch();
  QVERIFY(CheckOutcomeStore(local).save(_COMPANY_A, {{"0100000001", "NNT đang hoạt động", false, now, {}},
                                                     {"0100000002", "NNT ngừng hoạt động", true, now, {}}}));

  const auto office = backends_.fresh(OFFICE_BACKEND, {}, "binh");
  QVERIFY2(backends_.server().running(), qPrintable(backends_.server().failure()));
  // Counts as superuser over the whole table, both companies together, whichever user did the
  // copying.
  const auto count_of = [&](const char* table) {
    return backends_.superuser_sql(QString("SELECT count(*) FROM %1").arg(table)).toInt();
  };
  std::atomic<bool> cancel{false};
  // binh serves only the second company: the first is left out, by the server.
  StoreTransfer moved = copy_to_office_store(*local, *office, {}, cancel);
  QVERIFY2(!moved.failed && !moved.cancelled, moved.text().c_str());
  // A refused company is reported by name and does not make the run failed; only the 3 details of
  // the second company go up.
  QCOMPARE(moved.refused, std::vector<std::string>{_COMPANY_A});
  QCOMPARE(moved.details, 3);
  QCOMPARE(count_of("invoice_details"), 3);
  QVERIFY2(moved.text().find("chưa được cấp quyền: 0101234567") != std::string::npos, moved.text().c_str());

  // anna serves both; cancelled after the first part, then taken up again.
  const auto annas = backends_.another(OFFICE_BACKEND, {}, "anna");
  std::vector<std::pair<long long, long long>> progress;
  // Raises the cancel flag from inside the first progress call, so the copy has to notice it
  // before starting another part.
  const auto report = [&](long long done, long long total) {
    progress.emplace_back(done, total);
    cancel = true;
  };
  moved = copy_to_office_store(*local, *annas, report, cancel);
  QVERIFY(moved.cancelled);
  QCOMPARE(progress.size(), 1u);
  // The first part is 500 of the first company's 1200 details.
  QCOMPARE(moved.details, 500);
  // The flag stays raised until it is lowered here; left alone, the next run would be cancelled
  // too.
  cancel = false;
  progress.clear();
  moved = copy_to_office_store(
      *local, *annas, [&](long long done, long long total) { progress.emplace_back(done, total); }, cancel);
  QVERIFY2(!moved.failed && !moved.cancelled && moved.refused.empty(), moved.text().c_str());
  QCOMPARE(progress.back().first, progress.back().second);  // every row counted
  // Pairs compare by done first, so sorted order means the progress never runs backwards.
  QVERIFY(std::is_sorted(progress.begin(), progress.end()));
  // Details are 1200 + 3. The 500 from the cancelled run and the 3 that binh copied are already
  // there; copying them again as new rows would give 1706. Invoices stay at 700 because the second
  // search repeats the first 650.
  const std::map<std::string, int> first_counts = {{"invoice_details", 1203},
                                                   {"remembered_searches", 4},
                                                   {"remembered_invoices", 700},
                                                   {"remembered_records", 700},
                                                   {"taxpayer_checks", 2}};
  for (const auto& [table, expected] : first_counts) QCOMPARE(count_of(table.c_str()), expected);

  // Twice: nothing doubles.
  moved = copy_to_office_store(*local, *annas, {}, cancel);
  QVERIFY2(!moved.failed && moved.searches == 0, moved.text().c_str());
  for (const auto& [table, expected] : first_counts) QCOMPARE(count_of(table.c_str()), expected);

  // What moved up serves as the office's own: details read back, and a new search compares
  // with the local store's last one.
  InvoiceStore office_details(annas);
  QCOMPARE(office_details.count(_COMPANY_A, keys(1, 1200)), std::optional(1200));
  QCOMPARE(office_details.load(_COMPANY_A, {key(77)})->at(0), std::optional(details(77, 1)[0].json));
  ResultMemory office_memory(annas);
  // The same 650 rows as the local search at 2000, now recorded at 3000. Compared with that search
  // nothing has changed or vanished; compared with the one at 1000, 50 invoices would be missing.
  const auto rows = entries(650);
  const auto recorded = office_memory.record(
      _COMPANY_A, InvoiceType::PURCHASE, "", _MARCH_1, _MARCH_1 + 2, 3000, rows,
      [&](std::size_t i) { return R"({"n":)" + std::to_string(rows[i].content_hash) + "}"; });
  QVERIFY(recorded);
  QCOMPARE(recorded->previous_searches_ms, std::vector<long long>{2000});
  // The earlier search keeps the operating system user who ran it locally, not anna, who copied
  // it.
  QCOMPARE(recorded->previous_searched_by, std::vector<std::string>{os_user_name()});
  QVERIFY(recorded->vanished.empty());
  for (const auto& entry : recorded->entries) QCOMPARE(entry.outcome, RecordedSearch::Outcome::UNCHANGED);
  const auto checks = CheckOutcomeStore(annas).same_day(_COMPANY_A, {"0100000001", "0100000002"}, now);
  QVERIFY(checks && checks->size() == 2);
  QCOMPARE(checks->at("0100000002").status, std::string("NNT ngừng hoạt động"));
}

// The guiless main runs the test with a core application, so no display is needed.
QTEST_GUILESS_MAIN(TestStoreTransfer)
#include "tst_store_transfer.moc"
