/*
 * Tests a store that keeps invoice details as JSON text, per company and invoice identity. Tests
 * of plain behaviour run once for each backend listed by StoreBackends, taking it from the row's
 * "backend" column; tests of damage, locks, permissions and killed processes work on a local
 * SQLite file. Each row starts from a new temporary folder, saves generated details, disturbs the
 * store where needed, then reads back through the public calls. Throughout, an empty optional or
 * false means the store could not do the work, while zero means it worked and found nothing.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

#include "app/storage/invoice_store.h"
#include "app/storage/store_file.h"
#include "support/fake_invoice_data.h"
#include "support/store_backends.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;
using Json = nlohmann::ordered_json;
using Texts = std::vector<std::optional<std::string>>;

namespace {

const std::string _COMPANY_A = "0101234567";
const std::string _COMPANY_B = "0319876543";

// Two keys from here differ by number and source alone, so tests can vary one part of the identity
// and hold the rest still.
InvoiceKey key(const std::string& shdon, bool mtt = false) {
  return {mtt, "0312345678", "1", "C26TAA", shdon};
}

// The note is what tells two versions of the same invoice apart. Members are written in insertion
// order by ordered_json, so equal arguments give equal text and tests can compare stored JSON as
// strings.
StoredDetail detail(const InvoiceKey& key, const std::string& note) {
  Json json{{"nbmst", key.nbmst},   {"khmshdon", key.khmshdon},
            {"khhdon", key.khhdon}, {"shdon", key.shdon},
            {"gchu", note},         {"hdhhdvu", Json::array({Json{{"ten", "Bút bi"}, {"sluong", 2}}})}};
  return {key, json.dump()};
}

// Numbers run from first to first + count - 1: details(3, 5, "B") makes 3 to 7. Padding lengthens
// each note to make the file or a write large.
std::vector<StoredDetail> details(int first, int count, const std::string& note, std::size_t padding = 0) {
  std::vector<StoredDetail> result;
  for (int i = first; i < first + count; ++i) {
    result.push_back(detail(key(std::to_string(i)), note + std::string(padding, 'x')));
  }
  return result;
}

std::vector<InvoiceKey> keys(int first, int count) {
  std::vector<InvoiceKey> result;
  for (int i = first; i < first + count; ++i) result.push_back(key(std::to_string(i)));
  return result;
}

// Gives -1 when the read itself failed and 0 when it worked but nothing was stored. Tests rely on
// the difference to tell a locked file from a fresh one.
int found(const std::optional<Texts>& texts) {
  if (!texts) return -1;
  return static_cast<int>(
      std::count_if(texts->begin(), texts->end(), [](const auto& t) { return t.has_value(); }));
}

QStringList moved_aside(const QString& path) {
  const QFileInfo info(path);
  return QDir(info.absolutePath()).entryList({info.fileName() + ".damaged-*"}, QDir::Files);
}

// Another copy of the program holding the file: a connection of its own with a lock taken.
class OtherCopy {
 public:
  OtherCopy(const QString& path, const char* lock_statement) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other-copy");
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery query(db);
    for (const QString& statement : QString(lock_statement).split(';')) QVERIFY(query.exec(statement));
    // Reading something makes a deferred transaction take its lock now.
    QVERIFY(query.exec("SELECT count(*) FROM invoice_details"));
    // Ends the SELECT but not the transaction, so the lock stays until the destructor rolls back.
    query.finish();
  }
  ~OtherCopy() {
    {
      // The inner block matters: Qt warns that a connection is still in use if a QSqlDatabase
      // handle outlives the call to removeDatabase. Passing false avoids opening the connection
      // again when it is closed.
      QSqlDatabase db = QSqlDatabase::database("other-copy", false);
      QSqlQuery(db).exec("ROLLBACK");
      db.close();
    }
    // Frees the fixed connection name, so the next row can register it again.
    QSqlDatabase::removeDatabase("other-copy");
  }
};

}  // namespace

class TestInvoiceStore : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void default_path_is_in_the_users_data_folder();
  void details_are_found_by_company_source_and_identity_data();
  void details_are_found_by_company_source_and_identity();
  void companies_never_see_each_others_details_data() { StoreBackends::add_rows(); }
  void companies_never_see_each_others_details();
  void a_later_fetch_replaces_the_stored_detail_data() { StoreBackends::add_rows(); }
  void a_later_fetch_replaces_the_stored_detail();
  void many_keys_come_back_in_the_order_asked_data() { StoreBackends::add_rows(); }
  void many_keys_come_back_in_the_order_asked();
  void file_and_folder_are_private();
  void stored_details_read_into_records_data() { StoreBackends::add_rows(); }
  void stored_details_read_into_records();
  void damaged_file_is_moved_aside_data();
  void damaged_file_is_moved_aside();
  void locked_file_is_passed_by_data();
  void locked_file_is_passed_by();
  void unwritable_store_reports_failure();
  void unopenable_store_reports_failure();
  void kill_mid_write_keeps_earlier_transactions_data();
  void kill_mid_write_keeps_earlier_transactions();
  void a_write_waits_its_turn_behind_a_long_run_of_writes();
  void two_pcs_store_each_detail_once_data() { StoreBackends::add_rows(); }
  void two_pcs_store_each_detail_once();

 private:
  // The store of the current row's backend, empty.
  std::shared_ptr<StoreBackend> fresh_backend() {
    // QFETCH needs a "backend" column, so a test may call this only if its data function adds one.
    QFETCH(QString, backend);
    // Puts the server's own reason in the test output before the backend is requested, where a
    // later failure would say less.
    if (backend == OFFICE_BACKEND && !backends_.server().running())
      qWarning("%s", qPrintable(backends_.server().failure()));
    return backends_.fresh(backend, path_);
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QString path_;
  StoreBackends backends_;
};

// QtTest calls this before each row. Assigning the new folder deletes the previous one with its
// files, so rows share no stored data.
void TestInvoiceStore::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  // The "data" folder is deliberately not created: the store has to make it, with the right
  // permissions, and one test blocks it with a file.
  path_ = dir_->filePath("data/invoice-store.sqlite");
}

void TestInvoiceStore::default_path_is_in_the_users_data_folder() {
  const QString path = InvoiceStore::default_path();
  QVERIFY(QDir::isAbsolutePath(path));
  QVERIFY2(path.endsWith("/pharnel/invoice-store.sqlite"), qPrintable(path));
  // Without an argument the store takes the default path; with one it keeps the path given.
  // Nothing is saved here, so the user's own store gets no test data.
  QCOMPARE(InvoiceStore().path(), path);
  QCOMPARE(InvoiceStore(path_).path(), path_);
}

void TestInvoiceStore::details_are_found_by_company_source_and_identity_data() {
  QTest::addColumn<QString>("backend");
  QTest::addColumn<QString>("member");  // the one part of the key that differs
  QTest::addColumn<bool>("found");
  for (const QString& backend : StoreBackends::names()) {
    // Starts a row with its backend already filled in and returns it, so each line below streams
    // just the two remaining columns.
    const auto row = [&](const char* name) -> QTestData& {
      return QTest::newRow(qPrintable(backend + ": " + name)) << backend;
    };
    row("same key") << "" << true;
    row("other company") << "company" << false;
    row("other source") << "is_mtt" << false;
    row("other seller") << "nbmst" << false;
    row("other template") << "khmshdon" << false;
    row("other series") << "khhdon" << false;
    row("other number") << "shdon" << false;
  }
}

void TestInvoiceStore::details_are_found_by_company_source_and_identity() {
  QFETCH(QString, member);
  QFETCH(bool, found);
  InvoiceStore store(fresh_backend());
  const StoredDetail stored = detail(key("4281"), "đã lưu");
  QVERIFY(store.save(_COMPANY_A, {stored}));
  std::string company = _COMPANY_A;
  // Starts as an exact copy of the stored key. At most one part is then changed, so a miss can be
  // blamed on that part.
  InvoiceKey asked = stored.key;
  if (member == "company") company = _COMPANY_B;
  if (member == "is_mtt") asked.is_mtt = true;
  if (member == "nbmst") asked.nbmst += "-001";
  if (member == "khmshdon") asked.khmshdon = "2";
  if (member == "khhdon") asked.khhdon = "C26TAB";
  // "428" is the beginning of the stored "4281", so a lookup that matched prefixes would wrongly
  // find it.
  if (member == "shdon") asked.shdon = "428";
  const auto texts = store.load(company, {asked});
  QVERIFY(texts);
  QCOMPARE(texts->at(0), found ? std::optional(stored.json) : std::nullopt);
  // A miss must be reported as a count of 0, not as an empty optional, which would mean a failed
  // read.
  QCOMPARE(store.count(company, {asked}), std::optional(found ? 1 : 0));
}

void TestInvoiceStore::companies_never_see_each_others_details() {
  InvoiceStore store(fresh_backend());
  QVERIFY(store.save(_COMPANY_A, details(1, 5, "A")));
  // Company A holds 1 to 5 and company B 3 to 7, so seven keys find five details for each.
  QVERIFY(store.save(_COMPANY_B, details(3, 5, "B")));  // numbers 3 to 5 are held by both
  const auto of_a = store.load(_COMPANY_A, keys(1, 7));
  const auto of_b = store.load(_COMPANY_B, keys(1, 7));
  QCOMPARE(found(of_a), 5);
  QCOMPARE(found(of_b), 5);
  // Index 0 is number 1, which only A stored, and index 2 is number 3, which both stored. The
  // quotes in the search text match the whole note and not a stray letter elsewhere in the JSON.
  QVERIFY(!of_b->at(0) && of_b->at(2)->find("\"B\"") != std::string::npos);
  QVERIFY(of_a->at(2)->find("\"A\"") != std::string::npos);
  QCOMPARE(found(store.load("", keys(1, 7))), 0);

  // Clearing returns how many details were removed. The second call below returns 0, since
  // clearing an empty company is a success.
  QCOMPARE(store.clear(_COMPANY_A), std::optional(5));
  QCOMPARE(found(store.load(_COMPANY_A, keys(1, 7))), 0);
  QCOMPARE(found(store.load(_COMPANY_B, keys(1, 7))), 5);
  QCOMPARE(store.clear(_COMPANY_A), std::optional(0));
}

void TestInvoiceStore::a_later_fetch_replaces_the_stored_detail() {
  InvoiceStore store(fresh_backend());
  QVERIFY(store.save(_COMPANY_A, {detail(key("7"), "first")}));
  QVERIFY(store.save(_COMPANY_A, {detail(key("7"), "second")}));
  QCOMPARE(store.load(_COMPANY_A, {key("7")})->at(0), std::optional(detail(key("7"), "second").json));
  // Removing one detail shows that the second save replaced the first; a second row for the same
  // key would give 2.
  QCOMPARE(store.clear(_COMPANY_A), std::optional(1));
}

void TestInvoiceStore::many_keys_come_back_in_the_order_asked() {
  InvoiceStore store(fresh_backend());
  const std::vector<StoredDetail> stored = details(1, 450, "A");
  QVERIFY(store.save(_COMPANY_A, stored));
  // Newest first, some asked twice, some never stored, across several lookups.
  std::vector<InvoiceKey> asked = keys(1, 500);
  std::reverse(asked.begin(), asked.end());
  // Places a repeat in the middle and, on the next line, another at the end, so an answer built
  // from a set or sorted by number would no longer line up with the question.
  asked.insert(asked.begin() + 250, key("17"));
  asked.push_back(key("17"));
  const auto texts = store.load(_COMPANY_A, asked);
  QVERIFY(texts);
  QCOMPARE(texts->size(), asked.size());
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const int number = std::stoi(asked[i].shdon);
    // Number n sits at index n - 1 because the details start at 1. Numbers 451 to 500 were never
    // stored and must leave empty places, not shorten the result.
    QCOMPARE(texts->at(i), number <= 450 ? std::optional(stored[number - 1].json) : std::nullopt);
  }
  // Repeats count each time they are asked: 450 stored numbers plus two more for 17 make 452 out
  // of 502 keys.
  QCOMPARE(store.count(_COMPANY_A, asked), std::optional(452));
}

void TestInvoiceStore::file_and_folder_are_private() {
  InvoiceStore store(path_);
  QVERIFY(store.save(_COMPANY_A, details(1, 2, "A")));
  struct stat file {};
  struct stat folder {};
  QCOMPARE(::stat(QFile::encodeName(path_).constData(), &file), 0);
  QCOMPARE(::stat(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), &folder), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions alone.
  QCOMPARE(file.st_mode & 0777, 0600u);
  QCOMPARE(folder.st_mode & 0777, 0700u);
  // A file left readable by others is made private again.
  QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
  // A plain count is enough to tighten the permissions again; neither a write nor a new store
  // object is needed.
  QCOMPARE(store.count(_COMPANY_A, keys(1, 2)), std::optional(2));
  QCOMPARE(::stat(QFile::encodeName(path_).constData(), &file), 0);
  QCOMPARE(file.st_mode & 0777, 0600u);
}

void TestInvoiceStore::stored_details_read_into_records() {
  FakeInvoiceData data;
  InvoiceStore store(fresh_backend());
  Json regular = data.detail_record(InvoiceType::PURCHASE, false, 0);
  Json pos = data.detail_record(InvoiceType::PURCHASE, true, 0);
  pos["mst_check_failed"] = true;  // kept in records by older versions: read past
  Json broken = data.detail_record(InvoiceType::PURCHASE, false, 1);
  // The text stays valid JSON but no longer reads into a record, which is a different failure from
  // the cut-off JSON stored below.
  broken["hdhhdvu"][0]["tchat"] = 1.5;
  const InvoiceKey regular_key = InvoiceKey::of(Invoice::from_json(regular));
  InvoiceKey pos_key = InvoiceKey::of(Invoice::from_json(pos));
  pos_key.is_mtt = true;
  // Taken from the list record at the same index, because the detail itself was just made
  // unreadable and could not supply its key.
  const InvoiceKey broken_key =
      InvoiceKey::of(Invoice::from_json(data.list_record(InvoiceType::PURCHASE, false, 1)));
  QVERIFY(store.save(_COMPANY_A, {{regular_key, regular.dump()},
                                  {pos_key, pos.dump()},
                                  {broken_key, broken.dump()},
                                  {key("not-json"), "{\"shdon\": "}}));
  LogTail log;
  const auto records =
      store.load_records(_COMPANY_A, {regular_key, key("missing"), pos_key, broken_key, key("not-json")});
  QVERIFY(records);
  QCOMPARE(records->size(), 5u);
  QVERIFY(records->at(0) && records->at(2));
  // A detail never stored and one that no longer reads both leave an empty place, so the caller
  // fetches either again. The log line checked at the end counts 2, since it leaves out the
  // missing one.
  QVERIFY(!records->at(1) && !records->at(3) && !records->at(4));
  const Invoice expected = Invoice::from_json(regular);
  QCOMPARE(records->at(0)->shdon, expected.shdon);
  QCOMPARE(records->at(0)->hdhhdvu->size(), expected.hdhhdvu->size());
  QVERIFY(!records->at(0)->is_mtt);
  QVERIFY(records->at(2)->is_mtt);
  QVERIFY(!records->at(2)->extra.contains("mst_check_failed"));
  QVERIFY(!records->at(2)->to_json().contains("mst_check_failed"));
  QCOMPARE(log.lines_containing("2 stored details no longer read; they are fetched again.").size(), 1u);
}

void TestInvoiceStore::damaged_file_is_moved_aside_data() {
  QTest::addColumn<bool>("keep_header");
  QTest::newRow("not a database at all") << false;
  QTest::newRow("pages garbled behind a sound header") << true;
}

void TestInvoiceStore::damaged_file_is_moved_aside() {
  QFETCH(bool, keep_header);
  {
    // The block ends this store's life before its file is overwritten underneath it.
    InvoiceStore first(path_);
    // Fifty notes padded with 2000 characters give over 100,000 bytes, so the file has many pages
    // to garble beyond its first.
    QVERIFY(first.save(_COMPANY_A, details(1, 50, "A", 2000)));
  }
  QFile file(path_);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // A SQLite file begins with a 100-byte header. Keeping it lets the file still pass for a
  // database, so the damage shows only when pages are read.
  const qsizetype from = keep_header ? 100 : 0;
  // A fixed pattern and not random bytes, so a failure can be repeated: index 0 becomes 11 and
  // index 100 becomes 127. The length does not change.
  for (qsizetype i = from; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xff);
  file.seek(0);
  file.write(bytes);
  file.close();

  LogTail log;
  InvoiceStore store(path_);
  const auto texts = store.load(_COMPANY_A, keys(1, 50));
  // Zero and not -1: the damage is dealt with inside this one load, which then reads from the new,
  // empty store.
  QCOMPARE(found(texts), 0);  // a fresh store: everything is fetched again
  const QStringList aside = moved_aside(path_);
  QCOMPARE(aside.size(), 1);
  QFile kept(QFileInfo(path_).absoluteDir().filePath(aside.front()));
  QVERIFY(kept.open(QIODevice::ReadOnly));
  QCOMPARE(kept.readAll(), bytes);  // moved, never deleted
  QCOMPARE(log.lines_containing("was damaged; moved it to").size(), 1u);
  QVERIFY(store.save(_COMPANY_A, details(1, 3, "A")));
  QCOMPARE(found(store.load(_COMPANY_A, keys(1, 3))), 3);
}

void TestInvoiceStore::locked_file_is_passed_by_data() {
  QTest::addColumn<QString>("lock");
  QTest::addColumn<bool>("readable");
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for the first change.
  QTest::newRow("writing") << "BEGIN IMMEDIATE" << true;
  // The store's file keeps a write-ahead log, which readers never wait for; only a copy that
  // takes the file for itself alone keeps them out.
  QTest::newRow("holding it whole") << "PRAGMA locking_mode = EXCLUSIVE;BEGIN EXCLUSIVE" << false;
}

void TestInvoiceStore::locked_file_is_passed_by() {
  QFETCH(QString, lock);
  QFETCH(bool, readable);
  InvoiceStore store(path_);
  QVERIFY(store.save(_COMPANY_A, details(1, 4, "A")));
  LogTail log;
  {
    // Holds the lock until the end of the block. The calls inside must come back with a failure
    // and not wait for it to be released.
    OtherCopy other(path_, lock.toUtf8().constData());
    const auto texts = store.load(_COMPANY_A, keys(1, 4));
    QCOMPARE(found(texts), readable ? 4 : -1);
    QVERIFY(!store.save(_COMPANY_A, details(5, 2, "A")));
    QVERIFY(!store.clear(_COMPANY_A));
  }
  QVERIFY(!log.lines_containing("could not write").empty());
  QVERIFY(moved_aside(path_).isEmpty());  // locked is not damaged
  // Numbers 5 and 6 are asked for as well, to show that the refused save was not carried out
  // later, and the refused clear removed nothing.
  QCOMPARE(found(store.load(_COMPANY_A, keys(1, 6))), 4);
}

void TestInvoiceStore::unwritable_store_reports_failure() {
  InvoiceStore store(path_);
  QVERIFY(store.save(_COMPANY_A, details(1, 4, "A")));
  // SQLite needs its write-ahead log beside the file; something else in that place stops it
  // whoever runs the test (file modes do not stop the super-user).
  const QString journal = path_ + "-wal";
  // A folder now stands where the log file belongs. mkpath fails if a file has that name, so this
  // step also needs the earlier save to have left no log behind.
  QVERIFY(QDir().mkpath(journal));
  LogTail log;
  QVERIFY(!store.save(_COMPANY_A, details(5, 2, "A")));
  QVERIFY(!store.clear(_COMPANY_A));
  QVERIFY(!store.load(_COMPANY_A, keys(1, 6)));
  // The save and the clear both failed to write, yet one line is expected: repeated failures of a
  // kind are not logged again.
  QCOMPARE(log.lines_containing("Invoice store could not write").size(), 1u);
  QCOMPARE(log.lines_containing("Invoice store could not read").size(), 1u);
  QVERIFY(moved_aside(path_).isEmpty());  // nothing wrong with the file itself
  // With the obstacle gone, the same store object must work again, so an earlier failure may not
  // disable it for good.
  QVERIFY(QDir(journal).removeRecursively());
  QCOMPARE(found(store.load(_COMPANY_A, keys(1, 6))), 4);
}

void TestInvoiceStore::unopenable_store_reports_failure() {
  QFile blocker(dir_->filePath("data"));  // a file where the folder should be
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  LogTail log;
  // Constructing the store reports nothing; the trouble shows in each later call, as an empty
  // optional or false and not as an exception.
  InvoiceStore store(path_);
  QVERIFY(!store.load(_COMPANY_A, keys(1, 2)));
  QVERIFY(!store.load_records(_COMPANY_A, keys(1, 2)));
  QVERIFY(!store.save(_COMPANY_A, details(1, 2, "A")));
  QVERIFY(!store.count(_COMPANY_A, keys(1, 2)));
  QVERIFY(!log.lines_containing("cannot create the folder").empty());
}

void TestInvoiceStore::kill_mid_write_keeps_earlier_transactions_data() {
  QTest::addColumn<bool>("inside_the_store");
  // The store's own large write, killed from outside once its log grows.
  QTest::newRow("killed from outside during a write") << true;
  // A transaction that certainly never committed.
  QTest::newRow("killed before the commit") << false;
}

void TestInvoiceStore::kill_mid_write_keeps_earlier_transactions() {
  QFETCH(bool, inside_the_store);
  // The first batch must survive the kill. The second holds 2500 details of about 16,000 bytes,
  // some 40 MB in one save, to give the signal time to land inside it.
  const int first = 40, second = 2500;
  // The child sends one byte through this pipe once its first save has succeeded, so the parent
  // does not act before there is something to preserve.
  int ready[2];
  QCOMPARE(::pipe(ready), 0);
  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  // The child leaves by _exit or a signal and never returns into QtTest. A normal exit would run
  // cleanup on copies of the parent's objects, such as the one that deletes the temporary folder.
  if (child == 0) {
    ::close(ready[0]);
    InvoiceStore store(path_);
    if (!store.save(_COMPANY_A, details(1, first, "A"))) ::_exit(3);
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
    if (inside_the_store) {
      store.save(_COMPANY_A, details(first + 1, second, "B", 16000));
    } else {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "child");
      db.setDatabaseName(path_);
      QSqlQuery query(db.open() ? db : QSqlDatabase());
      query.exec("BEGIN IMMEDIATE");
      // Removes the forty earlier details inside the open transaction. If any of it outlived the
      // kill, the check for those forty would fail.
      query.exec("DELETE FROM invoice_details");
      query.exec("INSERT INTO invoice_details VALUES ('" + QString::fromStdString(_COMPANY_A) +
                 "', 0, 'x', '1', 'C26TAA', '99999', x'7b7d', '2026-01-01T00:00:00Z')");
      ::kill(::getpid(), SIGKILL);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own writing end, so a child that dies early makes this read return 0
  // instead of blocking for ever.
  QCOMPARE(::read(ready[0], &byte, 1), ssize_t{1});
  ::close(ready[0]);
  if (inside_the_store) {
    // Polled without pause: the write may take only a few milliseconds. The file keeps a
    // write-ahead log, which exists (empty) as soon as a connection reads; it grows once the
    // write is under way.
    const QByteArray journal = QFile::encodeName(path_ + "-wal");
    // Bounds the wait below to 20 seconds, so a write that never starts ends in a kill and a
    // failed check, not in a hang.
    QElapsedTimer waited;
    waited.start();
    struct stat log_state {};
    while ((::stat(journal.constData(), &log_state) != 0 || log_state.st_size == 0) &&
           waited.elapsed() < 20000) {
    }
    ::kill(child, SIGKILL);
  }
  int status = 0;
  QCOMPARE(::waitpid(child, &status, 0), child);
  // A child that ended by itself, with code 3 or 4 after a failed step or 0 after finishing, is
  // rejected here: the test means something only if the signal ended it.
  QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  InvoiceStore store(path_);
  QCOMPARE(found(store.load(_COMPANY_A, keys(1, first))), first);
  const int later = found(store.load(_COMPANY_A, keys(first + 1, second)));
  // All or nothing. 2500 is allowed because the commit may have gone through just before the
  // signal; a number in between would mean a torn transaction.
  QVERIFY2(later == 0 || later == second, qPrintable(QString("%1 of the killed write stored").arg(later)));
  if (!inside_the_store) QCOMPARE(later, 0);
  QVERIFY(moved_aside(path_).isEmpty());
  // Shows that the dead process left no lock behind that keeps the next writer out.
  QVERIFY(store.save(_COMPANY_A, details(first + 1, 1, "C")));
}

// A search being remembered writes in many short transactions back to back. A detail saved
// meanwhile gets the next turn, not whichever gap SQLite's ever rarer polling happens to hit.
void TestInvoiceStore::a_write_waits_its_turn_behind_a_long_run_of_writes() {
  InvoiceStore store(path_);
  QVERIFY(store.save(_COMPANY_A, details(0, 1, "first")));
  const int run = 400;
  std::atomic<int> written{0};
  std::thread remembering([&] {
    // Opened inside the thread because a Qt database connection may be used only by the thread
    // that created it.
    StoreConnection connection(path_);
    // The scratch table lies in the store's own file, so its transactions compete with the save
    // for the same write lock.
    connection.write(
        [](QSqlDatabase& db) { exec_statement(db, "CREATE TABLE scratch (n INTEGER)", "create"); });
    for (int i = 0; i < run; ++i) {
      connection.write([&](QSqlDatabase& db) {
        QSqlQuery insert(db);
        insert.prepare("INSERT INTO scratch (n) VALUES (:n)");
        for (int n = 0; n < 300; ++n) {
          insert.bindValue(":n", n);
          exec_statement(insert, "insert");
        }
      });
      // Raised after write returns, so it counts finished transactions. It is atomic because the
      // main thread reads it while the run goes on.
      ++written;
    }
  });
  while (written.load() < 5) std::this_thread::yield();
  // At least 5 by now, so the run is well under way. Comparing this with the count just after the
  // save shows how many transactions were let through first.
  const int asked_at = written.load();
  const bool saved = store.save(_COMPANY_A, details(1, 1, "meanwhile"));
  const int got_through_at = written.load();
  // Must come before the checks: a failing QVERIFY returns from the function, and destroying a
  // thread that was not joined terminates the program.
  remembering.join();
  QVERIFY(saved);
  // The run's transaction in progress when the save asked, and at most one that had already
  // asked for its turn, went first.
  QVERIFY2(got_through_at - asked_at <= 2, qPrintable(QString("%1 -> %2").arg(asked_at).arg(got_through_at)));
}

// Two PCs (two programs on one file, or two staff members on one office store) write
// overlapping batches at once: each detail is stored once and none is lost; one PC reads
// what the other stored; a clear by one stops the other's batch begun before it.
void TestInvoiceStore::two_pcs_store_each_detail_once() {
  QFETCH(QString, backend);
  InvoiceStore first(fresh_backend());
  InvoiceStore second(backends_.another(backend, path_, "chi"));
  std::atomic<int> failures{0};
  // Failures are counted and checked after the join, since a QVERIFY in here would return from the
  // lambda alone and let the test go on.
  const auto write = [&](InvoiceStore& store, int from) {
    for (int batch = 0; batch < 6; ++batch) {
      if (!store.save(_COMPANY_A, details(from + batch * 50, 50, "A"))) ++failures;
    }
  };
  std::thread a([&] { write(first, 1); });
  // The first writer covers 1 to 300 and the second 151 to 450, so both save 151 to 300: 600 saves
  // for 450 different details.
  std::thread b([&] { write(second, 151); });
  a.join();
  b.join();
  QCOMPARE(failures.load(), 0);
  QCOMPARE(second.count(_COMPANY_A, keys(1, 450)), std::optional(450));
  QCOMPARE(found(second.load(_COMPANY_A, keys(1, 150))), 150);  // the other PC's
  if (backend == OFFICE_BACKEND) {
    // Counts the rows in the table itself. A count by key shows that each detail is there, while
    // this also rules out second copies.
    QCOMPARE(backends_.superuser_sql("SELECT count(*) FROM invoice_details"), QString("450"));
  }

  // A batch of the first PC, begun before the second cleared the company, writes nothing.
  std::optional<long long> seen;
  // Besides the records, this load fills seen, the mark a batch hands back when it saves so that
  // the store can tell whether a clear came in between.
  QVERIFY(first.load_records(_COMPANY_A, keys(1, 2), &seen));
  QVERIFY(seen);
  QVERIFY(first.save(_COMPANY_A, details(500, 1, "A"), std::nullopt, seen));
  // The 450 details from both writers and number 500, just saved, make 451.
  QCOMPARE(second.clear(_COMPANY_A), std::optional(451));
  // The value of clears() is read at this moment, as in the later save that succeeds, so it is the
  // old seen that makes the store refuse this batch.
  QVERIFY(!first.save(_COMPANY_A, details(501, 3, "A"), first.clears(), seen));
  QCOMPARE(first.count(_COMPANY_A, keys(1, 600)), std::optional(0));
  // A batch begun after the clear writes again.
  QVERIFY(first.load_records(_COMPANY_A, keys(1, 2), &seen));
  QVERIFY(first.save(_COMPANY_A, details(501, 3, "A"), first.clears(), seen));
  QCOMPARE(second.count(_COMPANY_A, keys(501, 3)), std::optional(3));
}

QTEST_GUILESS_MAIN(TestInvoiceStore)
#include "tst_invoice_store.moc"
