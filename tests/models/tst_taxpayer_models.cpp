/*
 * Checks how a taxpayer record is read from JSON and when it counts as risky. Each body goes
 * through TaxPayerStatus::from_json; the tests then look at is_risky(), at the optional members,
 * at extra, or at the ValueError that was thrown. A slot ending in _data fills a table, and Qt
 * Test runs the slot of the same name without that ending once per row. The bodies are literals,
 * so the tests share no state.
 */
#include <QTest>

#include "app/models/taxpayer_models.h"
#include "app/utils/errors.h"

using namespace pharnel;
using json = nlohmann::ordered_json;

class TestTaxpayerModels : public QObject {
  Q_OBJECT
 private slots:
  void is_risky_unless_status_is_exactly_active_data();
  void is_risky_unless_status_is_exactly_active();
  void reads_declared_members_and_keeps_the_rest();
  void absent_and_null_members_stay_absent();
  void wrong_kinds_fail_the_whole_record_data();
  void wrong_kinds_fail_the_whole_record();
};

void TestTaxpayerModels::is_risky_unless_status_is_exactly_active_data() {
  QTest::addColumn<QString>("body");
  QTest::addColumn<bool>("risky");
  // The three texts that are not risky must match exactly: the rows with a blank or other letter
  // case differ from the first text in one detail and are already risky.
  QTest::newRow("active") << R"({"status":"NNT đang hoạt động"})" << false;
  QTest::newRow("active, certificate issued")
      << R"j({"status":"NNT đang hoạt động (đã được cấp GCN ĐKT)"})j" << false;
  QTest::newRow("active, papers incomplete")
      << R"j({"status":"NNT đang hoạt động (chưa đầy đủ thủ tục cấp MST)"})j" << false;
  QTest::newRow("active with a trailing blank") << R"({"status":"NNT đang hoạt động "})" << true;
  QTest::newRow("active with a leading blank") << R"({"status":" NNT đang hoạt động"})" << true;
  QTest::newRow("active in other case") << R"({"status":"nnt đang hoạt động"})" << true;
  QTest::newRow("ceased")
      << R"({"status":"NNT ngừng hoạt động và đã hoàn thành thủ tục chấm dứt hiệu lực MST"})" << true;
  // Without a usable status the record counts as risky: empty, null and missing give the same
  // result, so a gap in the data is not taken for an active taxpayer.
  QTest::newRow("empty status") << R"({"status":""})" << true;
  QTest::newRow("null status") << R"({"status":null})" << true;
  QTest::newRow("no status member") << R"({"taxID":"0101234567"})" << true;
}

void TestTaxpayerModels::is_risky_unless_status_is_exactly_active() {
  QFETCH(QString, body);
  QFETCH(bool, risky);
  QCOMPARE(TaxPayerStatus::from_json(json::parse(body.toStdString())).is_risky(), risky);
}

void TestTaxpayerModels::reads_declared_members_and_keeps_the_rest() {
  const auto record = TaxPayerStatus::from_json(json::parse(R"({
    "registeredAt": "2015-03-02", "orgType": "Doanh nghiệp", "taxID": "0101234567-001",
    "name": "CÔNG TY TNHH ÁNH DƯƠNG", "address": "12 Lê Lợi", "taxDepartment": "Cục Thuế Hà Nội",
    "status": "NNT đang hoạt động", "updatedAt": "2026-11-30", "branches": [1, 2], "score": 7.5})"));
  QCOMPARE(record.orgType, std::optional<std::string>("Doanh nghiệp"));
  QCOMPARE(record.taxID, std::optional<std::string>("0101234567-001"));
  QCOMPARE(record.name, std::optional<std::string>("CÔNG TY TNHH ÁNH DƯƠNG"));
  QCOMPARE(record.address, std::optional<std::string>("12 Lê Lợi"));
  QCOMPARE(record.taxDepartment, std::optional<std::string>("Cục Thuế Hà Nội"));
  QCOMPARE(record.status, std::optional<std::string>("NNT đang hoạt động"));
  QCOMPARE(record.updatedAt, std::optional<std::string>("2026-11-30"));
  // ordered_json keeps members in the order they were read, so the dump can be compared as one
  // string. Declared members must not turn up here again.
  QCOMPARE(record.extra.dump(), std::string(R"({"registeredAt":"2015-03-02","branches":[1,2],"score":7.5})"));
}

void TestTaxpayerModels::absent_and_null_members_stay_absent() {
  const auto record =
      TaxPayerStatus::from_json(json::parse(R"({"taxID": null, "status": "NNT đang hoạt động"})"));
  // A null is read like a missing member, not as a value of the wrong kind, and it must not land
  // in extra either.
  QVERIFY(!record.taxID);
  QVERIFY(!record.orgType && !record.name && !record.address && !record.taxDepartment && !record.updatedAt);
  QVERIFY(record.extra.empty());
  QVERIFY(!TaxPayerStatus::from_json(json::object()).status);
}

void TestTaxpayerModels::wrong_kinds_fail_the_whole_record_data() {
  QTest::addColumn<QString>("body");
  QTest::addColumn<QString>("message");
  // The valid status does not rescue the record: one member of the wrong kind fails all of it.
  QTest::newRow("number in taxID")
      << R"({"taxID": 101234567, "status": "NNT đang hoạt động"})"
      << "TaxPayerStatus could not be read: taxID: expected text, got number 101234567";
  // Both wrong members are gathered before the throw and joined with a semicolon.
  QTest::newRow("two wrong members")
      << R"({"status": ["x"], "updatedAt": true})"
      << "TaxPayerStatus could not be read: status: expected text, got an array; "
         "updatedAt: expected text, got true";
  QTest::newRow("array body") << R"([{"status": "NNT đang hoạt động"}])"
                              << "TaxPayerStatus could not be read: expected an object, got an array";
  QTest::newRow("text body")
      << R"("NNT đang hoạt động")"
      << "TaxPayerStatus could not be read: expected an object, got text \"NNT đang hoạt động\"";
  QTest::newRow("null body") << "null"
                             << "TaxPayerStatus could not be read: expected an object, got null";
}

void TestTaxpayerModels::wrong_kinds_fail_the_whole_record() {
  QFETCH(QString, body);
  QFETCH(QString, message);
  try {
    TaxPayerStatus::from_json(json::parse(body.toStdString()));
    // Reached when from_json returns without throwing; QFAIL then ends the slot as failed.
    QFAIL("a value of the wrong kind must fail the record");
  } catch (const ValueError& error) {
    QCOMPARE(QString::fromUtf8(error.what()), message);
  }
}

QTEST_GUILESS_MAIN(TestTaxpayerModels)
#include "tst_taxpayer_models.moc"
