// The office store on a real PostgreSQL server, set up by the administrator's script: each
// staff member reads, writes and clears only the rows of the companies granted to them, and
// the server enforces it whatever the program asks.
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "app/storage/office_schema.h"
#include "app/storage/office_store.h"
#include "support/postgres_server.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const QString _COMPANY_A = "0101234567";
const QString _COMPANY_B = "0319876543";

int rows_of(QSqlDatabase& db, const QString& statement) {
  QSqlQuery query(db);
  if (!query.exec(statement)) return -1;
  return query.next() ? query.value(0).toInt() : -1;
}

bool insert_detail(QSqlDatabase& db, const QString& company, const QString& shdon) {
  QSqlQuery query(db);
  query.prepare(
      "INSERT INTO invoice_details (company, is_mtt, nbmst, khmshdon, khhdon, shdon, detail, fetched_at)"
      " VALUES (:company, false, '0312345678', '1', 'C26TAA', :shdon, :detail, now())");
  query.bindValue(":company", company);
  query.bindValue(":shdon", shdon);
  query.bindValue(":detail", QByteArray("{}"));
  return query.exec();
}

}  // namespace

class TestOfficeStoreSecurity : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void staff_see_only_the_companies_granted_to_them();
  void staff_cannot_change_the_tables_or_the_grants();
  void setup_is_idempotent_and_refuses_odd_names();
  void a_setting_never_holds_a_password_data();
  void a_setting_never_holds_a_password();
  void a_connection_opens_or_says_why();
  void the_owner_makes_and_upgrades_the_tables_staff_are_told_whom_to_ask();

 private:
  int setup(const QStringList& arguments, QString* output = nullptr) {
    return server_->run("bash", QStringList{qEnvironmentVariable("PHARNEL_OFFICE_SETUP")} + arguments,
                        output);
  }

  std::unique_ptr<PostgresServer> server_;
};

void TestOfficeStoreSecurity::initTestCase() {
  server_ = std::make_unique<PostgresServer>();
  QVERIFY2(server_->running(), qPrintable(server_->failure()));
  QString output;
  QCOMPARE(setup({"create", "pharnel"}, &output), 0);
  for (const char* login : {"anna", "binh"}) QCOMPARE(setup({"add-staff", login, "pharnel"}, &output), 0);
  QCOMPARE(setup({"grant", "anna", _COMPANY_A, "pharnel"}, &output), 0);
  QCOMPARE(setup({"grant", "binh", _COMPANY_B, "pharnel"}, &output), 0);
  QVERIFY2(output.contains("Nhân viên anna được xem dữ liệu của MST 0101234567"), qPrintable(output));
}

void TestOfficeStoreSecurity::cleanupTestCase() {
  for (const QString& name : QSqlDatabase::connectionNames()) QSqlDatabase::removeDatabase(name);
  server_.reset();
}

