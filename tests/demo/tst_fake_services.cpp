/*
 * Drives the imitation portal and taxpayer-status service with Pharnel's own client classes, so a
 * reply that the real code cannot read fails here. One test starts the separate program, takes the
 * addresses from its output, signs in twice, searches one page and then ends it through its
 * standard input. The other two create FakeServices inside the test with a fixed date, which keeps
 * their results the same on whatever day they run. The clients get a limiter from short_pauses, so
 * retries cost milliseconds.
 */
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include "app/services/captcha_service.h"
#include "app/services/invoice_service.h"
#include "app/services/session_manager.h"
#include "app/services/taxpayer_service.h"
#include "support/fake_services.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;
using namespace std::chrono;

// Lets a year_month_day travel through a test data column and QFETCH. The macro has to stand at
// global scope, outside the namespaces.
Q_DECLARE_METATYPE(std::chrono::year_month_day)

namespace {

// One millisecond between requests and a single backoff step of ten. The retry count stays a
// parameter because the lookup test asserts the exact number of attempts and passes the shipped
// count.
std::shared_ptr<RateLimiter> short_pauses(int retries = 3) {
  return std::make_shared<RateLimiter>(0.001, retries, std::vector<double>{0.01});
}

std::string vn_date(year_month_day date) {
  // A chrono month or day converts explicitly to unsigned, while QDate takes int, hence the double
  // casts. The 5th of December 2026 gives "05/12/2026".
  return QDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
               static_cast<int>(static_cast<unsigned>(date.day())))
      .toString("dd/MM/yyyy")
      .toStdString();
}

// The search window's first range: the first of the month to today.
InvoiceSearchFilter month_so_far(year_month_day today, InvoiceType type) {
  // On the first of a month both ends are the same day: for 2027-01-01 the range is 01/01/2027 to
  // 01/01/2027.
  return {vn_date(today.year() / today.month() / 1), vn_date(today), std::nullopt, type};
}

}  // namespace

class TestFakeServices : public QObject {
  Q_OBJECT
 private slots:
  void program_serves_a_login_and_a_search_on_loopback();
  void month_fills_the_first_search_range_data();
  void month_fills_the_first_search_range();
  void counterparties_give_every_lookup_outcome();
};

void TestFakeServices::program_serves_a_login_and_a_search_on_loopback() {
  QTemporaryDir folder;
  const QString address_file = folder.filePath("addresses.env");
  QProcess program;
  program.start(PHARNEL_FAKE_SERVICES_PROGRAM, {"--address-file", address_file});
  QVERIFY(program.waitForStarted());
  QByteArray printed;
  // The output may arrive in pieces and each read empties the buffer, so every try appends to what
  // came before until two line ends are there.
  QTRY_VERIFY_WITH_TIMEOUT((printed += program.readAllStandardOutput()).count('\n') >= 2, 30000);

  const QStringList lines = QString::fromUtf8(printed).split('\n', Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 2);
  QVERIFY(lines[0].startsWith("PHARNEL_PORTAL_URL=http://127.0.0.1:"));
  QVERIFY(lines[1].startsWith("PHARNEL_XINVOICE_URL=http://127.0.0.1:"));
  QFile file(address_file);
  QVERIFY(file.open(QIODevice::ReadOnly));
  // The program renames the finished address file into place before it prints, so once both lines
  // have arrived the file is complete and must hold the same bytes.
  QCOMPARE(file.readAll(), printed);
  file.close();
  const std::string portal_url = lines[0].section('=', 1).toStdString();
  // Both addresses pass the program's own rule for run-time addresses.
  QCOMPARE(check_base_url(portal_url).url, portal_url);
  QVERIFY(check_base_url(lines[1].section('=', 1).toStdString()).problem.empty());

  // As the login window does: a captcha that shows its answer, then the one account.
  SessionManager session(std::make_unique<HttpClient>(portal_url, short_pauses()));
  CaptchaService captcha_service(session.http_client());
  const auto captcha = run_on_loop<CaptchaResponse>([&]() { return captcha_service.get_captcha(); });
  QVERIFY(captcha.content.starts_with("<svg"));
  QVERIFY(captcha.content.find(">" + FakeServices::CAPTCHA_ANSWER + "</text>") != std::string::npos);
  const auto signed_in = run_on_loop<AuthSession>([&]() {
    return session.login(FakeServices::tax_code(), FakeServices::PASSWORD, captcha.key,
                         FakeServices::CAPTCHA_ANSWER);
  });
  QVERIFY(!signed_in.token.empty());
  // The second company signs in too, as "Đổi MST" does.
  const auto second_captcha = run_on_loop<CaptchaResponse>([&]() { return captcha_service.get_captcha(); });
  const auto second = run_on_loop<AuthSession>([&]() {
    return session.login(FakeServices::SECOND_TAX_CODE, FakeServices::SECOND_PASSWORD, second_captcha.key,
                         FakeServices::CAPTCHA_ANSWER);
  });
  QVERIFY(!second.token.empty());

  // One page of this month's purchases.
  const QDate now = QDate::currentDate();
  const year_month_day today{year{now.year()}, month{static_cast<unsigned>(now.month())},
                             day{static_cast<unsigned>(now.day())}};
  InvoiceService invoices(session);
  const auto page = run_on_loop<InvoiceSearchResponse>(
      [&]() { return invoices.search(month_so_far(today, InvoiceType::PURCHASE)); });
  QCOMPARE(page.datas.size(), static_cast<std::size_t>(DEFAULT_PAGE_SIZE));
  QVERIFY(page.total > DEFAULT_PAGE_SIZE);
  QVERIFY(page.state.has_value());

  // Closing its standard input ends it, and it takes its address file along.
  program.closeWriteChannel();
  QVERIFY(program.waitForFinished(10000));
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 0);
  QVERIFY(!QFile::exists(address_file));
}

