// Two PCs of an office fetching the same company's details at the same moment, each with its
// own handle on one office store (a real PostgreSQL server) and its own sign-in to one fake
// portal: each detail is asked of the portal once, and both get every detail.
#include <QTest>
#include <algorithm>

#include "app/infrastructure/async_runner.h"
#include "app/services/captcha_service.h"
#include "app/services/invoice_service.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/store_backends.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const std::string _ANSWER = "k3y5";
const std::string _COMPANY = "0101234567";

// One PC: its sign-in to the portal and its service on its own handle of the office store.
struct Pc {
  std::shared_ptr<InvoiceStore> store;
  SessionManager session;
  InvoiceService service;

  Pc(const FakePortal& portal, std::shared_ptr<StoreBackend> backend)
      : store(std::make_shared<InvoiceStore>(std::move(backend))),
        session(portal.make_client()),
        service(session, store) {
    run_on_loop<AuthSession>([&] { return login_through_captcha(session, _COMPANY, "Mat-khau 1", _ANSWER); });
  }

  QCoro::Task<DetailBatch> details(InvoiceList invoices) {
    return service.get_details_for_all(std::move(invoices), InvoiceType::PURCHASE);
  }
};

QCoro::Task<std::pair<DetailBatch, DetailBatch>> both(Pc& first, Pc& second, InvoiceList invoices) {
  QCoro::Task<DetailBatch> one = first.details(invoices);
  QCoro::Task<DetailBatch> other = second.details(invoices);
  DetailBatch a = co_await one;
  DetailBatch b = co_await other;
  co_return std::pair{std::move(a), std::move(b)};
}

// Anna's program opens one invoice that Chi's program is fetching; Chi's stores it half a
// second later.
QCoro::Task<InvoicePtr> opened_while_another_pc_stores(Pc& anna, InvoiceStore& chis, InvoicePtr invoice,
                                                       StoredDetail detail) {
  QCoro::Task<InvoicePtr> opening = anna.service.get_invoice_detail(invoice, InvoiceType::PURCHASE);
  co_await sleep_for(0.5);
  auto store = [&chis, detail] {
    return chis.save(_COMPANY, {detail}) && chis.release(_COMPANY, {detail.key});
  };
  QCoro::Task<bool> storing = run_blocking(std::move(store));
  if (!co_await storing) throw std::runtime_error("Chi's program could not store the detail");
  co_return co_await opening;
}

std::vector<std::string> numbers_of(const InvoiceList& invoices) {
  std::vector<std::string> numbers;
  for (const auto& invoice : invoices) numbers.push_back(invoice->shdon.value_or("?"));
  return numbers;
}

}  // namespace

class TestOfficeDetailClaims : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void two_pcs_at_once_ask_for_each_detail_once();
  void claims_of_a_pc_gone_expire_and_are_taken_over();

 private:
  struct Portal {
    FakePortal portal;
    FakeInvoiceData data;
    explicit Portal(int regular) : data(settings(regular)) {
      portal.set_captcha(FakePortal::svg_picture(), _ANSWER);
      portal.set_account(_COMPANY, "Mat-khau 1");
      // A portal that takes a moment per detail, so that both PCs' batches overlap.
      data.set_answer_delay(0.01);
      data.install(portal.server());
    }
    static FakeInvoiceDataSettings settings(int regular) {
      FakeInvoiceDataSettings sizes;
      sizes.purchase_regular = sizes.sold_regular = regular;
      sizes.purchase_pos = sizes.sold_pos = 0;
      return sizes;
    }
    InvoiceList invoices() const {
      InvoiceList list;
      for (const auto& record : data.list_records(InvoiceType::PURCHASE, false))
        list.push_back(std::make_shared<Invoice>(Invoice::from_json(record)));
      return list;
    }
  };

  StoreBackends backends_;
};

void TestOfficeDetailClaims::initTestCase() {
  QVERIFY2(backends_.server().running(), qPrintable(backends_.server().failure()));
}

void TestOfficeDetailClaims::cleanupTestCase() {
  AsyncRunner::instance().worker_pool().waitForDone();
}

