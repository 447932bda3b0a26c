// What the user reads when the portal stopped serving a detail batch part-way: built from the
// facts the error carries, never from the error's own short text.
#include <QTest>

#include "app/services/invoice_service.h"
#include "app/ui/texts.h"

using namespace pharnel;

class TestTexts : public QObject {
  Q_OBJECT
 private slots:
  void missing_details_data();
  void missing_details();
  void failure_text_reads_the_error_it_carries();
};

void TestTexts::missing_details_data() {
  QTest::addColumn<int>("missing");
  QTest::addColumn<bool>("kept");
  QTest::addColumn<int>("stored");
  QTest::addColumn<QString>("expected");
  const QString head = "Phiên đăng nhập đã hết hạn khi đang tải chi tiết: còn thiếu chi tiết của ";
  QTest::newRow("no store: fetched again")
      << 20 << false << 0
      << head +
             "20/30 hóa đơn (C26TAA số 1, C26TAA số 2, C26TAA số 3, C26TAA số "
             "4, C26TAA số 5 và 15 hóa đơn khác), nên chưa ghi file.\nHãy "
             "đăng nhập lại rồi xuất lại.";
  // 20 missing with five named leaves 20 - 5 = 15 others. Kept details add the line about the 10
  // stored and narrow the next fetch to the 20 still missing.
  QTest::newRow("kept, some stored") << 20 << true << 10
                                     << head +
                                            "20/30 hóa đơn (C26TAA số 1, C26TAA số 2, C26TAA số 3, C26TAA số "
                                            "4, C26TAA số 5 và 15 hóa đơn khác), "
                                            "nên chưa ghi file.\n10 chi tiết vừa tải đã được lưu trên "
                                            "máy.\nHãy đăng nhập lại rồi xuất lại: chỉ "
                                            "20 hóa đơn còn thiếu sẽ được tải.";
  // Two missing are both named, so the count of others drops out; with 0 stored the line about
  // saved details does too.
  QTest::newRow("kept, none stored, few missing") << 2 << true << 0
                                                  << head +
                                                         "2/30 hóa đơn (C26TAA số 1, C26TAA số 2), nên chưa "
                                                         "ghi file.\nHãy đăng nhập lại rồi xuất lại: chỉ 2 "
                                                         "hóa đơn còn thiếu sẽ được tải.";
}

void TestTexts::missing_details() {
  QFETCH(int, missing);
  QFETCH(bool, kept);
  QFETCH(int, stored);
  QFETCH(QString, expected);
  MissingDetails details{missing, 30, {}, kept, stored};
  // At most five invoices are listed, as many as the text names: missing = 20 lists numbers 1 to
  // 5, missing = 2 lists 1 and 2. The rest is known only by the count.
  for (int i = 1; i <= std::min(missing, 5); ++i) details.first.emplace_back("C26TAA", std::to_string(i));
  QCOMPARE(missing_details_text(details), expected);
}

void TestTexts::failure_text_reads_the_error_it_carries() {
  TaskFailure plain{"Yêu cầu bị từ chối (403).", FailureKind::Refused, 403};
  // A failure without details to tell is shown by its own message, unchanged.
  QCOMPARE(failure_text(plain), plain.message);

  // Portal text in the series is shown escaped and cut, never as it came.
  MissingDetails details{1, 1, {{std::string("C26\nTAA") + std::string(40, 'X'), "7"}}, false, 0};
  TaskFailure missing = TaskFailure::of(DetailsMissingError(details));
  QCOMPARE(missing.message, QString("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại."));
  QVERIFY(missing.session_expired());
  // The message holds only the short text; the counts and the series are reached through this
  // exception pointer, which keeps the error's real type.
  missing.error = std::make_exception_ptr(DetailsMissingError(details));
  const QString text = failure_text(missing);
  QVERIFY2(
      text.startsWith("Phiên đăng nhập đã hết hạn khi đang tải chi tiết: còn thiếu chi tiết của 1/1 hóa đơn"),
      qPrintable(text));
  // Takes what stands between the first '(' and the next ')', the invoice list alone, because the
  // text around it may have line breaks of its own.
  QVERIFY2(!text.section('(', 1).section(')', 0, 0).contains('\n'), qPrintable(text));
  // The series is 3 + 1 + 3 + 40 = 47 characters long; finding all 40 X in a row would mean it was
  // not cut.
  QVERIFY2(!text.contains(QString(40, 'X')), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
