/*
 * Checks the key that identifies an invoice, built from the `is_mtt` flag and four text fields.
 * One slot takes pairs of keys and demands that equality, ordering and hashing give the same
 * verdict, since a disagreement would make ordered and hashed containers see different invoices.
 * The other builds keys from records and checks which fields take part and how missing ones are
 * treated.
 */
#include <QTest>
#include <set>
#include <unordered_set>

#include "app/models/invoice.h"
#include "app/models/invoice_key.h"

using namespace pharnel;

// Lets a key travel through QVariant, which addColumn and QFETCH rely on. The macro has to stand
// outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(pharnel::InvoiceKey)

namespace {

// Takes optionals so that a test can tell an absent field from an empty one.
Invoice record(std::optional<std::string> nbmst, std::optional<std::string> khmshdon,
               std::optional<std::string> khhdon, std::optional<std::string> shdon, bool mtt = false) {
  Invoice invoice;
  invoice.nbmst = std::move(nbmst);
  invoice.khmshdon = std::move(khmshdon);
  invoice.khhdon = std::move(khhdon);
  invoice.shdon = std::move(shdon);
  invoice.is_mtt = mtt;
  return invoice;
}

}  // namespace

class TestInvoiceKey : public QObject {
  Q_OBJECT
 private slots:
  void one_identity_data();
  void one_identity();
  void of_a_record();
};

void TestInvoiceKey::one_identity_data() {
  QTest::addColumn<InvoiceKey>("a");
  QTest::addColumn<InvoiceKey>("b");
  QTest::addColumn<bool>("same");
  const InvoiceKey base{false, "0312345678", "1", "C26TAA", "123"};
  QTest::newRow("same fields") << base << InvoiceKey{false, "0312345678", "1", "C26TAA", "123"} << true;
  QTest::newRow("other source") << base << InvoiceKey{true, "0312345678", "1", "C26TAA", "123"} << false;
  QTest::newRow("other seller") << base << InvoiceKey{false, "0312345679", "1", "C26TAA", "123"} << false;
  QTest::newRow("other form") << base << InvoiceKey{false, "0312345678", "2", "C26TAA", "123"} << false;
  QTest::newRow("other series") << base << InvoiceKey{false, "0312345678", "1", "C26TAB", "123"} << false;
  // The number is compared as text, so the leading zero makes 0123 a different invoice from 123.
  QTest::newRow("other number") << base << InvoiceKey{false, "0312345678", "1", "C26TAA", "0123"} << false;
  // Text moved from one field to the next is another invoice, never the same joined text.
  QTest::newRow("text moved between fields")
      << InvoiceKey{false, "AB", "C", "", ""} << InvoiceKey{false, "A", "BC", "", ""} << false;
  QTest::newRow("empty fields") << InvoiceKey{} << InvoiceKey{} << true;
}

void TestInvoiceKey::one_identity() {
  QFETCH(InvoiceKey, a);
  QFETCH(InvoiceKey, b);
  QFETCH(bool, same);
  QCOMPARE(a == b, same);
  QCOMPARE(std::is_eq(a <=> b), same);
  // Ordering is total and agrees with equality, so sets and maps of either kind agree.
  QCOMPARE((a < b) || (b < a), !same);
  // Inserting both keys shows the effect on containers: equal keys collapse to one element and
  // different keys stay two.
  const std::set<InvoiceKey> ordered{a, b};
  const std::unordered_set<InvoiceKey> hashed{a, b};
  QCOMPARE(ordered.size(), same ? 1u : 2u);
  QCOMPARE(hashed.size(), same ? 1u : 2u);
  // Checked for equal keys only. Different keys may share a hash, and the set then separates them
  // by equality.
  if (same) QCOMPARE(std::hash<InvoiceKey>{}(a), std::hash<InvoiceKey>{}(b));
}

void TestInvoiceKey::of_a_record() {
  const InvoiceKey full = InvoiceKey::of(record("0312345678", "1", "C26TAA", "123", true));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  QCOMPARE(full, (InvoiceKey{true, "0312345678", "1", "C26TAA", "123"}));
  QVERIFY(!full.names_nothing());
  // A field that the record lacks is sent empty, so it is kept empty: absent and empty agree.
  QCOMPARE(InvoiceKey::of(record(std::nullopt, "1", std::nullopt, "7")),
           InvoiceKey::of(record("", "1", "", "7")));
  QVERIFY(InvoiceKey::of(record(std::nullopt, std::nullopt, std::nullopt, std::nullopt)).names_nothing());
  QVERIFY(InvoiceKey::of(record("", "", "", "")).names_nothing());
  // One filled field is enough for a key to name something, here the number alone.
  QVERIFY(!InvoiceKey::of(record("", "", "", "1")).names_nothing());
  // Fields other than the four never change the key.
  Invoice other = record("0312345678", "1", "C26TAA", "123", true);
  other.tdlap = "2026-01-01T00:00:00Z";
  other.tgtttbso = 5;
  other.id = "abc";
  QCOMPARE(InvoiceKey::of(other), full);
}

QTEST_GUILESS_MAIN(TestInvoiceKey)
#include "tst_invoice_key.moc"