void TestOfficeDetailClaims::two_pcs_at_once_ask_for_each_detail_once() {
  Portal portal(120);
  const InvoiceList invoices = portal.invoices();
  QCOMPARE(invoices.size(), std::size_t{120});
  Pc anna(portal.portal, backends_.fresh(OFFICE_BACKEND, {}, "anna"));
  Pc chi(portal.portal, backends_.another(OFFICE_BACKEND, {}, "chi"));
  portal.portal.server().clear();

  const auto [annas, chis] =
      run_on_loop<std::pair<DetailBatch, DetailBatch>>([&] { return both(anna, chi, invoices); }, 120000);
  // Each PC has every detail, in the order asked, none skipped.
  QCOMPARE(numbers_of(annas.first), numbers_of(invoices));
  QCOMPARE(numbers_of(chis.first), numbers_of(invoices));
  QCOMPARE(annas.second + chis.second, 0);
  QVERIFY(annas.first.back()->hdhhdvu && chis.first.back()->hdhhdvu);
  QCOMPARE(annas.first.back()->hdhhdvu->size(), chis.first.back()->hdhhdvu->size());
  // The portal was asked for each detail once, by one PC or the other, and both PCs asked.
  const auto asked = detail_requests_by_invoice(portal.portal.server());
  QCOMPARE(asked.size(), invoices.size());
  QVERIFY(std::all_of(asked.begin(), asked.end(), [](const auto& entry) { return entry.second == 1; }));
  // Every detail is stored once, and no claim is left behind.
  QCOMPARE(backends_.superuser_sql("SELECT count(*) FROM invoice_details"), QString("120"));
  QCOMPARE(backends_.superuser_sql("SELECT count(*) FROM invoice_claims"), QString("0"));

  // A third batch afterwards asks for nothing.
  portal.portal.server().clear();
  const DetailBatch again = run_on_loop<DetailBatch>([&] { return anna.details(invoices); });
  QCOMPARE(again.first.size(), invoices.size());
  QCOMPARE(detail_request_count(portal.portal.server()), std::size_t{0});
}

void TestOfficeDetailClaims::claims_of_a_pc_gone_expire_and_are_taken_over() {
  Portal portal(41);
  const InvoiceList all = portal.invoices();
  const InvoiceList invoices(all.begin(), all.end() - 1);
  Pc anna(portal.portal, backends_.fresh(OFFICE_BACKEND, {}, "anna"));
  anna.service.set_claim_timing(OFFICE_CLAIM_SECONDS, 0.2);
  // Chi's program claimed the first ten details for two seconds and was closed before
  // fetching them; it stored the next five.
  InvoiceStore chis(backends_.another(OFFICE_BACKEND, {}, "chi"));
  std::vector<InvoiceKey> claimed;
  for (std::size_t i = 0; i < 10; ++i) claimed.push_back(InvoiceKey::of(*invoices[i]));
  const auto taken = chis.claim(_COMPANY, claimed, 2);
  QVERIFY(taken);
  QVERIFY(std::all_of(taken->begin(), taken->end(),
                      [](auto claim) { return claim == InvoiceStore::Claim::TAKEN; }));
  std::vector<StoredDetail> stored;
  for (std::size_t i = 10; i < 15; ++i)
    stored.push_back(
        {InvoiceKey::of(*invoices[i]), portal.data.detail_record(InvoiceType::PURCHASE, false, i).dump()});
  QVERIFY(chis.save(_COMPANY, stored));
  // A claim of another live program is neither taken nor renewed by anna's handle.
  const auto held = anna.store->claim(_COMPANY, {claimed.front(), stored.front().key}, 60);
  QVERIFY(held);
  QCOMPARE(*held, (std::vector{InvoiceStore::Claim::HELD, InvoiceStore::Claim::STORED}));
  portal.portal.server().clear();

  const DetailBatch batch = run_on_loop<DetailBatch>([&] { return anna.details(invoices); });
  QCOMPARE(numbers_of(batch.first), numbers_of(invoices));
  // Chi's stored details came from the store; the claimed ones only once the claims expired,
  // then from the portal, once each.
  const auto asked = detail_requests_by_invoice(portal.portal.server());
  QCOMPARE(asked.size(), invoices.size() - stored.size());
  QVERIFY(std::all_of(asked.begin(), asked.end(), [](const auto& entry) { return entry.second == 1; }));
  for (const auto& detail : stored) {
    const InvoiceKey& key = detail.key;
    QVERIFY(!asked.count(INVOICE_DETAIL_ENDPOINT + "?" + key.nbmst + "/" + key.khmshdon + key.khhdon + "/" +
                         key.shdon));
  }
  QCOMPARE(backends_.superuser_sql("SELECT count(*) FROM invoice_claims"), QString("0"));

  // One invoice opened while Chi's program fetches it: read from the store once Chi's program
  // stored it, never asked of the portal.
  const InvoicePtr last = all.back();
  QCOMPARE(chis.claim(_COMPANY, {InvoiceKey::of(*last)}, 60),
           std::optional(std::vector{InvoiceStore::Claim::TAKEN}));
  portal.portal.server().clear();
  const StoredDetail chis_detail{
      InvoiceKey::of(*last), portal.data.detail_record(InvoiceType::PURCHASE, false, all.size() - 1).dump()};
  const InvoicePtr opened =
      run_on_loop<InvoicePtr>([&] { return opened_while_another_pc_stores(anna, chis, last, chis_detail); });
  QCOMPARE(opened->shdon, last->shdon);
  QVERIFY(opened->hdhhdvu && !opened->hdhhdvu->empty());
  QCOMPARE(detail_request_count(portal.portal.server()), std::size_t{0});
}

QTEST_GUILESS_MAIN(TestOfficeDetailClaims)
#include "tst_office_detail_claims.moc"
