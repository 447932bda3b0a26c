// Remembered search results, in the local store's file and in the office store.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/storage/invoice_store.h"
#include "app/storage/result_memory.h"
#include "support/store_backends.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;
using Outcome = RecordedSearch::Outcome;

namespace {

// Drives the result memory through sequences of searches and checks how each entry is judged
// against the previous search of its day. A test builds entries with entry(), passes them to
// Memory::record(), which supplies their JSON on demand and notes which were asked for, and then
// reads outcomes, vanished invoices and earlier search times from the result. Search times are
// small made-up numbers such as 1000 and 2000, so an expected value names the search it came from.
// Tests with a data function run once per store backend, while the two that look inside the file
// work on the local store alone.
const std::string _COMPANY_A = "0101234567";
const std::string _COMPANY_B = "0319876543";
// Base day of the tests; other days are written as offsets from it. The SQL that builds the older
// file spells out this number and company A's code as literals, so a change here must be made
// there too.
const int _MARCH_1 = 20513;  // days since 1970-01-01

// Only the number and the mtt flag vary in the key. Two entries with the same pair are therefore
// the same invoice, and giving one a different hash is how a test makes it "changed".
RememberedEntry entry(const std::string& shdon, int day, std::uint64_t hash, bool mtt = false) {
  return {{mtt, "0312345678", "1", "C26TAA", shdon}, day, hash};
}

// The hash is part of the text, so a test can tell which version of an invoice came back: hash 11
// and hash 12 give different JSON. The 400 repeated characters make the text long and easy to
// compress, which the test of stored sizes relies on.
std::string json_for(const RememberedEntry& entry) {
  return R"({"shdon":")" + entry.key.shdon + R"(","hash":)" + std::to_string(entry.content_hash) +
         R"(,"nbten":")" + std::string(400, 'x') + R"("})";
}

struct Memory {
  explicit Memory(std::shared_ptr<StoreBackend> backend) : memory(std::move(backend)) {}
  ResultMemory memory;
  std::vector<std::size_t> asked;  // entries whose JSON was asked for by the last record()

  // Always searches purchase invoices, and passes no clear count; the test about clears calls the
  // inner memory directly for that. An empty result means that the search was not remembered.
  std::optional<RecordedSearch> record(const std::string& company, int first_day, int last_day,
                                       const std::vector<RememberedEntry>& entries, long long now_ms,
                                       const std::string& status = "") {
    // Emptied on each call, so indexes left from an earlier search cannot make a later check pass.
    asked.clear();
    return memory.record(company, InvoiceType::PURCHASE, status, first_day, last_day, now_ms, entries,
                         [&](std::size_t i) {
                           // The index refers to the entries of this call, so {1, 3, 4} means that
                           // the second, fourth and fifth were requested.
                           asked.push_back(i);
                           return json_for(entries[i]);
                         });
  }
};

std::vector<Outcome> outcomes(const RecordedSearch& recorded) {
  std::vector<Outcome> result;
  for (const auto& entry : recorded.entries) result.push_back(entry.outcome);
  return result;
}

}  // namespace

