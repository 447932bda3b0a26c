// Remembered search results in the local store's file.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "app/storage/result_memory.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;
using Outcome = RecordedSearch::Outcome;

namespace {

const std::string _COMPANY_A = "0101234567";
const std::string _COMPANY_B = "0319876543";
const int _MARCH_1 = 20513;  // days since 1970-01-01

RememberedEntry entry(const std::string& shdon, int day, std::uint64_t hash, bool mtt = false) {
  return {{mtt, "0312345678", "1", "C26TAA", shdon}, day, hash};
}

std::string json_for(const RememberedEntry& entry) {
  return R"({"shdon":")" + entry.key.shdon + R"(","hash":)" + std::to_string(entry.content_hash) +
         R"(,"nbten":")" + std::string(400, 'x') + R"("})";
}

struct Memory {
  QTemporaryDir dir;
  ResultMemory memory{dir.filePath("invoice-store.sqlite")};
  std::vector<std::size_t> asked;  // entries whose JSON was asked for by the last record()

  std::optional<RecordedSearch> record(const std::string& company, int first_day, int last_day,
                                       const std::vector<RememberedEntry>& entries, long long now_ms,
                                       const std::string& status = "") {
    asked.clear();
    return memory.record(company, InvoiceType::PURCHASE, status, first_day, last_day, now_ms, entries,
                         [&](std::size_t i) {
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

class TestResultMemory : public QObject {
  Q_OBJECT
 private slots:
  void compares_with_the_last_search_of_each_day();
  void records_are_stored_compressed();
  void companies_and_filters_are_apart();
  void empty_or_overlong_ranges_are_not_remembered();
};

void TestResultMemory::compares_with_the_last_search_of_each_day() {
  Memory m;
  const std::vector<RememberedEntry> first = {entry("1", _MARCH_1, 11), entry("2", _MARCH_1 + 1, 22),
                                              entry("3", _MARCH_1 + 2, 33),
                                              entry("4", _MARCH_1 + 3, 44, true)};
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
  QCOMPARE(again->uncovered_days, 5);

  // A third search of a part: compared with the second for its days; "3" is not told again.
  const auto third = m.record(_COMPANY_A, _MARCH_1, _MARCH_1 + 2, {entry("1", _MARCH_1, 11)}, 3000);
  QVERIFY(third);
  QCOMPARE(outcomes(*third), std::vector<Outcome>{Outcome::UNCHANGED});
  QCOMPARE(third->vanished.size(), 1u);  // "2", returned by the second search
  QCOMPARE(third->vanished[0].key.shdon, std::string("2"));
  QCOMPARE(third->vanished[0].first_seen_ms, 1000);
  QCOMPARE(third->vanished[0].last_seen_ms, 2000);
  QCOMPARE(third->previous_searches_ms, std::vector<long long>{2000});
  // Days 0..2 last searched by the third, the rest by the second.
  const auto fourth = m.record(_COMPANY_A, _MARCH_1, _MARCH_1 + 4, {}, 4000);
  QVERIFY(fourth);
  QCOMPARE(fourth->previous_searches_ms, (std::vector<long long>{2000, 3000}));
  QCOMPARE(fourth->vanished.size(), 3u);  // "1" (third), "4" and "5" (second)
}

void TestResultMemory::records_are_stored_compressed() {
  Memory m;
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
  QSqlDatabase::removeDatabase("look");
  const auto again = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, {entry("1", _MARCH_1, 12)}, 2000);
  QCOMPARE(again->entries[0].outcome, Outcome::CHANGED);
  QVERIFY(!again->entries[0].previous);
  // Written again in full, and it unpacks as it was.
  const auto third = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, {entry("1", _MARCH_1, 13)}, 3000);
  QCOMPARE(third->entries[0].previous, json_for(entry("1", _MARCH_1, 12)));
}

void TestResultMemory::companies_and_filters_are_apart() {
  Memory m;
  const std::vector<RememberedEntry> rows = {entry("1", _MARCH_1, 11), entry("2", _MARCH_1, 22)};
  QVERIFY(m.record(_COMPANY_A, _MARCH_1, _MARCH_1, rows, 1000));
  const auto other_company = m.record(_COMPANY_B, _MARCH_1, _MARCH_1, {rows[0]}, 2000);
  QVERIFY(other_company && other_company->previous_searches_ms.empty() && other_company->vanished.empty());
  const auto filtered = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, {rows[0]}, 3000, "5");
  QVERIFY(filtered && filtered->previous_searches_ms.empty() && filtered->vanished.empty());
  QCOMPARE(m.memory.count(_COMPANY_A), 3);
  QCOMPARE(m.memory.count(_COMPANY_B), 1);
  QCOMPARE(m.memory.forget(_COMPANY_B), 1);
  QCOMPARE(m.memory.count(_COMPANY_B), 0);
  const auto still = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, rows, 4000);
  QCOMPARE(outcomes(*still), std::vector<Outcome>(2, Outcome::UNCHANGED));
  QCOMPARE(m.memory.forget(_COMPANY_A), 3);
  const auto after = m.record(_COMPANY_A, _MARCH_1, _MARCH_1, rows, 5000);
  QVERIFY(after->previous_searches_ms.empty());
}

void TestResultMemory::empty_or_overlong_ranges_are_not_remembered() {
  Memory m;
  QVERIFY(!m.record(_COMPANY_A, _MARCH_1, _MARCH_1 - 1, {}, 1000));
  QVERIFY(!m.record(_COMPANY_A, 0, 40000, {}, 1000));
  QVERIFY(m.record(_COMPANY_A, _MARCH_1, _MARCH_1 + 365, {}, 1000));
}

QTEST_GUILESS_MAIN(TestResultMemory)
#include "tst_result_memory.moc"
