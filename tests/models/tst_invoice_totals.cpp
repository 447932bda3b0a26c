/*
 * Checks the running sums of invoice amounts. The plain total adds everything it is given, while
 * the total by currency keeps đồng and each foreign currency apart and sets replaced and cancelled
 * invoices aside. Both support removal, so a view can follow its marks without summing again, and
 * the tests compare the result of removals with a fresh sum or a hand figure. Amounts are compared
 * in whole cents.
 */
#include <QTest>

#include "app/models/invoice_totals.h"

using namespace pharnel;

namespace {

// Each amount may be absent on its own. No currency is set, which counts as đồng.
std::shared_ptr<Invoice> invoice(std::optional<double> before_tax, std::optional<double> tax,
                                 std::optional<double> to_pay) {
  auto record = std::make_shared<Invoice>();
  record->tgtcthue = before_tax;
  record->tgtthue = tax;
  record->tgtttbso = to_pay;
  return record;
}

}  // namespace

class TestInvoiceTotals : public QObject {
  Q_OBJECT
 private slots:
  void sums_each_amount_with_absent_as_zero();
  void removing_undoes_adding();
  void foreign_currency_data();
  void foreign_currency();
  void currencies_are_summed_apart();
  void replaced_and_cancelled_are_left_out();
};

void TestInvoiceTotals::sums_each_amount_with_absent_as_zero() {
  const InvoiceTotals totals = total_of({invoice(1000.10, 80.01, 1080.11), invoice(std::nullopt, 0.29, -5.5),
                                         invoice(2000.25, std::nullopt, std::nullopt)});
  // An invoice with missing amounts still counts as one. The last sum is 1080.11 - 5.50 = 1074.61,
  // with the third invoice adding nothing.
  QCOMPARE(totals.count, 3LL);
  QCOMPARE(format_money_vn(totals.before_tax.cents()), std::string("3.000,35"));
  QCOMPARE(format_money_vn(totals.tax.cents()), std::string("80,30"));
  QCOMPARE(format_money_vn(totals.to_pay.cents()), std::string("1.074,61"));
  QCOMPARE(total_of({}).count, 0LL);
  QCOMPARE(total_of({}).to_pay.cents(), 0LL);
}

// A view that follows marks one at a time ends where one pass over the marked rows ends.
void TestInvoiceTotals::removing_undoes_adding() {
  InvoiceList rows;
  // Fractions such as 0.1 have no exact binary form, so a sum kept in doubles could drift over a
  // thousand steps. Every seventh row lacks the amount to pay, which puts absent values through
  // removal too.
  for (int i = 0; i < 1000; ++i)
    rows.push_back(invoice(i * 1.01, i * 0.1, i % 7 ? std::optional(i * 1.11) : std::nullopt));
  InvoiceTotals marked;
  for (const auto& row : rows) marked.add(*row);
  InvoiceList kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i % 3 == 0) {
      // Removal must round an amount exactly as adding did, or a cent would stay behind. 334 of
      // the 1000 rows are taken out and 666 remain.
      marked.remove(*rows[i]);
    } else {
      kept.push_back(rows[i]);
    }
  }
  const InvoiceTotals once = total_of(kept);
  QCOMPARE(marked.count, once.count);
  QCOMPARE(marked.before_tax.cents(), once.before_tax.cents());
  QCOMPARE(marked.tax.cents(), once.tax.cents());
  QCOMPARE(marked.to_pay.cents(), once.to_pay.cents());
}

void TestInvoiceTotals::foreign_currency_data() {
  QTest::addColumn<QString>("dvtte");  // "-" for absent
  QTest::addColumn<QString>("foreign");
  QTest::newRow("absent") << "-"
                          << "";
  QTest::newRow("empty") << ""
                         << "";
  QTest::newRow("VND") << "VND"
                       << "";
  QTest::newRow("vnd with blanks") << " vnd "
                                   << "";
  QTest::newRow("USD") << "USD"
                       << "USD";
  QTest::newRow("USD with blanks") << " USD\t"
                                   << "USD";
}

void TestInvoiceTotals::foreign_currency() {
  QFETCH(QString, dvtte);
  QFETCH(QString, foreign);
  Invoice record;
  if (dvtte != "-") record.dvtte = dvtte.toStdString();
  // Qualified because the slot has the same name and would hide the function.
  QCOMPARE(QString::fromStdString(std::string(pharnel::foreign_currency(record))), foreign);
}

