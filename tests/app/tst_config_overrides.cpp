// Runs with PHARNEL_PORTAL_URL and PHARNEL_XINVOICE_URL set (test_options.cmake).
#include <QTest>
#include <cstdlib>

#include "app/app_controller.h"
#include "config.h"
#include "support/test_helpers.h"

using namespace pharnel;
using pharnel::testing::LogTail;
using pharnel::testing::StderrCapture;

// The variables are read once at start-up, so these cases need a process of their own, launched
// with both set. One address is acceptable and the other is not, which shows both outcomes side by
// side.
class TestConfigOverrides : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void loopback_address_replaces_the_portal();
  void refused_address_leaves_the_built_in_one();
  void both_are_logged_as_warnings();
};

void TestConfigOverrides::initTestCase() {
  // A failure here stops the remaining tests, which would otherwise report confusing address
  // mismatches.
  QVERIFY2(std::getenv("PHARNEL_PORTAL_URL") && std::getenv("PHARNEL_XINVOICE_URL"),
           "run through ctest, which sets the addresses");
}

void TestConfigOverrides::loopback_address_replaces_the_portal() {
  QCOMPARE(BASE_URL, std::string("http://127.0.0.1:9"));
  // Everything built from the base follows it.
  QCOMPARE(REFERER_URL, std::string("http://127.0.0.1:9/tra-cuu/tra-cuu-hoa-don"));
  QCOMPARE(address_overrides().size(), 2u);
  const AddressOverride& portal = address_overrides()[0];
  QCOMPARE(portal.variable, std::string("PHARNEL_PORTAL_URL"));
  // value keeps the text as given, trailing slash included, while BASE_URL has the slash removed.
  QCOMPARE(portal.value, std::string("http://127.0.0.1:9/"));
  QCOMPARE(portal.problem, std::string());
  QCOMPARE(portal.in_use, BASE_URL);
}

void TestConfigOverrides::refused_address_leaves_the_built_in_one() {
  QVERIFY(XINVOICE_BASE_URL.starts_with("https://"));
  QCOMPARE(address_overrides().size(), 2u);
  // A refused override is still listed, with its reason and the built-in address as in_use.
  const AddressOverride& service = address_overrides()[1];
  QCOMPARE(service.variable, std::string("PHARNEL_XINVOICE_URL"));
  QCOMPARE(service.value, std::string("http://xinvoice.example"));
  QVERIFY(service.problem.find("loopback") != std::string::npos);
  QCOMPARE(service.in_use, XINVOICE_BASE_URL);
}

void TestConfigOverrides::both_are_logged_as_warnings() {
  LogTail tail;
  StderrCapture console;
  _log_address_overrides();
  const std::string console_text = console.text();
  const std::string used =
      "[WARNING] app.app_controller: PHARNEL_PORTAL_URL is set: using http://127.0.0.1:9";
  // The text ends at the first words of the reason, so the rest of its wording is not fixed here.
  const std::string refused =
      "[WARNING] app.app_controller: Ignoring PHARNEL_XINVOICE_URL=http://xinvoice.example: plain http";
  // Both the log and the console must carry each message; on a mismatch the whole captured text is
  // printed.
  for (const std::string& text : {tail.text(), console_text}) {
    QVERIFY2(text.find(used) != std::string::npos, text.c_str());
    QVERIFY2(text.find(refused) != std::string::npos, text.c_str());
    QVERIFY(text.find("using the built-in address " + XINVOICE_BASE_URL) != std::string::npos);
  }
}

QTEST_GUILESS_MAIN(TestConfigOverrides)
#include "tst_config_overrides.moc"