// Qt Test calls init() before each test function and again before each of its data rows, so no row
// sees what another has remembered.
class TestResultMemory : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void compares_with_the_last_search_of_each_day_data() { StoreBackends::add_rows(); }
  void compares_with_the_last_search_of_each_day();
  void records_are_stored_compressed();
  void companies_and_filters_are_apart_data() { StoreBackends::add_rows(); }
  void companies_and_filters_are_apart();
  void empty_or_overlong_ranges_are_not_remembered_data() { StoreBackends::add_rows(); }
  void empty_or_overlong_ranges_are_not_remembered();
  void a_clear_stops_a_search_begun_before_it_data() { StoreBackends::add_rows(); }
  void a_clear_stops_a_search_begun_before_it();
  void a_record_too_deep_to_read_is_dropped_data() { StoreBackends::add_rows(); }
  void a_record_too_deep_to_read_is_dropped();
  void an_older_file_is_upgraded_a_newer_one_refused();
  void two_pcs_compare_with_the_last_search_whoever_made_it_data() { StoreBackends::add_rows(); }
  void two_pcs_compare_with_the_last_search_whoever_made_it();
  void two_programs_remember_at_once_beside_the_detail_store_data() { StoreBackends::add_rows(); }
  void two_programs_remember_at_once_beside_the_detail_store();

 private:
  // The store of the current row's backend, empty; another handle on it.
  std::shared_ptr<StoreBackend> fresh_backend() {
    // QFETCH needs the "backend" column that add_rows() supplies. A test that calls this without a
    // matching data function would fail here, which is why the local-only tests open path_
    // themselves.
    QFETCH(QString, backend);
    return backends_.fresh(backend, path_);
  }
  // The role tells the PCs apart on the office backend, where it shows up as the name of who
  // searched. On the local file that name is the operating system's user instead.
  std::shared_ptr<StoreBackend> another_backend(const QString& role = "anna") {
    QFETCH(QString, backend);
    return backends_.another(backend, path_, role);
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QString path_;
  // Declared after dir_, so it is destroyed first, while the temporary directory still exists.
  StoreBackends backends_;
};

void TestResultMemory::init() {
  // Assigning the new directory destroys the old one, which removes the files of the previous row.
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  path_ = dir_->filePath("invoice-store.sqlite");
}

void TestResultMemory::compares_with_the_last_search_of_each_day() {
  Memory m(fresh_backend());
  const std::vector<RememberedEntry> first = {entry("1", _MARCH_1, 11), entry("2", _MARCH_1 + 1, 22),
                                              entry("3", _MARCH_1 + 2, 33),
                                              entry("4", _MARCH_1 + 3, 44, true)};
  // Ten days, both ends included, and none searched before. With nothing to compare against,
  // entries are NOT_COMPARED rather than NEW.
  const auto recorded = m.record(_COMPANY_A, _MARCH_1, _MARCH_1 + 9, first, 1000);
  QVERIFY(recorded);
  QCOMPARE(outcomes(*recorded), std::vector<Outcome>(4, Outcome::NOT_COMPARED));
  QCOMPARE(recorded->uncovered_days, 10);
  QCOMPARE(recorded->days, 10);
  QVERIFY(recorded->previous_searches_ms.empty());
  QCOMPARE(m.asked, (std::vector<std::size_t>{0, 1, 2, 3}));

  // "2" changed, "3" is gone, "5" is new, "6" lies on a day never searched before.
  const std::vector<RememberedEntry> second = {entry("1", _MARCH_1, 11), entry("2", _MARCH_1 + 1, 23),
                                               entry("4", _MARCH_1 + 3, 44, true),
                                               entry("5", _MARCH_1 + 4, 55), entry("6", _MARCH_1 + 12, 66)};
  const auto again = m.record(_COMPANY_A, _MARCH_1, _MARCH_1 + 14, second, 2000);
  QVERIFY(again);
  // NEW needs a day that was searched before: "5" lies on offset 4, inside the first search's 0 to
  // 9. "6" lies on offset 12, outside it, so nothing can be said about it.
  QCOMPARE(outcomes(*again), (std::vector<Outcome>{Outcome::UNCHANGED, Outcome::CHANGED, Outcome::UNCHANGED,
                                                   Outcome::NEW, Outcome::NOT_COMPARED}));
  QCOMPARE(again->entries[1].previous, json_for(first[1]));
  QCOMPARE(m.asked, (std::vector<std::size_t>{1, 3, 4}));  // unchanged records are not written again
  QCOMPARE(again->vanished.size(), 1u);
  QCOMPARE(again->vanished[0].key, first[2].key);
  QCOMPARE(again->vanished[0].json, json_for(first[2]));
  QCOMPARE(again->vanished[0].first_seen_ms, 1000);
  QCOMPARE(again->vanished[0].last_seen_ms, 1000);
  QCOMPARE(again->previous_searches_ms, std::vector<long long>{1000});
  // The range now runs over offsets 0 to 14, of which 10 to 14 were not covered by the first
  // search.
  QCOMPARE(again->uncovered_days, 5);

  // A third search of a part: compared with the second for its days; "3" is not told again.
  const auto third = m.record(_COMPANY_A, _MARCH_1, _MARCH_1 + 2, {entry("1", _MARCH_1, 11)}, 3000);
  QVERIFY(third);
  QCOMPARE(outcomes(*third), std::vector<Outcome>{Outcome::UNCHANGED});
  // "4" is missing from this search as well, but its day, offset 3, is outside the range 0 to 2,
  // so it does not count as vanished.
  QCOMPARE(third->vanished.size(), 1u);  // "2", returned by the second search
  QCOMPARE(third->vanished[0].key.shdon, std::string("2"));
  QCOMPARE(third->vanished[0].first_seen_ms, 1000);
  // The first search saw "2" at 1000 and the second saw it again at 2000, changed. A change of
  // content moves the last sighting and keeps the first.
  QCOMPARE(third->vanished[0].last_seen_ms, 2000);
  QCOMPARE(third->previous_searches_ms, std::vector<long long>{2000});
  // Days 0..2 last searched by the third, the rest by the second.
  const auto fourth = m.record(_COMPANY_A, _MARCH_1, _MARCH_1 + 4, {}, 4000);
  QVERIFY(fourth);
  // One range can draw on several earlier searches; their times come back in ascending order,
  // without the first search, which no longer is the latest for any of these days.
  QCOMPARE(fourth->previous_searches_ms, (std::vector<long long>{2000, 3000}));
  // An empty search is still compared, so everything last returned for offsets 0 to 4 is reported.
  // "6" on offset 12 is out of range and stays unmentioned.
  QCOMPARE(fourth->vanished.size(), 3u);  // "1" (third), "4" and "5" (second)
}

