/*
 * Checks the tax figures drawn from invoices: which statuses are left out of totals, which group a
 * rate text falls in, what a period sums to per group, and which cash purchases need a look. Small
 * builders make in-memory invoices, and period() gathers one of each awkward kind for the summary
 * test. Expected sums are worked out by hand in whole cents, so comparisons are exact. The cash
 * test builds its own list, because there the seller, the day and the payment method decide the
 * result.
 */
#include <QTest>

#include "app/models/invoice_figures.h"

using namespace pharnel;

namespace {

using Json = nlohmann::ordered_json;

// The members are JSON values rather than strings or doubles, because the tests need the same
// field as text, as a number and as null.
struct Entry {
  Json tsuat;
  Json thtien;
  Json tthue;
};

// With no entries `thttltsuat` stays unset rather than becoming an empty list, and such a record
// is the kind whose figures are read from its totals. A null member of an entry is left out of the
// object, so the KCT entry in period() has no `tthue` key at all.
std::shared_ptr<Invoice> invoice(std::optional<StatusCode> tthai, std::vector<Entry> entries) {
  auto record = std::make_shared<Invoice>();
  record->tthai = std::move(tthai);
  if (!entries.empty()) {
    JsonObjects objects;
    for (const Entry& entry : entries) {
      Json object = Json::object();
      if (!entry.tsuat.is_null()) object["tsuat"] = entry.tsuat;
      if (!entry.thtien.is_null()) object["thtien"] = entry.thtien;
      if (!entry.tthue.is_null()) object["tthue"] = entry.tthue;
      objects.push_back(std::move(object));
    }
    record->thttltsuat = std::move(objects);
  }
  return record;
}

// No rate is stored here, so the group has to come from the ratio of the two amounts: 80 on 1000
// is 8% and lands in that group, while 45 on 1000 is 4.5%, matches no named rate and lands in
// Khác.
std::shared_ptr<Invoice> from_totals(double before_tax, double tax) {
  auto record = invoice(1LL, {});
  record->tgtcthue = before_tax;
  record->tgtthue = tax;
  return record;
}

// Changes the record it is given and returns the same pointer, so it can wrap a builder call or be
// used as a plain statement. A rate of nullopt means the currency is known but cannot be
// converted.
std::shared_ptr<Invoice> in_currency(std::shared_ptr<Invoice> record, std::string code,
                                     std::optional<double> rate) {
  record->dvtte = std::move(code);
  record->tgia = rate;
  return record;
}

// Every status, several rates on one invoice, adjustments below zero, amounts as text, another
// currency with and without its rate, and invoices without rate entries.
InvoiceList period() {
  // The hand figures in the summary test depend on this list, so a new invoice here changes the
  // expected rows and counts there.
  return {
      invoice(1LL, {{"10%", 1000000, 100000}, {"8%", 500000, 40000}}),
      invoice(2LL, {{" 10% ", "2000000.50", "200000.05"}}),
      invoice(3LL, {{"10%", -300000, -30000}}),
      invoice(4LL, {{"10%", 9999999, 999999.9}}),
      invoice(std::string("6"), {{"5%", 1000, 50}}),
      invoice(5LL, {{"KCT", 700000, nullptr}}),
      in_currency(invoice(1LL, {{"0%", 100.10, 0}}), "USD", 25000.5),
      in_currency(invoice(1LL, {{"10%", 50, 5}}), "EUR", std::nullopt),
      from_totals(1000, 80),
      from_totals(1000, 45),
      invoice(1LL, {{"KKKNT", 250000, 0}, {"KHAC:5%", 10000, 500}, {8, 1, 1}}),
  };
}

struct RowFigures {
  // An invoice counts once in a group however many of its entries fall there. The last invoice of
  // period() has two entries in Khác, KHAC:5% and the number 8, yet adds one to that row.
  long long invoices;
  long long before_tax;  // cents
  long long vat;
};

}  // namespace

class TestInvoiceFigures : public QObject {
  Q_OBJECT
 private slots:
  void left_out_by_status_data();
  void left_out_by_status();
  void rate_groups_data();
  void rate_groups();
  void summary_against_hand_figures_data();
  void summary_against_hand_figures();
  void return_lines_follow_the_type();
  void cash_purchases_to_look_at();
};

void TestInvoiceFigures::left_out_by_status_data() {
  QTest::addColumn<QString>("tthai");  // JSON, or empty for absent
  QTest::addColumn<int>("left_out");
  const auto none = static_cast<int>(LeftOut::NONE);
  QTest::newRow("new") << "1" << none;
  QTest::newRow("replacement") << "2" << none;
  QTest::newRow("adjustment") << "3" << none;
  QTest::newRow("replaced") << "4" << static_cast<int>(LeftOut::REPLACED);
  // Status text is compared by its number, so a leading zero here and the blanks around 6 below do
  // not hide the status.
  QTest::newRow("replaced as text") << "\"04\"" << static_cast<int>(LeftOut::REPLACED);
  QTest::newRow("adjusted") << "5" << none;
  QTest::newRow("cancelled") << "6" << static_cast<int>(LeftOut::CANCELLED);
  QTest::newRow("cancelled as text") << "\" 6 \"" << static_cast<int>(LeftOut::CANCELLED);
  QTest::newRow("unknown") << "9" << none;
  QTest::newRow("letters") << "\"abc\"" << none;
  QTest::newRow("absent") << "" << none;
}

