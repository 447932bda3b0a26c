// The office store on PostgreSQL next to the local SQLite file and to PostgreSQL itself: reading
// details back, recording and comparing a large search, and the window's longest stall while
// the store is slow to answer. Needs the server programs (Debian's postgresql) and
// PHARNEL_OFFICE_SETUP naming scripts/office-store-setup.sh.
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
#include <cstdio>

#include "app/storage/invoice_store.h"
#include "app/storage/office_store.h"
#include "app/storage/result_memory.h"
#include "bench_support.h"
#include "support/store_backends.h"

using namespace pharnel;
using namespace pharnel::bench;

namespace {

const std::string _COMPANY = "0101234567";

std::vector<StoredDetail> details(int count) {
  std::vector<StoredDetail> result;
  const std::string body = R"({"hdhhdvu":[)" + std::string(6000, ' ') + "]}";
  for (int i = 0; i < count; ++i)
    result.push_back({{false, "0312345678", "1", "C26TAA", std::to_string(i)}, body});
  return result;
}

std::vector<InvoiceKey> keys_of(const std::vector<StoredDetail>& stored) {
  std::vector<InvoiceKey> keys;
  for (const auto& detail : stored) keys.push_back(detail.key);
  return keys;
}

void figure(const char* name, double value, double target) {
  std::printf("%s: %.2f (target <= %.2f)\n", name, value, target);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::StoreBackends backends;
  QTemporaryDir dir;
  const auto office = backends.fresh(testing::OFFICE_BACKEND, {});
  if (!backends.server().running()) {
    std::fprintf(stderr, "No server: %s\n", qPrintable(backends.server().failure()));
    return 1;
  }
  const auto local = std::make_shared<LocalStoreBackend>(dir.filePath("store.sqlite"));

  // Detail read-back: 1,000 details of a few kilobytes each.
  const auto stored = details(1000);
  const auto keys = keys_of(stored);
  InvoiceStore office_details(office), local_details(local);
  if (!office_details.save(_COMPANY, stored) || !local_details.save(_COMPANY, stored)) return 1;
  const double from_office = best_of(5, [&] { office_details.load(_COMPANY, keys); });
  const double from_file = best_of(5, [&] { local_details.load(_COMPANY, keys); });
  std::printf("read-back of 1,000 details: office store %.3f s, local file %.3f s\n", from_office, from_file);
  figure("office store detail read-back / local file", from_office / from_file, 3.0);

  // Recording and comparing 100,000 search results, next to a bare insert of the same rows.
  const int count = 100000;
  std::vector<RememberedEntry> entries;
  for (int i = 0; i < count; ++i)
    entries.push_back({{false, "0312345678", "1", "C26TAA", std::to_string(i)},
                       20513 + i % 28,
                       static_cast<std::uint64_t>(i + 1)});
  const auto json_of = [](std::size_t i) { return R"({"shdon":)" + std::to_string(i) + "}"; };
  ResultMemory memory(office);
  const double recording = best_of(
      1, [&] { memory.record(_COMPANY, InvoiceType::PURCHASE, "", 20513, 20540, 1000, entries, json_of); });
  double bare = 0;
  {
    QSqlDatabase db = backends.server().connect("bare", "postgres", "pharnel");
    QSqlQuery query(db);
    query.exec(
        "CREATE TEMP TABLE bare (identity text PRIMARY KEY, day integer, content_hash bigint, record bytea)");
    bare = best_of(1, [&] {
      query.exec("BEGIN");
      query.prepare("INSERT INTO bare VALUES (?, ?, ?, ?)");
      for (int i = 0; i < count; ++i) {
        query.bindValue(0, QString::number(i));
        query.bindValue(1, 20513 + i % 28);
        query.bindValue(2, static_cast<qlonglong>(i + 1));
        query.bindValue(3, QByteArray::fromStdString(json_of(static_cast<std::size_t>(i))));
        query.exec();
      }
      query.exec("COMMIT");
    });
  }
  QSqlDatabase::removeDatabase("bare");
  std::printf("100,000 results: recorded and compared %.2f s, bare insert %.2f s\n", recording, bare);
  figure("recording and comparing 100,000 results / bare PostgreSQL insert", recording / bare, 3.0);

  // The window's longest stall while the store is slow: a server that takes the connection and
  // never answers, so that each store call waits out the connect time-out off the GUI thread.
  QTcpServer silent;
  silent.listen(QHostAddress::LocalHost);
  auto slow = std::make_shared<OfficeStoreBackend>(
      QString("host=127.0.0.1 port=%1 dbname=pharnel user=anna").arg(silent.serverPort()).toStdString());
  InvoiceStore slow_details(slow);
  qint64 longest = 0;
  QElapsedTimer since;
  since.start();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
  tick.start(5);
  auto loading = QtConcurrent::run([&] { return slow_details.load(_COMPANY, keys).has_value(); });
  QTimer::singleShot(7000, &app, &QCoreApplication::quit);
  app.exec();
  loading.waitForFinished();
  figure("window's longest stall while the store is slow, ms", static_cast<double>(longest), 50.0);
  return 0;
}