void TestResultMemory::records_are_stored_compressed() {
  // Opened on the file directly, since the test goes on to read and alter the table with its own
  // SQL connection.
  Memory m(std::make_shared<LocalStoreBackend>(path_));
  m.record(_COMPANY_A, _MARCH_1, _MARCH_1, {entry("1", _MARCH_1, 11)}, 1000);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "look");
    db.setDatabaseName(m.memory.path());
    QVERIFY(db.open());
    QSqlQuery query(db);
    QVERIFY(query.exec("SELECT record FROM remembered_records"));
    QVERIFY(query.next());
    const QByteArray stored = query.value(0).toByteArray();
    QVERIFY(stored.size() < 100);  // the text is over 400 bytes
    QCOMPARE(stored.at(0), 'd');
    query.finish();
    // A stored record that does not unpack is not taken for a record.
    QVERIFY(query.exec("UPDATE remembered_records SET record = X'64789c0000'"));
  }
  // Must come after the block above: Qt expects the connection's QSqlDatabase and QSqlQuery
  // objects to be gone before the connection is removed.
  QSqlDatabase::removeDatabase("look");
  const auto again = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, {entry("1", _MARCH_1, 12)}, 2000);
  // The outcome survives the loss of the stored text because the hashes, 11 and 12, are compared
  // separately from it. What is lost is the previous text, so callers must allow for CHANGED
  // without one.
  QCOMPARE(again->entries[0].outcome, Outcome::CHANGED);
  QVERIFY(!again->entries[0].previous);
  // Written again in full, and it unpacks as it was.
  const auto third = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, {entry("1", _MARCH_1, 13)}, 3000);
  QCOMPARE(third->entries[0].previous, json_for(entry("1", _MARCH_1, 12)));
}