// The ranges are 15 days, a single day and 31 days long. The single day is the tightest case, as
// all invoices must then fall on it.
void TestFakeServices::month_fills_the_first_search_range_data() {
  QTest::addColumn<year_month_day>("today");
  QTest::newRow("middle of the month") << year_month_day{year{2026} / 12 / 15};
  QTest::newRow("first of the month") << year_month_day{year{2027} / 1 / 1};
  QTest::newRow("last of a long month") << year_month_day{year{2026} / 10 / 31};
}

void TestFakeServices::month_fills_the_first_search_range() {
  QFETCH(year_month_day, today);
  FakeServices services(today);
  QVERIFY(services.invoice_count() >= 2000);
  SessionManager session(std::make_unique<HttpClient>(services.portal_url(), short_pauses()));
  InvoiceService invoices(session);
  // Collects the is_mtt values that occur; both must turn up, so a search that leaves out one of
  // the two sources fails even if the counts agree.
  std::set<bool> sources;
  std::size_t found = 0;
  for (const InvoiceType type : {InvoiceType::PURCHASE, InvoiceType::SOLD}) {
    const auto list =
        run_on_loop<InvoiceList>([&]() { return invoices.search_all(month_so_far(today, type)); });
    found += list.size();
    for (const auto& invoice : list) sources.insert(invoice->is_mtt);
  }
  // Every invoice lies in the range, from both sources.
  QCOMPARE(found, services.invoice_count());
  QCOMPARE(sources, (std::set<bool>{false, true}));
}

void TestFakeServices::counterparties_give_every_lookup_outcome() {
  FakeServices services(year{2026} / 12 / 15);
  std::map<TaxpayerBehaviour, std::vector<std::string>> codes;
  for (const auto& [code, behaviour] : services.counterparties()) codes[behaviour].push_back(code);
  // A behaviour becomes a key only when some counterparty has it. Four keys mean none is missing,
  // which the front() calls below rely on.
  QCOMPARE(codes.size(), 4u);
  QVERIFY(codes[TaxpayerBehaviour::ACTIVE].size() > codes[TaxpayerBehaviour::INACTIVE].size());
  // The sellers of purchases and the buyers of sales are the counterparties.
  const auto purchase = services.data().list_record(InvoiceType::PURCHASE, false, 0);
  QVERIFY(services.counterparties().contains(purchase["nbmst"].get<std::string>()));
  QVERIFY(!services.counterparties().contains(FakeServices::tax_code()));

  std::vector<std::string> asked;
  // The first failing code is added here and again by the next loop, so it is asked for twice. The
  // lookup count at the end still expects one round of attempts for it, so check_many must merge
  // repeated codes.
  for (const auto& [behaviour, list] : codes) asked.push_back(list.front());
  for (const auto& code : codes[TaxpayerBehaviour::FAILING]) asked.push_back(code);
  TaxPayerService service(
      std::make_unique<XinvoiceClient>(services.xinvoice_url(), short_pauses(XINVOICE_MAX_RETRY_COUNT)));
  const auto outcomes = run_on_loop<TaxPayerCheck>([&]() { return service.check_many(asked); }).outcomes;

  const auto& active = outcomes.at(codes[TaxpayerBehaviour::ACTIVE].front());
  QVERIFY(std::holds_alternative<TaxPayerStatus>(active));
  QVERIFY(!std::get<TaxPayerStatus>(active).is_risky());
  const auto& inactive = outcomes.at(codes[TaxpayerBehaviour::INACTIVE].front());
  QVERIFY(std::holds_alternative<TaxPayerStatus>(inactive));
  QVERIFY(std::get<TaxPayerStatus>(inactive).is_risky());
  QVERIFY(is_not_found(outcomes.at(codes[TaxpayerBehaviour::UNKNOWN].front())));
  // A failing code fails on every attempt, so it is never taken for an unknown one.
  for (const auto& code : codes[TaxpayerBehaviour::FAILING]) {
    QVERIFY(is_check_failed(outcomes.at(code)));
    // One first attempt plus the retries. A lower count would mean that the service gave up early,
    // a higher one that a code was looked up again.
    QCOMPARE(services.taxpayers().lookups_of(code), XINVOICE_MAX_RETRY_COUNT + 1);
  }
}

QTEST_GUILESS_MAIN(TestFakeServices)
#include "tst_fake_services.moc"