void TestInvoiceFigures::left_out_by_status() {
  QFETCH(QString, tthai);
  QFETCH(int, left_out);
  Json json = Json::object();
  // Goes through the JSON reader instead of setting the field, so a status sent as a number and
  // one sent as text both take the path of real input.
  if (!tthai.isEmpty()) json["tthai"] = Json::parse(tthai.toStdString());
  const Invoice record = Invoice::from_json(json);
  QCOMPARE(static_cast<int>(left_out_of_totals(record)), left_out);
}

void TestInvoiceFigures::rate_groups_data() {
  QTest::addColumn<QString>("tsuat");
  QTest::addColumn<QString>("group");
  QTest::newRow("10%") << "10%"
                       << "10%";
  QTest::newRow("blanks") << " 8% "
                          << "8%";
  QTest::newRow("0%") << "0%"
                      << "0%";
  QTest::newRow("5%") << "5%"
                      << "5%";
  QTest::newRow("KCT") << "KCT"
                       << "KCT";
  QTest::newRow("KKKNT") << "KKKNT"
                         << "KKKNT";
  QTest::newRow("other rate") << "KHAC:5.26%"
                              << "Khác";
  // The display name is not a rate code. It reaches this group as unrecognised text does, and so
  // does the empty text below.
  QTest::newRow("the other group's own name") << "Khác"
                                              << "Khác";
  QTest::newRow("empty") << ""
                         << "Khác";
}

void TestInvoiceFigures::rate_groups() {
  QFETCH(QString, tsuat);
  QFETCH(QString, group);
  QCOMPARE(QString::fromUtf8(vat_rate_name(vat_rate_of(tsuat.toStdString()))), group);
}

void TestInvoiceFigures::summary_against_hand_figures_data() {
  QTest::addColumn<bool>("every_status");
  QTest::newRow("by status") << false;
  QTest::newRow("every status, as the portal lists") << true;
}

void TestInvoiceFigures::summary_against_hand_figures() {
  QFETCH(bool, every_status);
  const VatSummary summary = summarize_vat(period(), every_status);
  // Worked out by hand, in cents of đồng. USD 100.10 at 25,000.5 is 2,502,550.05 đồng.
  std::array<RowFigures, VAT_RATE_COUNT> rows = {{
      {1, 70000000, 0},                        // KCT: the adjusted original keeps counting
      {1, 250255005, 0},                       // 0%: converted
      {0, 0, 0},                               // 5%: only the cancelled one
      {2, 50000000 + 100000, 4000000 + 8000},  // 8%: an entry, and 80 on 1000 from totals
      {3, 100000000 + 200000050 - 30000000, 10000000 + 20000005 - 3000000},  // 10%: adjustment below zero
      {1, 25000000, 0},                                                      // KKKNT
      {2, 100000 + 1000000 + 100, 4500 + 50000 + 100},  // Khác: 45 on 1000, KHAC:5%, the number 8
  }};
  // The eleven invoices split into 8 counted, 2 left out (statuses 4 and 6) and 1 without a rate
  // to convert. With every status included the split is 10, 0 and 1.
  long long counted = 8;
  long long left_out = 2;
  if (every_status) {
    // Indexes follow the order of VatRate, as in the table above: 4 is 10% and 2 is 5%. The
    // replaced invoice adds 9,999,999 and 999,999.90 to the first, and the cancelled one fills the
    // second with 1,000 and 50.
    rows[4] = {4, rows[4].before_tax + 999999900, rows[4].vat + 99999990};
    rows[2] = {1, 100000, 5000};
    counted = 10;
    left_out = 0;
  }
  // The grand totals are summed from the expected rows, so the summary must agree with its own
  // groups as well as with the hand figures.
  long long before_tax = 0;
  long long vat = 0;
  for (std::size_t i = 0; i < VAT_RATE_COUNT; ++i) {
    // QVERIFY2 prints a char pointer when it fails. The local copy names the group, since a bare
    // index would be hard to read.
    const QByteArray name(vat_rate_name(static_cast<VatRate>(i)).data());
    QVERIFY2(summary.rows[i].invoices == rows[i].invoices, name.constData());
    QVERIFY2(summary.rows[i].before_tax.cents() == rows[i].before_tax, name.constData());
    QVERIFY2(summary.rows[i].vat.cents() == rows[i].vat, name.constData());
    before_tax += rows[i].before_tax;
    vat += rows[i].vat;
  }
  QCOMPARE(summary.counted, counted);
  QCOMPARE(summary.left_out, left_out);
  QCOMPARE(summary.unconverted, 1LL);  // EUR without a rate: never converted on a guess
  QCOMPARE(summary.before_tax.cents(), before_tax);
  QCOMPARE(summary.vat.cents(), vat);
  if (!every_status) {
    // 700,000 + 2,502,550.05 + 501,000 + 2,700,000.50 + 250,000 + 11,001
    QCOMPARE(summary.before_tax.cents(), 666455155LL);
    QCOMPARE(summary.vat.cents(), 31062605LL);  // 40,080 + 270,000.05 + 546
  }
  // An invoice without entries is marked as read from its totals.
  QVERIFY(vat_of(*from_totals(1000, 80)).from_totals);
  QVERIFY(!vat_of(*period().front()).from_totals);
}