void TestResultMemory::companies_and_filters_are_apart() {
  Memory m(fresh_backend());
  const std::vector<RememberedEntry> rows = {entry("1", _MARCH_1, 11), entry("2", _MARCH_1, 22)};
  QVERIFY(m.record(_COMPANY_A, _MARCH_1, _MARCH_1, rows, 1000));
  const auto other_company = m.record(_COMPANY_B, _MARCH_1, _MARCH_1, {rows[0]}, 2000);
  QVERIFY(other_company && other_company->previous_searches_ms.empty() && other_company->vanished.empty());
  // The same company, day and invoice, but with a status filter. If the filter were not kept
  // apart, "2" would be reported as vanished merely because the filter left it out.
  const auto filtered = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, {rows[0]}, 3000, "5");
  QVERIFY(filtered && filtered->previous_searches_ms.empty() && filtered->vanished.empty());
  // Two entries from the unfiltered search plus one from the filtered one; invoice "1" is counted
  // under each.
  QCOMPARE(m.memory.count(_COMPANY_A), 3);
  QCOMPARE(m.memory.count(_COMPANY_B), 1);
  QCOMPARE(m.memory.forget(_COMPANY_B), 1);
  QCOMPARE(m.memory.count(_COMPANY_B), 0);
  const auto still = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, rows, 4000);
  QCOMPARE(outcomes(*still), std::vector<Outcome>(2, Outcome::UNCHANGED));
  // Forgetting covers the company under both filters, hence 3 and not 2, and returns how many
  // entries went.
  QCOMPARE(m.memory.forget(_COMPANY_A), 3);
  const auto after = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, rows, 5000);
  QVERIFY(after->previous_searches_ms.empty());
}

void TestResultMemory::empty_or_overlong_ranges_are_not_remembered() {
  Memory m(fresh_backend());
  // The last day is before the first, so the range holds no day.
  QVERIFY(!m.record(_COMPANY_A, _MARCH_1, _MARCH_1 - 1, {}, 1000));
  QVERIFY(!m.record(_COMPANY_A, 0, 40000, {}, 1000));
  // Offsets 0 to 365 make 366 days, so a whole leap year must be accepted. The empty entry list
  // shows that a search with no results is remembered too.
  QVERIFY(m.record(_COMPANY_A, _MARCH_1, _MARCH_1 + 365, {}, 1000));
}

void TestResultMemory::a_clear_stops_a_search_begun_before_it() {
  Memory m(fresh_backend());
  const std::vector<RememberedEntry> rows = {entry("1", _MARCH_1, 11), entry("2", _MARCH_1, 22)};
  // Cleared by this program after the search began.
  const std::uint64_t seen = m.memory.clears();
  // Nothing was there to remove, yet the clear still counts: the record below carries the number
  // read before it and is refused.
  QCOMPARE(m.memory.forget(_COMPANY_A), 0);
  QVERIFY(!m.memory.record(
      _COMPANY_A, InvoiceType::PURCHASE, "", _MARCH_1, _MARCH_1, 1000, rows,
      [&](std::size_t i) { return json_for(rows[i]); }, seen));
  QCOMPARE(m.memory.count(_COMPANY_A), 0);
  // Cleared by another program while this one compared: no part of the search is written.
  ResultMemory other(another_backend());
  // Lets the callback clear the store once, at the first JSON asked for, and not again for the
  // second entry.
  bool cleared = false;
  const auto recorded = m.memory.record(_COMPANY_A, InvoiceType::PURCHASE, "", _MARCH_1, _MARCH_1, 2000, rows,
                                        [&](std::size_t i) {
                                          // This runs in the middle of record(), so the clear can
                                          // succeed only if record() leaves the store open to
                                          // other writers while it asks for JSON. Gathering the
                                          // texts inside a write transaction would break this
                                          // test.
                                          if (!cleared) cleared = other.forget(_COMPANY_A).has_value();
                                          return json_for(rows[i]);
                                        });
  QVERIFY(cleared);
  QVERIFY(!recorded);
  QCOMPARE(m.memory.count(_COMPANY_A), 0);
  const auto after = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, rows, 3000);
  QVERIFY(after && after->previous_searches_ms.empty());
}

