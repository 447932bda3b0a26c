// The invoice view against the imitation portal: stored details make no request, missing
// ones exactly one; failures and closing the view while it loads.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <cmath>

#include "app/services/captcha_service.h"
#include "app/services/invoice_service.h"
#include "app/ui/invoice_view.h"
#include "app/utils/amount_words.h"
#include "app/utils/money.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/message_box_closer.h"
#include "support/searched_window.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const std::string _COMPANY = "0101234567";

// Keeps the imitation data light. The tests below ask for purchase records 0 to 7, so the counts
// can't be cut without looking at those indexes.
FakeInvoiceDataSettings small() {
  FakeInvoiceDataSettings settings;
  settings.purchase_regular = settings.sold_regular = 20;
  settings.purchase_pos = settings.sold_pos = 4;
  return settings;
}

// One signed-in session with its own server, data and store, built afresh by each test that needs
// it. Member order matters: the session takes its client from portal, and the service takes the
// session and a path inside dir, so those must be constructed first and are destroyed last.
struct Portal {
  FakePortal portal;
  FakeInvoiceData data{small()};
  QTemporaryDir dir;
  SessionManager session{portal.make_client()};
  // The store file lies in this object's temporary folder, so a test starts with no stored
  // details. Views share ownership of the service.
  std::shared_ptr<InvoiceService> service =
      std::make_shared<InvoiceService>(session, std::make_shared<InvoiceStore>(dir.filePath("store.sqlite")));

  // The data is installed before signing in. The request log is cleared last, so the sign-in's own
  // requests don't count in the tests' totals.
  Portal() {
    data.install(portal.server());
    sign_in_to_fake_portal(portal, session, _COMPANY);
    portal.server().clear();
  }
  Invoice row(std::size_t index) const {
    Invoice invoice = Invoice::from_json(data.list_record(InvoiceType::PURCHASE, false, index));
    return invoice;
  }
  // Counts only requests whose path is the detail endpoint, each true comparison adding 1.
  // Compared with request_count(), it tells a detail fetch from other traffic.
  std::size_t detail_requests() {
    std::size_t count = 0;
    for (const auto& request : portal.server().requests()) count += request.path == INVOICE_DETAIL_ENDPOINT;
    return count;
  }
  // Asks the store about a list of one invoice, so the tests expect 0 before its detail is kept
  // and 1 after.
  int stored(const Invoice& invoice) {
    const InvoiceList one{std::make_shared<Invoice>(invoice)};
    return run_on_loop<int>([&] { return service->count_stored(one); });
  }
};

}  // namespace

class TestInvoiceView : public QObject {
  Q_OBJECT
 private slots:
  // The view remembers the folder of its PDFs in the user's settings: never the real ones.
  void initTestCase() { use_private_settings(); }
  void stored_invoice_makes_no_request();
  void missing_invoice_is_fetched_once_and_stored();
  void failure_shows_its_message_and_changes_nothing();
  void expired_login_says_so();
  void closing_while_loading_lands_nowhere();
  void save_pdf_writes_the_shown_invoice();
  void fits_the_screen_it_opens_on_data();
  void fits_the_screen_it_opens_on();
};

// The detail is first fetched through the service, which stores it, and the request log is then
// cleared. Any request counted afterwards would come from the view itself.
void TestInvoiceView::stored_invoice_makes_no_request() {
  Portal portal;
  Invoice row = portal.row(2);
  const InvoicePtr listed = std::make_shared<Invoice>(row);
  run_on_loop<InvoicePtr>([&] { return portal.service->get_invoice_detail(listed, InvoiceType::PURCHASE); });
  portal.portal.server().clear();
  const CheckNote check{"NNT đang hoạt động", false, false};

  auto* view = new InvoiceView(listed, check, InvoiceType::PURCHASE, portal.service);
  view->show();
  QVERIFY(QTest::qWaitForWindowExposed(view));
  // The save button becoming enabled is the sign, here and in the other tests, that the detail has
  // loaded. Checking the text or the request count earlier could pass or fail by timing.
  QTRY_VERIFY(view->save_pdf_button->isEnabled());
  QCOMPARE(portal.portal.server().request_count(), 0u);
  const QString text = view->browser->toPlainText();
  QVERIFY(text.contains(QString::fromStdString(*row.nbten)));
  QVERIFY(text.contains(QString::fromStdString(amount_in_words(to_cents(view->detail()->tgtttbso)))));
  // Money reads as in the table: whole đồng without decimals.
  const double total = view->detail()->tgtttbso.value();
  // Guards the two checks below: they compare the whole-đồng form with the other money format,
  // which only makes sense for a total without a fraction.
  QCOMPARE(total, std::floor(total));
  QVERIFY(text.contains("Tổng tiền thanh toán: " +
                        QString::fromStdString(format_amount_vn(total, AmountCurrency::DONG))));
  QVERIFY(!text.contains(QString::fromStdString(format_money_vn(to_cents(total)))));
  QVERIFY(text.contains("Tình trạng NNT đối tác: NNT đang hoạt động"));
  for (const auto& line : *view->detail()->hdhhdvu) QVERIFY(text.contains(QString::fromStdString(*line.ten)));
  QVERIFY(view->print_button->isEnabled());
  QVERIFY(view->status_label->isHidden());
  view->close();
}

