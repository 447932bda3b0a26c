// The office store's server unreachable at start or gone in the middle of a batch: the store
// gives nothing at once, is not tried again until the next job, says what went wrong once, and
// works again once the server is back, with nothing lost.
#include <QTest>

#include "app/storage/invoice_store.h"
#include "app/storage/office_store.h"
#include "support/store_backends.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const std::string _COMPANY_A = "0101234567";

std::vector<StoredDetail> details(int first, int count) {
  std::vector<StoredDetail> result;
  for (int i = first; i < first + count; ++i)
    result.push_back({{false, "0312345678", "1", "C26TAA", std::to_string(i)}, R"({"shdon":1})"});
  return result;
}

std::vector<InvoiceKey> keys(int first, int count) {
  std::vector<InvoiceKey> result;
  for (const auto& detail : details(first, count)) result.push_back(detail.key);
  return result;
}

int found(const std::optional<std::vector<std::optional<std::string>>>& texts) {
  if (!texts) return -1;
  return static_cast<int>(
      std::count_if(texts->begin(), texts->end(), [](const auto& t) { return t.has_value(); }));
}

const char* const _TRIED = "going on without it until the next job";

}  // namespace

class TestOfficeStoreFaults : public QObject {
  Q_OBJECT
 private slots:
  void unreachable_at_start_data();
  void unreachable_at_start();
  void a_server_gone_mid_batch_is_passed_by_until_the_next_job();

 private:
  StoreBackends backends_;
};

void TestOfficeStoreFaults::unreachable_at_start_data() {
  QTest::addColumn<QString>("setting");
  QTest::addColumn<QString>("problem");
  QTest::newRow("no server there") << "port=1 dbname=pharnel user=anna"
                                   << "Không kết nối được kho dữ liệu dùng chung";
  QTest::newRow("a database not set up") << "dbname=postgres user=anna"
                                         << "Cơ sở dữ liệu này chưa được quản trị viên thiết lập";
  QTest::newRow("a role that may not connect") << "dbname=pharnel user=nobody"
                                               << "Không kết nối được kho dữ liệu dùng chung";
}

void TestOfficeStoreFaults::unreachable_at_start() {
  QFETCH(QString, setting);
  QFETCH(QString, problem);
  QVERIFY2(backends_.server().running(), qPrintable(backends_.server().failure()));
  const QString host = "host=" + backends_.server().socket_folder() + " ";
  const QString port = setting.startsWith("port=") ? "" : QString("port=%1 ").arg(backends_.server().port());
  auto office = std::make_shared<OfficeStoreBackend>((host + port + setting).toStdString());
  InvoiceStore store(office);
  LogTail log;
  QCOMPARE(found(store.load(_COMPANY_A, keys(1, 3))), -1);
  QVERIFY(!store.save(_COMPANY_A, details(1, 3)));
  QVERIFY(!store.count(_COMPANY_A, keys(1, 3)));
  QCOMPARE(log.lines_containing(_TRIED).size(), 1u);  // tried once in this job
  const auto said = office->problem();
  QVERIFY(said);
  QVERIFY2(QString::fromStdString(*said).startsWith(problem), said->c_str());
  // A database that is not the store is refused as such; a server not reached is not.
  QCOMPARE(office->refusal().has_value(), problem.startsWith("Cơ sở dữ liệu"));
}

void TestOfficeStoreFaults::a_server_gone_mid_batch_is_passed_by_until_the_next_job() {
  auto backend = backends_.fresh(OFFICE_BACKEND, {});
  QVERIFY2(backends_.server().running(), qPrintable(backends_.server().failure()));
  auto* office = dynamic_cast<OfficeStoreBackend*>(backend.get());
  QVERIFY(office);
  InvoiceStore store(backend);
  QVERIFY(store.save(_COMPANY_A, details(1, 20)));
  QVERIFY(!office->problem());

  QVERIFY(backends_.server().stop());
  LogTail log;
  QVERIFY(!store.save(_COMPANY_A, details(21, 20)));
  QCOMPARE(found(store.load(_COMPANY_A, keys(1, 40))), -1);
  QVERIFY(!store.save(_COMPANY_A, details(41, 20)));
  QCOMPARE(log.lines_containing(_TRIED).size(), 1u);
  unsigned long long said = 0;
  QVERIFY(office->problem(&said));
  // The next job tries again; the same problem is not news.
  backend->new_job();
  QVERIFY(!store.save(_COMPANY_A, details(21, 20)));
  QCOMPARE(log.lines_containing(_TRIED).size(), 2u);
  unsigned long long said_again = 0;
  QVERIFY(office->problem(&said_again));
  QCOMPARE(said_again, said);

  // Back: the next job uses the store again, and what it held is all there.
  QVERIFY(backends_.server().start());
  backend->new_job();
  QVERIFY(store.save(_COMPANY_A, details(21, 20)));
  QCOMPARE(found(store.load(_COMPANY_A, keys(1, 40))), 40);
  QVERIFY(!office->problem());
}

QTEST_GUILESS_MAIN(TestOfficeStoreFaults)
#include "tst_office_store_faults.moc"