void TestResultMemory::a_record_too_deep_to_read_is_dropped() {
  Memory m(fresh_backend());
  // Two megabytes nested a million deep: within the size limit, far past any reader's stack.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  const std::vector<RememberedEntry> rows = {entry("1", _MARCH_1, 11), entry("2", _MARCH_1, 22),
                                             entry("3", _MARCH_1, 33)};
  // Writing accepts the deep text for "1" and "2" without complaint; the trouble is met when a
  // later search wants it back. "3" gets ordinary JSON as a control.
  QVERIFY(m.memory.record(_COMPANY_A, InvoiceType::PURCHASE, "", _MARCH_1, _MARCH_1, 1000, rows,
                          [&](std::size_t i) { return i == 2 ? json_for(rows[i]) : deep; }));
  LogTail log;
  // "1" changed and "2" is gone: neither deep text is handed on.
  const auto again = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, {entry("1", _MARCH_1, 12), rows[2]}, 2000);
  QVERIFY(again);
  QCOMPARE(outcomes(*again), (std::vector<Outcome>{Outcome::CHANGED, Outcome::UNCHANGED}));
  QVERIFY(!again->entries[0].previous);
  // A vanished invoice whose text cannot be read is left out altogether, whereas a changed one is
  // still reported, without its previous text.
  QVERIFY(again->vanished.empty());
  // One line for "1", needed as a previous text, and one for "2", needed as a vanished record. "3"
  // is unchanged and causes none.
  QCOMPARE(log.lines_containing("A remembered record no longer reads; it is dropped from the memory.").size(),
           2u);
  // Dropped: later searches do not meet them again; "1" was written anew.
  LogTail later;
  const auto third =
      m.record(_COMPANY_A, _MARCH_1, _MARCH_1, {entry("1", _MARCH_1, 13), rows[1], rows[2]}, 3000);
  QVERIFY(third);
  QCOMPARE(third->entries[0].previous, json_for(entry("1", _MARCH_1, 12)));
  QVERIFY(later.lines_containing("no longer reads").empty());
}