void TestInvoiceView::missing_invoice_is_fetched_once_and_stored() {
  Portal portal;
  const Invoice row = portal.row(3);
  QCOMPARE(portal.stored(row), 0);
  // The view deletes itself once closed, so the tests don't delete it. QPointer turns null at that
  // moment, which the last check waits for.
  QPointer<InvoiceView> view =
      new InvoiceView(std::make_shared<Invoice>(row), {}, InvoiceType::PURCHASE, portal.service);
  view->show();
  // Read straight after show(), before the test waits on the event loop, while the answer can't
  // have been handled yet.
  QCOMPARE(view->status_label->text(), QString("Đang tải chi tiết hóa đơn..."));
  QVERIFY(!view->save_pdf_button->isEnabled());
  QTRY_VERIFY(view->save_pdf_button->isEnabled());
  QCOMPARE(portal.detail_requests(), 1u);
  // Together with the count above, this shows that the single request was the detail fetch and
  // that no other endpoint was called.
  QCOMPARE(portal.portal.server().request_count(), 1u);
  QCOMPARE(portal.stored(row), 1);
  // A second view of the same row reads the store.
  auto* again = new InvoiceView(std::make_shared<Invoice>(row), {}, InvoiceType::PURCHASE, portal.service);
  QTRY_VERIFY(again->save_pdf_button->isEnabled());
  QCOMPARE(portal.portal.server().request_count(), 1u);
  QCOMPARE(again->browser->toPlainText(), view->browser->toPlainText());
  view->close();
  again->close();
  // Deletion follows the close through the event loop, so it is waited for rather than checked at
  // once.
  QTRY_VERIFY(!view);
}

void TestInvoiceView::failure_shows_its_message_and_changes_nothing() {
  Portal portal;
  const Invoice row = portal.row(4);
  // Must precede the view's creation, and must use the same index, 4, as the row, or the view
  // would get the ordinary answer.
  portal.data.override_detail(portal.data.list_record(InvoiceType::PURCHASE, false, 4),
                              FakeResponse::json("{}", 403));
  // Created before the view so that it is ready when the error box opens. It also keeps each box's
  // icon, title and text for the checks.
  MessageBoxCloser closer;
  auto* view = new InvoiceView(std::make_shared<Invoice>(row), {}, InvoiceType::PURCHASE, portal.service);
  view->show();
  QTRY_COMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].icon, QMessageBox::Critical);
  QCOMPARE(closer.boxes()[0].title, QString("Lỗi xem hóa đơn"));
  QCOMPARE(closer.boxes()[0].text, QString("Yêu cầu bị từ chối (403)."));
  QCOMPARE(view->status_label->text(), QString("Không tải được hóa đơn: Yêu cầu bị từ chối (403)."));
  QVERIFY(!view->save_pdf_button->isEnabled() && !view->print_button->isEnabled());
  // A failed load leaves the view without a detail, and the store without an entry.
  QVERIFY(!view->detail());
  QCOMPARE(portal.stored(row), 0);
  view->close();
}

void TestInvoiceView::expired_login_says_so() {
  Portal portal;
  // With 0 the token is already refused at the view's first request.
  portal.data.expire_token_after(0);
  MessageBoxCloser closer;
  // The view isn't shown here: loading starts from the constructor, without show().
  auto* view =
      new InvoiceView(std::make_shared<Invoice>(portal.row(5)), {}, InvoiceType::PURCHASE, portal.service);
  QTRY_COMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].text, QString("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại."));
  QVERIFY(view->status_label->text().contains("Phiên đăng nhập đã hết hạn"));
  view->close();
}