void TestOfficeStoreSecurity::staff_see_only_the_companies_granted_to_them() {
  {
    QSqlDatabase anna = server_->connect("anna", "anna", "pharnel");
    QSqlDatabase binh = server_->connect("binh", "binh", "pharnel");
    QVERIFY2(anna.isOpen(), qPrintable(anna.lastError().text()));
    QVERIFY2(binh.isOpen(), qPrintable(binh.lastError().text()));
    QVERIFY(insert_detail(anna, _COMPANY_A, "1"));
    QVERIFY(insert_detail(anna, _COMPANY_A, "2"));
    QVERIFY(insert_detail(binh, _COMPANY_B, "1"));
    // Writing another company's rows is refused by the server.
    QVERIFY(!insert_detail(anna, _COMPANY_B, "9"));
    QVERIFY(!insert_detail(binh, _COMPANY_A, "9"));
    // Each sees only their own, even when asking for everything.
    QCOMPARE(rows_of(anna, "SELECT count(*) FROM invoice_details"), 2);
    QCOMPARE(rows_of(binh, "SELECT count(*) FROM invoice_details"), 1);
    QCOMPARE(rows_of(anna, "SELECT count(*) FROM invoice_details WHERE company = '0319876543'"), 0);
    // Changing or clearing another company's rows touches nothing.
    QSqlQuery change(anna);
    QVERIFY(change.exec("UPDATE invoice_details SET detail = 'x' WHERE company = '0319876543'"));
    QCOMPARE(change.numRowsAffected(), 0);
    QVERIFY(change.exec("DELETE FROM invoice_details WHERE company = '0319876543'"));
    QCOMPARE(change.numRowsAffected(), 0);
    // Moving an own row to another company is refused too.
    QVERIFY(!change.exec("UPDATE invoice_details SET company = '0319876543'"));
    QCOMPARE(rows_of(binh, "SELECT count(*) FROM invoice_details"), 1);
    // The same holds for the check outcomes and the clear counts.
    QSqlQuery check(binh);
    QVERIFY(
        check.exec("INSERT INTO taxpayer_checks (company, tax_code, status, checked_at)"
                   " VALUES ('0319876543', '0312345678', '00', now())"));
    QVERIFY(!check.exec("INSERT INTO store_clears (company, clears) VALUES ('0101234567', 1)"));
    QCOMPARE(rows_of(anna, "SELECT count(*) FROM taxpayer_checks"), 0);
    // And for the claims of details being fetched: another company's are neither taken nor seen.
    const QString claim =
        "INSERT INTO invoice_claims (company, is_mtt, nbmst, khmshdon, khhdon, shdon, holder, expires_at)"
        " VALUES ('%1', false, '0312345678', '1', 'C26TAA', '1', 'pc', now() + interval '1 minute')";
    QVERIFY(check.exec(claim.arg(_COMPANY_B)));
    QVERIFY(!check.exec(claim.arg(_COMPANY_A)));
    QCOMPARE(rows_of(anna, "SELECT count(*) FROM invoice_claims"), 0);
    QCOMPARE(rows_of(binh, "SELECT count(*) FROM invoice_claims"), 1);
    // Each sees their own grants only.
    QCOMPARE(rows_of(anna, "SELECT count(*) FROM company_grants"), 1);
    // A revoked grant closes the company's rows at once.
    QCOMPARE(setup({"revoke", "anna", _COMPANY_A, "pharnel"}), 0);
    QCOMPARE(rows_of(anna, "SELECT count(*) FROM invoice_details"), 0);
    QCOMPARE(setup({"grant", "anna", _COMPANY_A, "pharnel"}), 0);
    QCOMPARE(rows_of(anna, "SELECT count(*) FROM invoice_details"), 2);
  }
  QSqlDatabase::removeDatabase("anna");
  QSqlDatabase::removeDatabase("binh");
}

void TestOfficeStoreSecurity::staff_cannot_change_the_tables_or_the_grants() {
  {
    QSqlDatabase anna = server_->connect("anna-ddl", "anna", "pharnel");
    QVERIFY(anna.isOpen());
    QSqlQuery query(anna);
    QVERIFY(!query.exec("INSERT INTO company_grants (company, staff) VALUES ('0319876543', 'anna')"));
    QVERIFY(!query.exec("ALTER TABLE invoice_details DISABLE ROW LEVEL SECURITY"));
    QVERIFY(!query.exec("DROP TABLE invoice_details"));
    QVERIFY(!query.exec("CREATE TABLE mine (x int)"));
    QVERIFY(!query.exec("UPDATE store_version SET version = 1"));
    QCOMPARE(rows_of(anna, "SELECT version FROM store_version"), OFFICE_STORE_VERSION);
  }
  QSqlDatabase::removeDatabase("anna-ddl");
}

void TestOfficeStoreSecurity::setup_is_idempotent_and_refuses_odd_names() {
  QString output;
  QCOMPARE(setup({"create", "pharnel"}, &output), 0);
  QVERIFY2(output.contains("đã có bảng"), qPrintable(output));
  QCOMPARE(setup({"add-staff", "anna", "pharnel"}), 0);
  QCOMPARE(setup({"grant", "anna", _COMPANY_A, "pharnel"}), 0);
  // Names that could change the SQL never reach the server.
  output.clear();
  QCOMPARE(setup({"add-staff", "x\"; DROP TABLE invoice_details; --", "pharnel"}, &output), 2);
  QVERIFY2(output.contains("Tên đăng nhập không hợp lệ"), qPrintable(output));
  QCOMPARE(setup({"grant", "anna", "0101' OR '1'='1", "pharnel"}), 2);
  QString listed;
  QCOMPARE(setup({"list", "pharnel"}, &listed), 0);
  QVERIFY2(listed.contains("anna") && listed.contains("binh"), qPrintable(listed));
}

