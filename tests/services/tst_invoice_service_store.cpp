// The detail batch with a local store of fetched details attached.
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/infrastructure/logger.h"
#include "app/services/invoice_service.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;
using Json = nlohmann::ordered_json;
using Progress = std::vector<std::pair<int, int>>;

namespace {

// Stored details are kept per company. Tests change company by signing in with the other number on
// the same session, and _COMPANY_A is also the key when a test writes to the store directly.
const std::string _COMPANY_A = "0101234567";
const std::string _COMPANY_B = "0319876543";

// One count serves both directions: sizes(60, 20) gives 60 regular and 20 POS invoices for
// purchases and the same again for sales.
FakeInvoiceDataSettings sizes(int regular, int pos) {
  FakeInvoiceDataSettings settings;
  settings.purchase_regular = settings.sold_regular = regular;
  settings.purchase_pos = settings.sold_pos = pos;
  return settings;
}

// The fake portal with its invoices and a sign-in, a store in a folder of its own, and the
// service on both.
struct StoredPortal {
  // The order of these members matters. They are built from top to bottom: the store takes its
  // path from dir, the session takes its client from portal, and the service needs both session
  // and store. They are destroyed in reverse, so the folder is removed only after the service and
  // this store pointer are gone.
  FakePortal portal;
  FakeInvoiceData data;
  QTemporaryDir dir;
  // Shared with the service, so a test can plant a record behind the service's back with
  // store->save() and then see how the service reads it.
  std::shared_ptr<InvoiceStore> store;
  SessionManager session;
  InvoiceService service;

  // By default there are 40 regular and 10 POS invoices in each direction. A test that needs more
  // rows must pass larger sizes, because list_invoices() quietly returns fewer rows when the
  // records run out.
  explicit StoredPortal(FakeInvoiceDataSettings settings = sizes(40, 10))
      : data(settings),
        store(std::make_shared<InvoiceStore>(dir.filePath("store/invoice-store.sqlite"))),
        session(portal.make_client()),
        service(session, store) {
    data.install(portal.server());
  }

  void login(const std::string& company) { sign_in_to_fake_portal(portal, session, company); }

  // Runs a whole purchase batch to its end on the event loop. In the result, first holds the
  // details and second the number of rows that failed. Reports are appended to progress, so a test
  // that reuses the same vector clears it between batches.
  DetailBatch details(const InvoiceList& invoices, Progress* progress = nullptr) {
    return run_on_loop<DetailBatch>([&]() {
      ProgressCallback on_progress;
      // Without a progress vector the callback stays empty, so batches also run with no listener.
      if (progress) on_progress = [progress](int done, int total) { progress->emplace_back(done, total); };
      return service.get_details_for_all(invoices, InvoiceType::PURCHASE, on_progress);
    });
  }

  InvoicePtr one(const InvoicePtr& invoice) {
    return run_on_loop<InvoicePtr>(
        [&] { return service.get_invoice_detail(invoice, InvoiceType::PURCHASE); });
  }
  // Gives the text of the failure, so that tests can compare the exact message of the error.
  std::optional<std::string> one_fails(const InvoicePtr& invoice) {
    return failure_of<InvoicePtr>([&] { return service.get_invoice_detail(invoice, InvoiceType::PURCHASE); });
  }

  int count_stored(const InvoiceList& invoices) {
    return run_on_loop<int>([&] { return service.count_stored(invoices); });
  }
  int clear_store() {
    return run_on_loop<int>([&] { return service.clear_store(); });
  }

  // The detail requests the portal received since the last clear_requests().
  std::vector<std::string> detail_requests() const {
    // Numbers come in the order the portal received the requests. Both detail endpoints count, so
    // regular and POS rows are covered, while sign-in and other traffic is left out.
    std::vector<std::string> numbers;
    for (const auto& request : const_cast<FakePortal&>(portal).server().requests()) {
      if (request.path == INVOICE_DETAIL_ENDPOINT || request.path == INVOICE_SCO_DETAIL_ENDPOINT) {
        // The same "?" stands for a missing number in numbers_of(), so the two lists can be
        // compared directly.
        numbers.push_back(request.query_value("shdon").value_or("?"));
      }
    }
    return numbers;
  }
  // Drops only the record of past requests; the portal goes on answering, and tests fetch again
  // right after this call.
  void clear_requests() { portal.server().clear(); }