void TestInvoiceFigures::return_lines_follow_the_type() {
  QCOMPARE(QString::fromUtf8(vat_return_line(VatRate::TEN, InvoiceType::SOLD)), QString("[32], [33]"));
  QCOMPARE(QString::fromUtf8(vat_return_line(VatRate::KCT, InvoiceType::SOLD)), QString("[26]"));
  QVERIFY(
      QString::fromUtf8(vat_return_line(VatRate::EIGHT, InvoiceType::SOLD)).contains("Phụ lục giảm thuế"));
  QVERIFY(vat_return_line(VatRate::TEN, InvoiceType::PURCHASE).empty());
}

void TestInvoiceFigures::cash_purchases_to_look_at() {
  // Returns a mutable record with status 1, so the few special cases can be changed after the list
  // is built.
  auto purchase = [](const char* seller, const char* tdlap, const char* method, double to_pay) {
    auto record = std::make_shared<Invoice>();
    record->nbmst = seller;
    record->tdlap = tdlap;
    record->thtttoan = method;
    record->tgtttbso = to_pay;
    record->tthai = 1LL;
    return record;
  };
  // Amounts are added per seller and per day in Vietnam. Seller A's rows 0, 1 and 6 share 25/08
  // and make 3,000,000 + 2,500,000 + 100 = 5,500,100. Row 2 belongs to the next day and stays
  // alone at 4,999,999.99.
  std::vector<std::shared_ptr<Invoice>> made = {
      purchase("A", "2026-08-25T03:00:00Z", "TM", 3000000),             // 0: with 1 and 6 the day reaches 5M
      purchase("A", "2026-08-25T10:00:00Z", "Tiền mặt", 2500000),       // 1
      purchase("A", "2026-08-26T03:00:00Z", "tiền mặt", 4999999.99),    // 2: alone below the threshold
      purchase("B", "2026-08-25T03:00:00Z", "TM/CK", 9000000),          // 3: not cash
      purchase("B", "2026-08-25T04:00:00Z", " tm ", 5000000),           // 4: exactly the threshold
      purchase("C", "2026-08-25T03:00:00Z", "TM", 6000000),             // 5: cancelled
      purchase("A", "2026-08-24T18:00:00Z", "TIEN MAT", 100),           // 6: 25/08 in Vietnam
      purchase("D", "2026-08-25T03:00:00Z", "TM", 300),                 // 7: USD at 25,000
      purchase("E", "2026-08-25T03:00:00Z", "TM", 900000),              // 8: USD without a rate
      purchase("F", "2026-08-25T03:00:00Z", "Chuyển khoản", 80000000),  // 9
  };
  made[5]->tthai = 6LL;
  in_currency(made[7], "USD", 25000);
  in_currency(made[8], "USD", std::nullopt);
  // The list holds the same records as `made`. Its order must be kept, because the numbers in the
  // comments above are the positions checked below.
  const InvoiceList rows(made.begin(), made.end());
  auto flagged_at = [&rows](long long threshold) {
    const std::vector<bool> flags = cash_purchases_to_review(rows, threshold);
    QList<int> flagged;
    for (int i = 0; i < static_cast<int>(flags.size()); ++i) {
      if (flags[static_cast<std::size_t>(i)]) flagged << i;
    }
    return flagged;
  };
  // Row 4 shows that reaching the threshold exactly is enough, and row 7 is compared after
  // conversion: 300 at 25,000 is 7,500,000. Row 8 has no rate, so its 900,000 is not taken as
  // đồng.
  QCOMPARE(flagged_at(5'000'000), QList<int>({0, 1, 4, 6, 7}));
  QVERIFY(paid_in_cash(*rows[1]));
  QVERIFY(!paid_in_cash(*rows[3]));
  // The threshold is one setting: raised, the seller's day no longer reaches it.
  QCOMPARE(flagged_at(6'000'000), QList<int>({7}));
}

QTEST_GUILESS_MAIN(TestInvoiceFigures)
#include "tst_invoice_figures.moc"