void TestOfficeStoreSecurity::a_setting_never_holds_a_password_data() {
  QTest::addColumn<QString>("setting");
  QTest::addColumn<QString>("options");  // empty when refused
  QTest::addColumn<QString>("problem");
  const QString times = ";connect_timeout=5";
  QTest::newRow("service name") << "van-phong"
                                << "service=van-phong" + times << "";
  QTest::newRow("key=value") << "host=kho.local  dbname=pharnel sslmode=verify-full"
                             << "host=kho.local;dbname=pharnel;sslmode=verify-full" + times << "";
  QTest::newRow("password") << "host=kho.local password=bi-mat"
                            << ""
                            << "Không ghi mật khẩu vào cài đặt";
  QTest::newRow("quoted") << "host='kho' dbname=x"
                          << ""
                          << "Chuỗi kết nối không hợp lệ";
  QTest::newRow("unknown keyword") << "host=kho options=-cfoo"
                                   << ""
                                   << "Chuỗi kết nối không hợp lệ";
  QTest::newRow("odd service") << "van phong;x"
                               << ""
                               << "Tên dịch vụ kết nối không hợp lệ";
  QTest::newRow("empty") << "  "
                         << ""
                         << "Chưa đặt kho dữ liệu dùng chung";
}

void TestOfficeStoreSecurity::a_setting_never_holds_a_password() {
  QFETCH(QString, setting);
  QFETCH(QString, options);
  QFETCH(QString, problem);
  const OfficeStoreSetting read = read_office_store_setting(setting.toStdString());
  QCOMPARE(read.connect_options, options);
  QCOMPARE(read.problem.has_value(), !problem.isEmpty());
  if (read.problem) {
    QVERIFY2(QString::fromStdString(*read.problem).startsWith(problem), read.problem->c_str());
    QVERIFY(read.problem->find("bi-mat") == std::string::npos);
  }
}

void TestOfficeStoreSecurity::a_connection_opens_or_says_why() {
  const auto setting = [&](const QString& user, const QString& database) {
    return server_->connection_string(user, database).toStdString();
  };
  QCOMPARE(QString::fromStdString(check_office_store(setting("anna", "pharnel"))),
           QString("Kết nối được kho dữ liệu dùng chung; bạn được xem dữ liệu của 1 công ty."));
  // A database the administrator did not set up.
  QVERIFY(check_office_store(setting("postgres", "postgres")).find("chưa được quản trị viên thiết lập") !=
          std::string::npos);
  // No server where the setting points: said in words, within the connect time-out.
  QElapsedTimer timer;
  timer.start();
  const std::string gone = check_office_store("host=" + server_->socket_folder().toStdString() +
                                              " port=1 dbname=pharnel user=anna");
  QVERIFY2(gone.find("Không kết nối được kho dữ liệu dùng chung") == 0, gone.c_str());
  QVERIFY(timer.elapsed() < 10000);
  // A database of a newer program: refused, and left as it was.
  QString output;
  QCOMPARE(server_->run("psql", {"-X", "-q", "-d", "pharnel", "-c", "UPDATE store_version SET version = 99"},
                        &output),
           0);
  const std::string newer = check_office_store(setting("anna", "pharnel"));
  QVERIFY2(newer.find("phiên bản Pharnel mới hơn") != std::string::npos, newer.c_str());
  QCOMPARE(server_->run("psql",
                        {"-X", "-q", "-At", "-d", "pharnel", "-c",
                         QString("UPDATE store_version SET version = %1 RETURNING (SELECT count(*) FROM "
                                 "invoice_details)")
                             .arg(OFFICE_STORE_VERSION)},
                        &output),
           0);
  QVERIFY2(output.trimmed().endsWith("3"), qPrintable(output));
}