void TestResultMemory::an_older_file_is_upgraded_a_newer_one_refused() {
  QTemporaryDir dir;
  const QString path = dir.filePath("invoice-store.sqlite");
  {
    // A file as the program wrote it before versions were kept, with one search remembered.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old");
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery query(db);
    // Built with plain SQL rather than the program's own code, so the old layout stays fixed when
    // the current one moves on. The one search covers the base day and has no invoices.
    for (const char* statement : {
             "CREATE TABLE remembered_scopes (id INTEGER PRIMARY KEY, company TEXT NOT NULL,"
             " invoice_type TEXT NOT NULL, is_mtt INTEGER NOT NULL, status TEXT NOT NULL,"
             " UNIQUE (company, invoice_type, is_mtt, status))",
             "CREATE TABLE remembered_searches (id INTEGER PRIMARY KEY, scope INTEGER NOT NULL,"
             " searched_at INTEGER NOT NULL, first_day INTEGER NOT NULL, last_day INTEGER NOT NULL)",
             "CREATE TABLE remembered_invoices (scope INTEGER NOT NULL, identity TEXT NOT NULL, day INTEGER,"
             " content_hash INTEGER NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,"
             " last_search INTEGER NOT NULL, PRIMARY KEY (scope, identity)) WITHOUT ROWID",
             "CREATE TABLE remembered_records (scope INTEGER NOT NULL, identity TEXT NOT NULL,"
             " record BLOB NOT NULL, PRIMARY KEY (scope, identity)) WITHOUT ROWID",
             "INSERT INTO remembered_scopes VALUES (1, '0101234567', 'purchase', 0, '')",
             "INSERT INTO remembered_searches VALUES (1, 1, 1000, 20513, 20513)",
         }) {
      QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    }
  }
  QSqlDatabase::removeDatabase("old");
  ResultMemory memory(path);
  const std::vector<RememberedEntry> rows = {entry("1", _MARCH_1, 11)};
  const auto recorded = memory.record(_COMPANY_A, InvoiceType::PURCHASE, "", _MARCH_1, _MARCH_1, 2000, rows,
                                      [&](std::size_t i) { return json_for(rows[i]); });
  QVERIFY(recorded);
  QCOMPARE(recorded->previous_searches_ms, std::vector<long long>{1000});  // the old search still counts
  // NEW and not NOT_COMPARED: the day counts as searched thanks to the upgraded row, and that
  // search had returned nothing.
  QCOMPARE(outcomes(*recorded), std::vector<Outcome>{Outcome::NEW});
  QVERIFY(!memory.refusal());

  // A file of a later program: refused in words for the user, and left as it is.
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
    db.setDatabaseName(path);
    QVERIFY(db.open());
    // Leaves write-ahead logging, so the main file holds all the content before its bytes are
    // compared. A "-wal" file found afterwards would then come from the refused calls.
    QVERIFY(QSqlQuery(db).exec("PRAGMA journal_mode = DELETE"));
    QVERIFY(QSqlQuery(db).exec("PRAGMA user_version = 99"));
  }
  QSqlDatabase::removeDatabase("newer");
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  LogTail log;
  // The same object used this file successfully a moment ago, so the version has to be checked
  // again on later use and not just at the first opening.
  QVERIFY(!memory.count(_COMPANY_A));
  QVERIFY(!memory.record(_COMPANY_A, InvoiceType::PURCHASE, "", _MARCH_1, _MARCH_1, 3000, rows,
                         [&](std::size_t i) { return json_for(rows[i]); }));
  // The detail store shares the file and must refuse it as well, since a write from either one
  // would alter it.
  InvoiceStore details(path);
  QVERIFY(!details.save(_COMPANY_A, {{rows[0].key, "{}"}}));
  for (const auto& refusal : {memory.refusal(), details.refusal()}) {
    QVERIFY(refusal);
    QVERIFY2(refusal->find("phiên bản Pharnel mới hơn") != std::string::npos, refusal->c_str());
  }
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), before);
  QVERIFY(!QFile::exists(path + "-wal"));
  QVERIFY(QFileInfo(path).dir().entryList({"*.damaged-*"}, QDir::Files).isEmpty());  // not taken for damaged
  // Three calls were refused: count, record and save.
  QCOMPARE(log.lines_containing("phiên bản Pharnel mới hơn").size(), 3u);
}