void TestInvoiceView::closing_while_loading_lands_nowhere() {
  Portal portal;
  // Holds the answer back so that the view can be closed while its request is still open.
  portal.data.set_answer_delay(0.5);
  const Invoice row = portal.row(6);
  MessageBoxCloser closer;
  QPointer<InvoiceView> view =
      new InvoiceView(std::make_shared<Invoice>(row), {}, InvoiceType::PURCHASE, portal.service);
  view->show();
  // Waits until the server has the request. Closing sooner might test a load that had not begun.
  QTRY_COMPARE(portal.detail_requests(), 1u);
  view->close();
  QTRY_VERIFY(!view);
  // The fetch still ends, and what it brought is kept for the next view, unseen.
  QTRY_COMPARE(portal.stored(row), 1);
  // Checked after the detail has reached the store. Before that, a count of 0 would prove nothing
  // about the finished fetch.
  QCOMPARE(closer.count(), 0);
  QCOMPARE(portal.detail_requests(), 1u);
}

void TestInvoiceView::save_pdf_writes_the_shown_invoice() {
  Portal portal;
  const Invoice row = portal.row(7);
  QTemporaryDir folder;
  MessageBoxCloser closer;
  auto* view = new InvoiceView(std::make_shared<Invoice>(row), {}, InvoiceType::PURCHASE, portal.service);
  QString suggested;
  QString offered;
  // Stands in for the file dialog, which would otherwise wait for a user. It records the offered
  // path and answers with the same file name in the temporary folder. The locals are captured by
  // reference, so they must outlive the click.
  view->save_places->save_file_dialog = [&](QWidget*, const QString&, const QString& path) {
    offered = path;
    suggested = QFileInfo(path).fileName();
    return folder.filePath(suggested);
  };
  QTRY_VERIFY(view->save_pdf_button->isEnabled());
  view->save_pdf_button->click();
  QTRY_COMPARE(closer.count(), 1);
  // The name joins three fields with underscores: "A", "B" and "7" would give "A_B_7.pdf".
  QCOMPARE(suggested, QString::fromStdString(*row.nbmst + "_" + *row.khhdon + "_" + *row.shdon + ".pdf"));
  // Offered in a folder (the last one of PDFs, else the documents), never as a bare name that
  // Qt would start in the program's start folder.
  QVERIFY2(QFileInfo(offered).isAbsolute(), qPrintable(offered));
  QCOMPARE(closer.boxes()[0].text, "Đã lưu tệp PDF:\n" + folder.filePath(suggested));
  // Hidden files are listed too, so a leftover working file would fail the test as well as a wrong
  // name.
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{suggested});
  QVERIFY(view->save_pdf_button->isEnabled());
  view->close();
}

void TestInvoiceView::fits_the_screen_it_opens_on_data() {
  QTest::addColumn<QSize>("available");  // the screen less its task bar
  QTest::addColumn<QSize>("size");
  // Height is the limit here: 728 - 40 = 688, while 1366 - 40 = 1326 is cut to the 900 width.
  QTest::newRow("1366x768 laptop") << QSize(1366, 728) << QSize(900, 688);
  // Both limits apply: 1880 is cut to 900, and 1040 - 40 = 1000 to 760.
  QTest::newRow("full HD") << QSize(1920, 1040) << QSize(900, 760);
  // Neither limit is reached, so only the margin of 40 counts: 640 - 40 = 600 and 440 - 40 = 400.
  QTest::newRow("tiny") << QSize(640, 440) << QSize(600, 400);
}

// Its frame and title bar included, the view never grows past the screen: the invoice scrolls.
void TestInvoiceView::fits_the_screen_it_opens_on() {
  QFETCH(QSize, available);
  QFETCH(QSize, size);
  // Checks the size calculation on the row's numbers alone. The rest opens a real view and
  // measures it against whatever screen the test runs on.
  QCOMPARE(_invoice_view_size(available), size);
  Portal portal;
  auto* view =
      new InvoiceView(std::make_shared<Invoice>(portal.row(0)), {}, InvoiceType::PURCHASE, portal.service);
  const QSize screen = view->screen()->availableGeometry().size();
  QVERIFY(view->width() <= screen.width() - 40 && view->height() <= screen.height() - 40);
  // The portal of this row ends with it: the view's load must be over first.
  QTRY_VERIFY(view->save_pdf_button->isEnabled());
  view->close();
}

// The include below is needed because the Q_OBJECT class is defined in this source file rather
// than in a header.
QTEST_MAIN(TestInvoiceView)
#include "tst_invoice_view.moc"