void TestInvoiceTotals::currencies_are_summed_apart() {
  auto in = [](double amount, const char* currency) {
    auto record = invoice(amount, 0, amount);
    record->dvtte = currency;
    return record;
  };
  const InvoiceList rows = {in(1000, "VND"), in(10.25, "USD"), in(2000, ""), in(0.75, "USD"), in(5, "EUR")};
  TotalsByCurrency totals = totals_by_currency(rows);
  QCOMPARE(totals.count, 5LL);
  // The empty currency joins VND: 1000 + 2000 is 3,000.00, or 300,000 cents.
  QCOMPARE(totals.dong.to_pay.cents(), 300000LL);
  QCOMPARE(totals.foreign.size(), 2u);
  QCOMPARE(totals.foreign.at("USD").to_pay.cents(), 1100LL);
  QCOMPARE(totals.foreign.at("EUR").count, 1LL);
  totals.remove(amounts_of(*rows[4]));
  // The emptied entry stays in the map with a count of zero, so at() still finds it. has_foreign()
  // therefore has to go by the counts and not by the size of the map.
  QCOMPARE(totals.foreign.at("EUR").count, 0LL);
  QVERIFY(totals.has_foreign());
  totals.remove(amounts_of(*rows[1]));
  totals.remove(amounts_of(*rows[3]));
  QVERIFY(!totals.has_foreign());
  QCOMPARE(totals.count, 2LL);
  // The workbook's summary still adds every amount, as it always has.
  QCOMPARE(total_of(rows).to_pay.cents(), 301600LL);
}

void TestInvoiceTotals::replaced_and_cancelled_are_left_out() {
  std::vector<std::shared_ptr<Invoice>> made = {invoice(1000, 100, 1100), invoice(2000, 200, 2200),
                                                invoice(-300, -30, -330), invoice(5000, 500, 5500),
                                                invoice(7, 0, 7)};
  made[0]->tthai = 1LL;
  made[1]->tthai = 4LL;               // replaced
  made[2]->tthai = 3LL;               // adjustment, below zero
  made[3]->tthai = std::string("6");  // cancelled
  made[4]->dvtte = "USD";
  made[4]->tthai = 6LL;  // cancelled, in another currency
  const InvoiceList rows(made.begin(), made.end());
  TotalsByCurrency totals = totals_by_currency(rows);
  // The overall count includes what is left out: 3 set aside plus 2 summed. The sums hold the
  // first and third invoices, 1100 - 330 = 770.00 to pay.
  QCOMPARE(totals.count, 5LL);
  QCOMPARE(totals.left_out, 3LL);
  QCOMPARE(totals.dong.count, 2LL);
  QCOMPARE(totals.dong.before_tax.cents(), 70000LL);
  QCOMPARE(totals.dong.tax.cents(), 7000LL);
  QCOMPARE(totals.dong.to_pay.cents(), 77000LL);
  // The one USD invoice is cancelled, so it must not make a foreign total appear.
  QVERIFY(!totals.has_foreign());
  // A replaced invoice was not in the sums, so removing it lowers only the counts. Subtracting its
  // 2200 here would leave the đồng total wrong.
  totals.remove(amounts_of(*rows[1]));
  QCOMPARE(totals.left_out, 2LL);
  QCOMPARE(totals.dong.to_pay.cents(), 77000LL);

  // The portal's raw sums: every invoice as listed.
  const TotalsByCurrency raw = totals_by_currency(rows, true);
  QCOMPARE(raw.left_out, 0LL);
  QCOMPARE(raw.dong.count, 4LL);
  // 1100 + 2200 - 330 + 5500 is 8,470.00. The 7 in USD stays apart here, but the plain total below
  // adds it and reaches 8,477.00.
  QCOMPARE(raw.dong.to_pay.cents(), 847000LL);
  QVERIFY(raw.has_foreign());
  // The list workbook's summary stays the raw sum.
  QCOMPARE(total_of(rows).to_pay.cents(), 847700LL);
}

QTEST_GUILESS_MAIN(TestInvoiceTotals)
#include "tst_invoice_totals.moc"