void TestOfficeStoreSecurity::the_owner_makes_and_upgrades_the_tables_staff_are_told_whom_to_ask() {
  // The steps built into the program reach the version it knows, and split as psql would.
  QCOMPARE(office_schema_steps().back().version, OFFICE_STORE_VERSION);
  QCOMPARE(split_sql_statements("SELECT ';'; -- a; comment\nDO $$ BEGIN x; END $$;\n;"),
           (std::vector<QString>{"SELECT ';'", "DO $$ BEGIN x; END $$"}));
  const auto sql = [&](const QString& statement, const QString& database = "fresh") {
    QString output;
    server_->run("psql", {"-X", "-q", "-At", "-d", database, "-c", statement}, &output);
    return output.trimmed();
  };
  const auto check = [&](const QString& user) {
    return QString::fromStdString(
        check_office_store(server_->connection_string(user, "fresh").toStdString()));
  };
  // A database made for the store by hand, its tables not yet there; olga may own them.
  sql("CREATE DATABASE fresh OWNER pharnel_owner", "postgres");
  sql("GRANT CONNECT ON DATABASE fresh TO pharnel_staff", "postgres");
  QCOMPARE(setup({"add-owner", "olga", "fresh"}), 0);

  // A staff member is told whom to ask and what to run; nothing is made.
  QString said = check("anna");
  QVERIFY2(said.contains("Hãy nhờ quản trị viên chạy: /usr/share/pharnel/office-store-setup.sh create fresh"),
           qPrintable(said));
  QCOMPARE(sql("SELECT to_regclass('public.store_version') IS NULL"), QString("t"));
  // The owner's program makes them, owned by the owner role, at the version it knows.
  said = check("olga");
  QVERIFY2(said.startsWith("Kết nối được kho dữ liệu dùng chung"), qPrintable(said));
  QCOMPARE(sql("SELECT version FROM store_version"), QString::number(OFFICE_STORE_VERSION));
  QCOMPARE(sql("SELECT string_agg(DISTINCT tableowner, ',') FROM pg_tables WHERE schemaname = 'public'"),
           QString("pharnel_owner"));
  sql("INSERT INTO company_grants VALUES ('0101234567', 'anna')");
  QVERIFY2(check("anna").startsWith("Kết nối được"), qPrintable(check("anna")));

  // A store of the version before: a staff member is refused and nothing changes; the owner's
  // program upgrades it in place, the rows kept.
  const QString older = "DROP TABLE invoice_claims; UPDATE store_version SET version = 2";
  sql(older);
  sql("INSERT INTO invoice_details (company, is_mtt, nbmst, khmshdon, khhdon, shdon, detail, fetched_at)"
      " VALUES ('0101234567', false, '0312345678', '1', 'C26TAA', '7', '{}', now())");
  said = check("anna");
  QVERIFY2(said.contains("còn ở phiên bản dữ liệu 2") && said.contains("office-store-setup.sh upgrade fresh"),
           qPrintable(said));
  QCOMPARE(sql("SELECT to_regclass('public.invoice_claims') IS NULL"), QString("t"));
  QVERIFY2(check("olga").startsWith("Kết nối được"), qPrintable(check("olga")));
  QCOMPARE(sql("SELECT version FROM store_version"), QString::number(OFFICE_STORE_VERSION));
  QCOMPARE(sql("SELECT count(*) FROM invoice_details"), QString("1"));
  QCOMPARE(sql("SELECT relrowsecurity FROM pg_class WHERE relname = 'invoice_claims'"), QString("t"));

  // An upgrade that fails part-way leaves the store as it was: one transaction.
  sql(older);
  sql("CREATE TABLE public.invoice_claims_blocker ()");
  sql("ALTER TABLE invoice_claims_blocker RENAME TO invoice_claims");
  said = check("olga");
  QVERIFY2(said.contains("kho được giữ nguyên"), qPrintable(said));
  QCOMPARE(sql("SELECT version FROM store_version"), QString("2"));
  sql("DROP TABLE invoice_claims");

  // The administrator's script upgrades the same way, and says when there is nothing to do.
  QString output;
  QCOMPARE(setup({"upgrade", "fresh"}, &output), 0);
  QVERIFY2(output.contains("từ phiên bản 2 lên " + QString::number(OFFICE_STORE_VERSION)),
           qPrintable(output));
  QCOMPARE(sql("SELECT count(*) FROM invoice_claims"), QString("0"));
  output.clear();
  QCOMPARE(setup({"upgrade", "fresh"}, &output), 0);
  QVERIFY2(output.contains("đã có bảng"), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestOfficeStoreSecurity)
#include "tst_office_store_security.moc"
