/*
 * Checks which of an invoice's two tax codes belongs to the user and which to the other party, for
 * sold invoices and for purchases. A small helper builds records that hold just the two codes;
 * these go to _infer_own_mst as a list or to _counterparty_mst one at a time. The results are
 * optional texts, and the tests keep absent and empty apart.
 */
#include <QTest>

#include "app/models/counterparty.h"

using namespace pharnel;

namespace {

// nullopt leaves the code absent, while "" makes it present but empty. The two functions under
// test treat these differently.
std::shared_ptr<Invoice> invoice(std::optional<std::string> seller, std::optional<std::string> buyer) {
  auto record = std::make_shared<Invoice>();
  record->nbmst = std::move(seller);
  record->nmmst = std::move(buyer);
  return record;
}

}  // namespace

class TestCounterparty : public QObject {
  Q_OBJECT
 private slots:
  void own_code_is_the_first_rows_own_party();
  void counterparty_is_the_other_party_data();
  void counterparty_is_the_other_party();
};

void TestCounterparty::own_code_is_the_first_rows_own_party() {
  const InvoiceList rows{invoice("0100000001", "0312345678"), invoice("0312345678", "")};
  // An empty list has no first row to ask, so there is no own code.
  QVERIFY(!_infer_own_mst({}, InvoiceType::SOLD));
  QVERIFY(!_infer_own_mst({}, InvoiceType::PURCHASE));
  // Sold: the user is the seller; purchases: the buyer. Only the first row counts.
  QCOMPARE(_infer_own_mst(rows, InvoiceType::SOLD), std::optional<std::string>("0100000001"));
  QCOMPARE(_infer_own_mst(rows, InvoiceType::PURCHASE), std::optional<std::string>("0312345678"));
  // With the rows swapped, the first buyer is "". That empty text is returned as it is, and the
  // search does not move on to the second row's 0312345678.
  QCOMPARE(_infer_own_mst({rows[1], rows[0]}, InvoiceType::PURCHASE), std::optional<std::string>(""));
  QVERIFY(!_infer_own_mst({invoice(std::nullopt, std::nullopt)}, InvoiceType::SOLD));
}

void TestCounterparty::counterparty_is_the_other_party_data() {
  QTest::addColumn<QString>("seller");  // "<none>" for absent
  QTest::addColumn<QString>("buyer");
  QTest::addColumn<bool>("sold");
  QTest::addColumn<QString>("counterparty");  // "<none>" for no code
  QTest::newRow("purchase: the seller") << "0100000001"
                                        << "0312345678" << false << "0100000001";
  QTest::newRow("sold: the buyer") << "0100000001"
                                   << "0312345678" << true << "0312345678";
  // Unlike the own code above, an empty counterparty counts as none.
  QTest::newRow("empty buyer is no code") << "0100000001"
                                          << "" << true << "<none>";
  QTest::newRow("absent seller is no code") << "<none>"
                                            << "0312345678" << false << "<none>";
  // No trimming takes place, so codes that differ only in blanks stay different. Only truly empty
  // text is no code, which is why the next row's single blank is one.
  QTest::newRow("kept exactly, blanks and all") << " 0100000001 "
                                                << "x" << false << " 0100000001 ";
  QTest::newRow("a blank is a code") << " "
                                     << "x" << false << " ";
}

void TestCounterparty::counterparty_is_the_other_party() {
  QFETCH(QString, seller);
  QFETCH(QString, buyer);
  QFETCH(bool, sold);
  QFETCH(QString, counterparty);
  // A QString column cannot hold an absent value, so the marker stands for it, both on the way in
  // and in the expected result. "" stays an empty text.
  auto text = [](const QString& value) {
    return value == "<none>" ? std::nullopt : std::optional<std::string>(value.toStdString());
  };
  const InvoicePtr record = invoice(text(seller), text(buyer));
  const auto code = _counterparty_mst(*record, sold ? InvoiceType::SOLD : InvoiceType::PURCHASE);
  QCOMPARE(code, text(counterparty));
}

QTEST_APPLESS_MAIN(TestCounterparty)
#include "tst_counterparty.moc"