  // Takes the records from index from up to, but not including, from + count, and stops early at
  // the end of the data. With 60 records, (false, 40, 2) gives records 40 and 41.
  InvoiceList list_invoices(bool mtt, std::size_t from, std::size_t count) const {
    InvoiceList invoices;
    const auto records = data.list_records(InvoiceType::PURCHASE, mtt);
    for (std::size_t i = from; i < from + count && i < records.size(); ++i) {
      // Each call makes new objects. Two calls for the same range give equal invoices behind
      // different pointers, so a stored detail is found again by the invoice's contents and not by
      // its address.
      auto invoice = std::make_shared<Invoice>(Invoice::from_json(records[i]));
      invoice->is_mtt = mtt;
      invoices.push_back(std::move(invoice));
    }
    return invoices;
  }
  // Regular and POS rows mixed, as a marked selection of the table may be.
  InvoiceList mixed(std::size_t regular, std::size_t pos) const {
    InvoiceList invoices = list_invoices(false, 0, regular);
    const InvoiceList counter = list_invoices(true, 0, pos);
    for (std::size_t i = 0; i < counter.size(); ++i) {
      // POS row i goes to index 3 * i + 1, that is 1, 4, 7 and so on, which gives regular, POS,
      // regular, regular, POS. The min() keeps the position inside the list when there are few
      // regular rows; without it the iterator could pass the end.
      invoices.insert(invoices.begin() + static_cast<long>(std::min(invoices.size(), 3 * i + 1)), counter[i]);
    }
    return invoices;
  }
};

// Keeps the order of the list, so comparing two results also checks that each detail stands in the
// place of its row.
std::vector<std::string> numbers_of(const InvoiceList& invoices) {
  std::vector<std::string> numbers;
  for (const auto& invoice : invoices) numbers.push_back(invoice->shdon.value_or("?"));
  return numbers;
}

// The reports of a batch that counts up one by one, both ends included: counted(1, 4, 4) is (1,4),
// (2,4), (3,4), (4,4).
Progress counted(int from, int to, int total) {
  Progress progress;
  for (int done = from; done <= to; ++done) progress.emplace_back(done, total);
  return progress;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Each builds a new StoredPortal, so no
// stored detail passes from one test to the next. The usual course is to fill the store with a
// first batch, clear the request record, fetch again, and judge by the requests that reached the
// portal what came from the store.
class TestInvoiceServiceStore : public QObject {
  Q_OBJECT
 private slots:
  void repeat_fetch_asks_only_for_details_not_stored();
  void stored_detail_takes_what_the_search_returned();
  void companies_never_share_stored_details();
  void without_a_login_nothing_is_stored();
  void failed_fetches_are_not_stored();
  void stored_detail_that_no_longer_reads_is_fetched_again();
  void deeply_nested_stored_detail_is_fetched_again();
  void clear_during_a_batch_stops_its_storing();
  void store_busy_for_a_while_keeps_the_batch();
  void clear_removes_the_damaged_copies();
  void clear_failure_names_the_log();
  // Qt Test pairs a slot whose name ends in _data with the slot of the same name without it, and
  // runs that one once for each row of the table.
  void broken_store_never_fails_the_batch_data();
  void broken_store_never_fails_the_batch();
  void store_without_a_company_or_store_counts_nothing();
  void one_invoice_is_fetched_once_then_read_from_the_store();
  void one_invoice_fails_with_the_fetch_error_and_stores_nothing();
  void slots_pair_details_with_their_rows_and_cancel_stops_fetching();
  void batch_cut_by_an_expired_session_resumes_after_a_new_login();
};

void TestInvoiceServiceStore::repeat_fetch_asks_only_for_details_not_stored() {
  StoredPortal portal(sizes(60, 20));
  portal.login(_COMPANY_A);
  const InvoiceList first = portal.mixed(30, 8);  // more than one write batch
  Progress progress;
  const DetailBatch fetched = portal.details(first, &progress);
  QCOMPARE(fetched.first.size(), first.size());
  QCOMPARE(portal.detail_requests().size(), first.size());
  // Nothing was stored yet, so progress rises by one with each of the 38 details.
  QCOMPARE(progress, counted(1, 38, 38));
  QCOMPARE(portal.count_stored(first), 38);

  // The same rows again, with two more marked in between.
  InvoiceList again = first;
  const InvoiceList more = portal.list_invoices(false, 40, 2);
  // One new row goes into the middle and one to the end. A service that put the stored details
  // first and the fetched ones after them would fail the order check below.
  again.insert(again.begin() + 5, more[0]);
  again.push_back(more[1]);
  portal.clear_requests();
  LogTail log;
  progress.clear();
  const DetailBatch repeated = portal.details(again, &progress);
  QCOMPARE(repeated.second, 0);
  QCOMPARE(numbers_of(repeated.first), numbers_of(again));
  // Only the two new rows are asked for, in the order of the rows.
  QCOMPARE(portal.detail_requests(), numbers_of(more));
  // The stored details are reported together in one step, 38 of 40; after that each fetched one
  // adds a step.
  Progress expected{{38, 40}};
  expected.emplace_back(39, 40);
  expected.emplace_back(40, 40);
  QCOMPARE(progress, expected);
  QCOMPARE(log.lines_containing("Using 38 stored details; fetching 2.").size(), 1u);
  for (std::size_t i = 0; i < again.size(); ++i) {
    const Invoice& stored = *repeated.first[i];
    // Looks for the same pointer, which works because again was copied from first. The two added
    // rows are not found, so their index equals first.size() and they are compared with
    // themselves; for them only the checks on pointer, is_mtt and lines say anything.
    const auto index_in_first = std::find(first.begin(), first.end(), again[i]) - first.begin();
    const Invoice& original =
        index_in_first < static_cast<long>(first.size()) ? *fetched.first[index_in_first] : stored;
    QVERIFY(repeated.first[i] != again[i]);  // a record of its own, never the list record
    QCOMPARE(stored.is_mtt, again[i]->is_mtt);
    QVERIFY(stored.hdhhdvu && !stored.hdhhdvu->empty());
    QCOMPARE(stored.hdhhdvu->size(), original.hdhhdvu->size());
    QCOMPARE(stored.hdhhdvu->front().ten, original.hdhhdvu->front().ten);
    QCOMPARE(stored.nbten, original.nbten);
  }

  // All stored: not one request, one progress report.
  portal.clear_requests();
  progress.clear();
  QCOMPARE(portal.details(again, &progress).first.size(), again.size());
  QVERIFY(portal.detail_requests().empty());
  QCOMPARE(progress, (Progress{{40, 40}}));
}

void TestInvoiceServiceStore::stored_detail_takes_what_the_search_returned() {
  StoredPortal portal;
  portal.login(_COMPANY_A);
  const InvoiceList listed = portal.list_invoices(false, 0, 3);
  // The detail answer of the second row carries members that the list never has.
  Json answer = portal.data.detail_record(InvoiceType::PURCHASE, false, 1);
  // gchu is a member of Invoice, while the two made-up names end up in extra, so both ways of
  // keeping a value are tested. ghi_chu_chung and tthai get old values here, which the later
  // search has to replace.
  answer["gchu"] = "Ghi chú chỉ có trong chi tiết";
  answer["chi_tiet_rieng"] = "chỉ có trong chi tiết";
  answer["ghi_chu_chung"] = "cũ";
  answer["tthai"] = 1;
  // Must come before the first batch, because this answer is what gets stored.
  portal.data.override_detail(portal.data.list_record(InvoiceType::PURCHASE, false, 1),
                              FakeResponse::json(answer.dump()));
  QCOMPARE(portal.details(listed).first.size(), 3u);

  // Since then the invoice was replaced: the next search brings new status fields.
  auto fresh = std::make_shared<Invoice>(*listed[1]);
  // A status code may be a number or a text. One of each is used here, and the merged invoice must
  // keep the kind as well as the value.
  fresh->tthai = StatusCode{3LL};
  fresh->ttxly = StatusCode{std::string("8")};
  fresh->tgtttbso = 12345.0;
  fresh->extra["ghi_chu_chung"] = "mới";
  fresh->nbten = "CÔNG TY TNHH TÊN MỚI";
  // An empty member in the search result must not wipe out the stored value: gchu has to come back
  // from the detail.
  fresh->gchu.reset();  // a member this search did not carry
  portal.clear_requests();
  // fresh takes the place of listed[1]. The changed fields are not part of what identifies the
  // invoice, so its stored detail is still found and no request is made.
  const DetailBatch batch = portal.details({listed[0], fresh, listed[2]});
  QVERIFY(portal.detail_requests().empty());
  const Invoice& merged = *batch.first[1];
  QCOMPARE(merged.tthai, std::optional<StatusCode>(3LL));
  QCOMPARE(merged.tthai_label(), std::string("Hóa đơn điều chỉnh"));
  QCOMPARE(merged.ttxly, std::optional<StatusCode>(std::string("8")));
  QCOMPARE(merged.tgtttbso, std::optional(12345.0));
  QCOMPARE(merged.extra["ghi_chu_chung"], Json("mới"));
  // What only the detail has comes from the store.
  QCOMPARE(merged.gchu, std::optional<std::string>("Ghi chú chỉ có trong chi tiết"));
  QCOMPARE(merged.extra["chi_tiet_rieng"], Json("chỉ có trong chi tiết"));
  QCOMPARE(merged.hdhhdvu->size(), answer["hdhhdvu"].size());
  QCOMPARE(merged.nbten, std::optional<std::string>("CÔNG TY TNHH TÊN MỚI"));
  QVERIFY(!fresh->hdhhdvu);  // the list record is left as it was
}

void TestInvoiceServiceStore::companies_never_share_stored_details() {
  StoredPortal portal;
  const InvoiceList rows = portal.mixed(6, 2);
  portal.login(_COMPANY_A);
  portal.details(rows);
  QCOMPARE(portal.count_stored(rows), 8);

  portal.login(_COMPANY_B);
  QCOMPARE(portal.count_stored(rows), 0);
  // The result is the number of details removed for the company signed in. Company B has none, and
  // the eight of company A must survive this call, as the count after the next change of company
  // shows.
  QCOMPARE(portal.clear_store(), 0);
  portal.clear_requests();
  QCOMPARE(portal.details(rows).first.size(), 8u);
  QCOMPARE(portal.detail_requests().size(), 8u);  // the other company's records are not offered
  QCOMPARE(portal.count_stored(rows), 8);

  portal.login(_COMPANY_A);
  QCOMPARE(portal.count_stored(rows), 8);
  // The same check the other way round: clearing company A leaves the eight details of company B
  // in place.
  QCOMPARE(portal.clear_store(), 8);
  QCOMPARE(portal.count_stored(rows), 0);
  portal.login(_COMPANY_B);
  QCOMPARE(portal.count_stored(rows), 8);
}

void TestInvoiceServiceStore::without_a_login_nothing_is_stored() {
  StoredPortal portal;
  const InvoiceList rows = portal.list_invoices(false, 0, 4);
  Progress progress;
  QCOMPARE(portal.details(rows, &progress).first.size(), 4u);
  QCOMPARE(progress, counted(1, 4, 4));
  QVERIFY(!QFile::exists(portal.store->path()));  // never even opened
  // Signing in afterwards must not bring the earlier details into this company's store.
  portal.login(_COMPANY_A);
  QCOMPARE(portal.count_stored(rows), 0);
}

void TestInvoiceServiceStore::failed_fetches_are_not_stored() {
  StoredPortal portal;
  portal.login(_COMPANY_A);
  const InvoiceList rows = portal.list_invoices(false, 0, 5);
  // Only the row at index 3 is refused, so four of the five details can be stored.
  portal.data.override_detail(portal.data.list_record(InvoiceType::PURCHASE, false, 3),
                              FakeResponse::json(R"({"message": "Forbidden"})", 403));
  const DetailBatch batch = portal.details(rows);
  QCOMPARE(batch.second, 1);
  QCOMPARE(portal.count_stored(rows), 4);
  portal.clear_requests();
  QCOMPARE(portal.details(rows).second, 1);
  // The failure itself is not remembered either: the next batch asks for that row again, and for
  // no other.
  QCOMPARE(portal.detail_requests(), (std::vector<std::string>{*rows[3]->shdon}));
}

void TestInvoiceServiceStore::stored_detail_that_no_longer_reads_is_fetched_again() {
  StoredPortal portal;
  portal.login(_COMPANY_A);
  const InvoiceList rows = portal.list_invoices(true, 0, 4);
  portal.details(rows);
  Json broken = portal.data.detail_record(InvoiceType::PURCHASE, true, 2);
  // tchat is read as a whole number, so 1.5 makes the stored text valid JSON that still cannot be
  // read as an invoice.
  broken["hdhhdvu"][0]["tchat"] = 1.5;
  // Saving under the key of an invoice already stored replaces its detail, so the next batch meets
  // the broken text in place of the good one.
  QVERIFY(portal.store->save(_COMPANY_A, {{InvoiceKey::of(*rows[2]), broken.dump()}}));
  portal.clear_requests();
  LogTail log;
  const DetailBatch batch = portal.details(rows);
  QCOMPARE(batch.first.size(), 4u);
  QCOMPARE(portal.detail_requests(), (std::vector<std::string>{*rows[2]->shdon}));
  // The value 1 can only come from the fresh answer, since the stored copy said 1.5.
  QCOMPARE(batch.first[2]->hdhhdvu->front().tchat, std::optional<long long>(1));
  QCOMPARE(log.lines_containing("1 stored details no longer read; they are fetched again.").size(), 1u);
  // The fresh answer replaced the broken one.
  portal.clear_requests();
  portal.details(rows);
  QVERIFY(portal.detail_requests().empty());
}

// A copied, restored or damaged file may hold anything; the reading is bounded as for an answer.
void TestInvoiceServiceStore::deeply_nested_stored_detail_is_fetched_again() {
  StoredPortal portal;
  portal.login(_COMPANY_A);
  const InvoiceList rows = portal.list_invoices(false, 0, 3);
  portal.details(rows);
  // Deep enough to overflow the stack through recursive copies of the value, were it built.
  const std::size_t depth = 200000;
  // Put together as plain text, so that the test itself never builds the nested value. The
  // brackets are balanced and the JSON is well formed; depth is the only thing wrong with it.
  const std::string nested =
      R"({"shdon": "1", "ghichu": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
  QVERIFY(portal.store->save(_COMPANY_A, {{InvoiceKey::of(*rows[1]), nested}}));
  portal.clear_requests();
  LogTail log;
  const DetailBatch batch = portal.details(rows);
  QCOMPARE(batch.second, 0);
  QCOMPARE(numbers_of(batch.first), numbers_of(rows));
  QVERIFY(batch.first[1]->hdhhdvu && !batch.first[1]->hdhhdvu->empty());
  // One unreadable record costs one request; the two other rows still come from the store.
  QCOMPARE(portal.detail_requests(), (std::vector<std::string>{*rows[1]->shdon}));
  QCOMPARE(log.lines_containing("1 stored details no longer read; they are fetched again.").size(), 1u);
}

// A clear while a batch runs: what the batch fetches after it is not stored again.
void TestInvoiceServiceStore::clear_during_a_batch_stops_its_storing() {
  StoredPortal portal(sizes(80, 0));
  portal.login(_COMPANY_A);
  const InvoiceList rows = portal.list_invoices(false, 0, 3 * INVOICE_STORE_WRITE_BATCH);
  // Stays at -1 unless the clear finishes, which tells a clear that never ran from one that
  // removed nothing.
  int cleared = -1;
  const DetailBatch batch = run_on_loop<DetailBatch>([&]() -> QCoro::Task<DetailBatch> {
    // The clear comes once the first stored write is behind the batch, with many fetches left.
    bool clearing = false;
    // The coroutine reaches its captures through the lambda object, so the lambda has a name and
    // lives in the outer coroutine until the task has been awaited.
    auto clear_once = [&]() -> QCoro::Task<void> { cleared = co_await portal.service.clear_store(); };
    std::optional<QCoro::Task<void>> clear_task;
    ProgressCallback on_progress = [&](int done, int) {
      // Five details past a full write batch, so the clear meets both details already written and
      // details fetched since. None of either may be left at the end. The flag makes sure the
      // clear starts only once.
      if (!clearing && done == INVOICE_STORE_WRITE_BATCH + 5) {
        clearing = true;
        // A QCoro task starts running at once, so the clear begins inside the progress callback,
        // in the middle of the batch.
        clear_task.emplace(clear_once());
      }
    };
    auto fetching = portal.service.get_details_for_all(rows, InvoiceType::PURCHASE, on_progress);
    DetailBatch result = co_await fetching;
    // The batch may end before the clear does. Waiting here ensures that cleared is set and the
    // store is at rest before the counts are checked.
    if (clear_task) co_await std::move(*clear_task);
    co_return result;
  });
  // Giving up the storing must not cost any data: the caller still gets every detail.
  QCOMPARE(batch.second, 0);
  QCOMPARE(batch.first.size(), rows.size());
  QVERIFY(cleared >= 0);  // the clear ran, and succeeded
  QCOMPARE(portal.count_stored(rows), 0);
  // A batch begun after the clear stores again, and so does one invoice opened after it.
  portal.details(InvoiceList(rows.begin(), rows.begin() + 4));
  QCOMPARE(portal.count_stored(rows), 4);
  // Row 10 is not among the four just stored, so the count goes from 4 to 5.
  portal.one(rows[10]);
  QCOMPARE(portal.count_stored(rows), 5);
}

void TestInvoiceServiceStore::store_busy_for_a_while_keeps_the_batch() {
  StoredPortal portal(sizes(80, 0));
  portal.login(_COMPANY_A);
  const InvoiceList rows = portal.list_invoices(false, 0, 3 * INVOICE_STORE_WRITE_BATCH);
  // A first small batch creates the file and its table, so the second connection below opens a
  // finished store.
  portal.details(InvoiceList(rows.begin(), rows.begin() + 1));
  {
    // Another program writing to the file for over a second (remembering a search, say).
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "busy-copy");
    other.setDatabaseName(portal.store->path());
    QVERIFY(other.open());
    // IMMEDIATE takes the write lock at once instead of at the first write, so the store finds the
    // file busy from the start.
    QVERIFY(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
    // The timer fires in the event loop of this thread, the same one that details() runs. A store
    // that blocked this thread while waiting would also hold back the rollback it is waiting for.
    QTimer::singleShot(1500, [&] { QSqlQuery(other).exec("ROLLBACK"); });
    LogTail log;
    const DetailBatch batch = portal.details(rows);
    QCOMPARE(batch.first.size(), rows.size());
    // The batch waited for the store rather than going on without it.
    QCOMPARE(portal.count_stored(rows), static_cast<int>(rows.size()));
    QVERIFY2(log.lines_containing("Invoice store could not").empty(),
             qPrintable(QString::fromStdString(log.text())));
    // Ends the transaction in case the timer has not fired yet. If it has, the statement merely
    // fails and its result is ignored.
    QSqlQuery(other).exec("ROLLBACK");
    other.close();
  }
  // Stands outside the block because Qt wants no QSqlDatabase object left on a connection when it
  // is removed.
  QSqlDatabase::removeDatabase("busy-copy");
}

void TestInvoiceServiceStore::clear_removes_the_damaged_copies() {
  StoredPortal portal;
  portal.login(_COMPANY_A);
  const InvoiceList rows = portal.list_invoices(false, 0, 3);
  portal.details(rows);
  const QString path = portal.store->path();
  const QFileInfo info(path);
  QDir folder = info.absoluteDir();
  // Copies set aside earlier, with the journal one of them left; and files that are not copies.
  for (const QString& name :
       {info.fileName() + ".damaged-20260301T101010Z", info.fileName() + ".damaged-20260301T101010Z-2",
        info.fileName() + ".damaged-20260301T101010Z-2-journal", QString("notes.txt"),
        QString("other.sqlite.damaged-20260301T101010Z")}) {
    QFile file(folder.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0101234567 C26TAA");
  }
  // Counts the three stored details, not the damaged files deleted along with them.
  QCOMPARE(portal.clear_store(), 3);
  QCOMPARE(folder.entryList({info.fileName() + ".damaged-*"}, QDir::Files), QStringList{});
  QVERIFY(QFile::exists(folder.filePath("notes.txt")));
  // The name of another database does not begin with this store's file name, so it is left alone
  // even though it has the same kind of ending.
  QVERIFY(QFile::exists(folder.filePath("other.sqlite.damaged-20260301T101010Z")));
  QVERIFY(QFile::exists(path));
}

void TestInvoiceServiceStore::clear_failure_names_the_log() {
  StoredPortal portal;
  portal.login(_COMPANY_A);
  const QString path = portal.store->path();
  // Works only while the store has not been used: an earlier batch would already have made the
  // folder. Opening for writing creates the blocking file.
  QFile blocker(QFileInfo(path).absolutePath());  // a file where the folder should be
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  // The message shows the absolute path with the separators of the platform, so the expected text
  // is built the same way.
  const QString log_path =
      QDir::toNativeSeparators(QFileInfo(QString::fromStdString(log_file())).absoluteFilePath());
  try {
    portal.clear_store();
    QFAIL("the clear must fail");
  } catch (const TaskFailed& failure) {
    // The text says that the invoices stored on this computer could not be deleted and points to
    // the log. what() holds UTF-8, hence the conversion before comparing.
    QCOMPARE(QString::fromUtf8(failure.what()),
             "Không xóa được các hóa đơn đã lưu trên máy. Xem nhật ký (\"" + log_path + "\").");
  }
}

// trouble selects the damage done in the test, and warning is a part of the log line expected for
// it. The locked and the unwritable file share a warning because both show up at the first read.
void TestInvoiceServiceStore::broken_store_never_fails_the_batch_data() {
  QTest::addColumn<QString>("trouble");
  QTest::addColumn<QString>("warning");
  QTest::newRow("damaged file") << "damaged"
                                << "was damaged; moved it to";
  QTest::newRow("locked by another copy") << "locked"
                                          << "Invoice store could not read";
  QTest::newRow("no room for its journal") << "unwritable"
                                           << "Invoice store could not read";
  QTest::newRow("folder cannot be made") << "unopenable"
                                         << "cannot create the folder";
}

void TestInvoiceServiceStore::broken_store_never_fails_the_batch() {
  QFETCH(QString, trouble);
  QFETCH(QString, warning);
  StoredPortal portal;
  portal.login(_COMPANY_A);
  // These three are the first of the eight rows below. With a working store only five requests
  // would follow, so eight requests show that nothing was read from it.
  const InvoiceList stored = portal.list_invoices(false, 0, 3);
  const InvoiceList rows = portal.list_invoices(false, 0, 8);
  const QString path = portal.store->path();
  // The folder must not exist for this case, so the batch that would create it is skipped.
  if (trouble == "unopenable") {
    QFile blocker(QFileInfo(path).absolutePath());  // a file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
  } else {
    portal.details(stored);
  }
  if (trouble == "damaged") {
    QFile file(path);
    // The whole file is overwritten, its SQLite header included, so it can no longer be opened as
    // a database.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(8192, '\x5a'));
  }
  // The file keeps a write-ahead log beside it; something else in its place stops SQLite.
  if (trouble == "unwritable") QVERIFY(QDir().mkpath(path + "-wal"));
  // Declared outside the block below so that the connection, and the lock with it, lasts until the
  // batch is over.
  QSqlDatabase other;
  if (trouble == "locked") {
    other = QSqlDatabase::addDatabase("QSQLITE", "other-copy");
    other.setDatabaseName(path);
    QVERIFY(other.open());
    // Readers never wait for a writer of the write-ahead log: only a copy that takes the
    // file for itself alone keeps them out.
    QVERIFY(QSqlQuery(other).exec("PRAGMA locking_mode = EXCLUSIVE"));
    // Setting the locking mode takes no lock by itself. The statements that follow reach the file
    // and take it, and the SELECT also proves that this is the store with its table.
    QVERIFY(QSqlQuery(other).exec("BEGIN EXCLUSIVE"));
    QVERIFY(QSqlQuery(other).exec("SELECT count(*) FROM invoice_details"));
  }
  portal.clear_requests();
  LogTail log;
  Progress progress;
  const DetailBatch batch = portal.details(rows, &progress);
  QCOMPARE(batch.second, 0);
  QCOMPARE(numbers_of(batch.first), numbers_of(rows));
  for (const auto& record : batch.first) QVERIFY(record->hdhhdvu && !record->hdhhdvu->empty());
  QCOMPARE(portal.detail_requests().size(), 8u);
  // Only the last report is checked: whatever the trouble with the store, progress must reach the
  // full count.
  QCOMPARE(progress.back(), (std::pair<int, int>{8, 8}));
  QVERIFY2(!log.lines_containing(warning.toStdString()).empty(),
           qPrintable(QString::fromStdString(log.text())));
  if (trouble == "locked") {
    QSqlQuery(other).exec("ROLLBACK");
    other.close();
    // Closing is not enough: this object still refers to the connection, so it is emptied before
    // the connection is removed.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other-copy");
  }
  if (trouble == "damaged") {
    // A fresh store took its place and kept this batch.
    portal.clear_requests();
    portal.details(rows);
    QVERIFY(portal.detail_requests().empty());
  }
}

void TestInvoiceServiceStore::store_without_a_company_or_store_counts_nothing() {
  StoredPortal portal;
  const InvoiceList rows = portal.list_invoices(false, 0, 2);
  QCOMPARE(portal.count_stored(rows), 0);
  QCOMPARE(portal.clear_store(), 0);
  // A service without a store, on the same session. The sign-in comes before its calls, so a
  // result of 0 is due to the missing store and not to a missing company.
  InvoiceService plain(portal.session);
  portal.login(_COMPANY_A);
  QCOMPARE(run_on_loop<int>([&] { return plain.count_stored(rows); }), 0);
  QCOMPARE(run_on_loop<int>([&] { return plain.clear_store(); }), 0);
}

void TestInvoiceServiceStore::one_invoice_is_fetched_once_then_read_from_the_store() {
  StoredPortal portal;
  portal.login(_COMPANY_A);
  const InvoiceList rows = portal.list_invoices(false, 4, 1);
  portal.clear_requests();
  const InvoicePtr fetched = portal.one(rows[0]);
  QCOMPARE(portal.detail_requests(), std::vector<std::string>{*rows[0]->shdon});
  QVERIFY(fetched && fetched.get() != rows[0].get() && fetched->hdhhdvu && !fetched->hdhhdvu->empty());
  QCOMPARE(portal.count_stored(rows), 1);

  // Later: from the store, without a request, with the fresh search's fields.
  auto fresh = std::make_shared<Invoice>(*rows[0]);
  fresh->nbten = "CÔNG TY TNHH TÊN MỚI";
  portal.clear_requests();
  const InvoicePtr stored = portal.one(fresh);
  // Looks at every request, not only those for details: opening a stored invoice must cause no
  // traffic at all.
  QVERIFY(portal.portal.server().requests().empty());
  QCOMPARE(stored->nbten, fresh->nbten);
  QCOMPARE(stored->hdhhdvu->size(), fetched->hdhhdvu->size());
}

void TestInvoiceServiceStore::one_invoice_fails_with_the_fetch_error_and_stores_nothing() {
  StoredPortal portal;
  portal.login(_COMPANY_A);
  // These are list records 5 and 6. The first gets the overridden answers, while the second keeps
  // its normal one for the expired login at the end.
  const InvoiceList rows = portal.list_invoices(false, 5, 2);
  portal.data.override_detail(portal.data.list_record(InvoiceType::PURCHASE, false, 5),
                              FakeResponse::json("{}", 403));
  // The text says the request was refused. An answer of {} would be readable JSON, so it is the
  // status that must decide.
  QCOMPARE(portal.one_fails(rows[0]), std::optional<std::string>("Yêu cầu bị từ chối (403)."));
  QCOMPARE(portal.count_stored(rows), 0);
  // An error answer with a JSON body is no detail without lines.
  portal.data.override_detail(portal.data.list_record(InvoiceType::PURCHASE, false, 5),
                              FakeResponse::json(R"({"shdon": 1})", 404));
  QCOMPARE(portal.one_fails(rows[0]), std::optional<std::string>("Yêu cầu tới TCT thất bại (HTTP 404)."));
  QCOMPARE(portal.count_stored(rows), 0);
  // An expired login says so.
  portal.data.expire_token_after(0);
  // Uses the second row because the first still has its overridden 404. The text says the login
  // has expired and asks the user to sign in again.
  QCOMPARE(portal.one_fails(rows[1]),
           std::optional<std::string>("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại."));
  QCOMPARE(portal.count_stored(rows), 0);
}

void TestInvoiceServiceStore::slots_pair_details_with_their_rows_and_cancel_stops_fetching() {
  StoredPortal portal;
  portal.login(_COMPANY_A);
  const InvoiceList rows = portal.list_invoices(false, 0, 6);
  portal.data.override_detail(portal.data.list_record(InvoiceType::PURCHASE, false, 2),
                              FakeResponse::json("{}", 403));
  // Here the result has one slot for each row, and a row that failed keeps its place with an empty
  // pointer. Callers can therefore match details to rows by index.
  const DetailBatch paired =
      run_on_loop<DetailBatch>([&] { return portal.service.get_detail_slots(rows, InvoiceType::PURCHASE); });
  QCOMPARE(paired.first.size(), rows.size());
  QCOMPARE(paired.second, 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QCOMPARE(bool(paired.first[i]), i != 2);
    if (paired.first[i]) QCOMPARE(paired.first[i]->shdon, rows[i]->shdon);
  }
  // Cancelled before it starts: the stored ones come, nothing is asked for.
  const CancelToken cancelled = CancelToken::make();
  cancelled.cancel();
  // Rows 0 to 8. Of these 0, 1, 3, 4 and 5 are stored by the batch above, which leaves 2, 6, 7 and
  // 8 missing: five filled slots and four counted as failed.
  const InvoiceList more = portal.list_invoices(false, 0, 9);
  portal.clear_requests();
  const DetailBatch stopped = run_on_loop<DetailBatch>(
      [&] { return portal.service.get_detail_slots(more, InvoiceType::PURCHASE, {}, cancelled); });
  QVERIFY(portal.detail_requests().empty());
  QCOMPARE(stopped.second, 4);  // the one that failed and the three never stored
  QCOMPARE(std::count_if(stopped.first.begin(), stopped.first.end(), [](auto& d) { return bool(d); }), 5);
}

void TestInvoiceServiceStore::batch_cut_by_an_expired_session_resumes_after_a_new_login() {
  StoredPortal portal(sizes(60, 20));
  // Set before the first sign-in, so that the second one gets a token of its own with a new
  // allowance instead of the one already used up.
  portal.portal.issue_new_token_per_login();
  portal.login(_COMPANY_A);
  portal.data.expire_each_token_after(10);
  const InvoiceList rows = portal.mixed(24, 6);
  portal.clear_requests();
  // Stays empty if the batch succeeds or fails with some other error, so the single check after
  // the try covers both.
  std::optional<MissingDetails> missing;
  try {
    run_on_loop<DetailBatch>([&] { return portal.service.get_details_for_all(rows, InvoiceType::PURCHASE); });
  } catch (const TaskFailed& failed) {
    if (const auto error = error_of<DetailsMissingError>(failed.failure)) missing = error->details;
  }
  QVERIFY(missing);
  // 30 rows less the 10 answered before the token expired.
  QCOMPARE(missing->missing, 20);
  QCOMPARE(missing->total, 30);
  QVERIFY(missing->kept);  // the next run asks only for the missing ones
  QCOMPARE(missing->stored, 10);
  QVERIFY(portal.detail_requests().size() <= 15u);  // ten answered, at most five under way at the 401
  // The details fetched before the cut are written although the batch as a whole failed; the
  // second run depends on that.
  QCOMPARE(portal.count_stored(rows), 10);

  // A new login: only the twenty missing are asked for, and the batch is whole.
  portal.login(_COMPANY_A);
  // With the limit still at 10, the remaining 20 rows would be cut off once more.
  portal.data.expire_each_token_after(1000);
  portal.clear_requests();
  const DetailBatch batch = portal.details(rows);
  QCOMPARE(batch.second, 0);
  QCOMPARE(numbers_of(batch.first), numbers_of(rows));
  QCOMPARE(portal.detail_requests().size(), 20u);
}

// Supplies main() with a QCoreApplication, which gives the tests an event loop without needing a
// display. The .moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestInvoiceServiceStore)
#include "tst_invoice_service_store.moc"
