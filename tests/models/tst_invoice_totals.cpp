#include <QTest>

#include "app/models/invoice_totals.h"

using namespace pharnel;

namespace {

InvoicePtr invoice(std::optional<double> before_tax, std::optional<double> tax,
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
};

void TestInvoiceTotals::sums_each_amount_with_absent_as_zero() {
  const InvoiceTotals totals = total_of({invoice(1000.10, 80.01, 1080.11), invoice(std::nullopt, 0.29, -5.5),
                                         invoice(2000.25, std::nullopt, std::nullopt)});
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
  for (int i = 0; i < 1000; ++i)
    rows.push_back(invoice(i * 1.01, i * 0.1, i % 7 ? std::optional(i * 1.11) : std::nullopt));
  InvoiceTotals marked;
  for (const auto& row : rows) marked.add(*row);
  InvoiceList kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i % 3 == 0) {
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

QTEST_GUILESS_MAIN(TestInvoiceTotals)
#include "tst_invoice_totals.moc"