void TestResultMemory::two_programs_remember_at_once_beside_the_detail_store() {
  // Called for its effect of emptying the store; the handle is dropped because each thread below
  // gets its own.
  fresh_backend();
  // Each program with its own objects, as two copies of the program on one file, or two PCs
  // on one office store, are.
  const int records = 30000;
  const auto remember = [&](std::shared_ptr<StoreBackend> backend, const std::string& company,
                            long long now_ms) {
    ResultMemory memory(std::move(backend));
    std::vector<RememberedEntry> rows;
    // Spreads the entries over the 28 days of the range: entry 29 falls on offset 1. The index is
    // also the hash, so entries differ in both number and content.
    for (int i = 0; i < records; ++i) rows.push_back(entry(std::to_string(i), _MARCH_1 + i % 28, i));
    return memory
        .record(company, InvoiceType::PURCHASE, "", _MARCH_1, _MARCH_1 + 27, now_ms, rows,
                [&](std::size_t i) { return json_for(rows[i]); })
        .has_value();
  };
  std::atomic<bool> done{false};
  std::atomic<int> detail_calls{0}, detail_failures{0};
  // The handle is made in the capture, which runs on the test's own thread before the new one
  // starts. Fetching the row's backend name inside the thread would take Qt's test data out of the
  // thread that owns it.
  std::thread details([&, backend = another_backend()] {
    InvoiceStore store(backend);
    for (int i = 0; !done.load(); ++i) {
      const InvoiceKey key{false, "0312345678", "1", "C26TAA", std::to_string(i)};
      // Failures are counted here and checked on the main thread later, because QVERIFY would
      // merely return from this lambda.
      if (!store.save(_COMPANY_A, {{key, R"({"shdon":1})"}})) ++detail_failures;
      if (!store.load(_COMPANY_A, {key})) ++detail_failures;
      ++detail_calls;
      // A detail export writes between portal answers, not back to back.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Plain bools are enough: each is written by one thread and read after that thread has been
  // joined.
  bool first = false, second = false;
  std::thread a([&, backend = another_backend()] { first = remember(backend, _COMPANY_A, 1000); });
  std::thread b([&, backend = another_backend()] { second = remember(backend, _COMPANY_B, 1000); });
  // All three threads are joined before the first QVERIFY. A failed check returns from the
  // function at once, and destroying a thread that is still joinable would end the whole program.
  a.join();
  b.join();
  // Set after both writers have finished, so the detail store is kept busy for the whole time they
  // run.
  done = true;
  details.join();
  QVERIFY(first);
  QVERIFY(second);
  // Guards against an empty pass: with no detail calls made, zero failures would prove nothing.
  QVERIFY(detail_calls.load() > 0);
  QCOMPARE(detail_failures.load(), 0);
  ResultMemory memory(another_backend());
  // Counted through a new handle, so the numbers come from the store. Exactly 30000 for each
  // company means that neither writer lost entries or had them mixed with the other's.
  QCOMPARE(memory.count(_COMPANY_A), std::optional(records));
  QCOMPARE(memory.count(_COMPANY_B), std::optional(records));
}

// Another PC's search of the same days is the one compared with, and it says who made it.
void TestResultMemory::two_pcs_compare_with_the_last_search_whoever_made_it() {
  // Fetched here as well as in the helpers, because the expected user names depend on the backend.
  QFETCH(QString, backend);
  Memory anna(fresh_backend());
  Memory chi(another_backend("chi"));
  const std::vector<RememberedEntry> rows = {entry("1", _MARCH_1, 11), entry("2", _MARCH_1 + 1, 22)};
  QVERIFY(anna.record(_COMPANY_A, _MARCH_1, _MARCH_1 + 1, rows, 1000));
  const auto theirs =
      chi.record(_COMPANY_A, _MARCH_1, _MARCH_1 + 2, {rows[0], entry("3", _MARCH_1 + 1, 33)}, 2000);
  QVERIFY(theirs);
  QCOMPARE(outcomes(*theirs), (std::vector<Outcome>{Outcome::UNCHANGED, Outcome::NEW}));
  // This is "2", which the first PC's search returned on offset 1 and this one did not.
  QCOMPARE(theirs->vanished.size(), 1u);
  QCOMPARE(theirs->previous_searches_ms, std::vector<long long>{1000});
  const std::string first_user = backend == OFFICE_BACKEND ? "anna" : os_user_name();
  QCOMPARE(theirs->previous_searched_by, std::vector<std::string>{first_user});
  // And back: the first PC now compares with the second's search.
  const auto again = anna.record(_COMPANY_A, _MARCH_1, _MARCH_1, {rows[0]}, 3000);
  QVERIFY(again);
  // The first PC's own search at 1000 covered this day too, but the later one at 2000 replaces it
  // as the one to compare with.
  QCOMPARE(again->previous_searches_ms, std::vector<long long>{2000});
  QCOMPARE(again->previous_searched_by,
           std::vector<std::string>{backend == OFFICE_BACKEND ? "chi" : os_user_name()});
}

QTEST_GUILESS_MAIN(TestResultMemory)
#include "tst_result_memory.moc"
