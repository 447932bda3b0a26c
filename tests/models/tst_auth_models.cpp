/*
 * Reads captcha and login answers from literal JSON and writes the login request body, with no
 * network involved. The tables pair an answer with the field or the exact error text it must give.
 * Because ordered_json keeps members in the order they came, comparing dumped text also checks
 * their order.
 */
#include <QTest>

#include "app/models/auth_models.h"
#include "app/utils/errors.h"

using namespace pharnel;
using json = nlohmann::ordered_json;

class TestAuthModels : public QObject {
  Q_OBJECT
 private slots:
  void captcha_keeps_extra_members();
  void malformed_captcha_names_the_field_data();
  void malformed_captcha_names_the_field();
  void login_body_members_in_order();
  void token_member_choice_data();
  void token_member_choice();
};

void TestAuthModels::captcha_keeps_extra_members() {
  const auto captcha =
      CaptchaResponse::from_json(json::parse(R"({"key":"k1","ttl":120,"content":"<svg/>"})"));
  QCOMPARE(captcha.key, std::string("k1"));
  QCOMPARE(captcha.content, std::string("<svg/>"));
  // Members without a field of their own go to extra with their JSON kind kept: 120 stays a
  // number.
  QCOMPARE(captcha.extra.dump(), std::string(R"({"ttl":120})"));
}

// A value of the wrong kind is refused, not converted, so the number 12 as key fails just as null
// or a missing key does. An answer that is not an object gets its own message, since no field can
// be named.
void TestAuthModels::malformed_captcha_names_the_field_data() {
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QString>("message");
  const QString key = "Captcha response field 'key' is missing or is not text.";
  const QString content = "Captcha response field 'content' is missing or is not text.";
  QTest::newRow("key null") << R"({"key":null,"content":"x"})" << key;
  QTest::newRow("key missing") << R"({"content":"x"})" << key;
  QTest::newRow("key a number") << R"({"key":12,"content":"x"})" << key;
  QTest::newRow("content null") << R"({"key":"k","content":null})" << content;
  QTest::newRow("content an object") << R"({"key":"k","content":{}})" << content;
  QTest::newRow("an array") << "[]"
                            << "Captcha response is not a JSON object.";
  QTest::newRow("a text") << R"("captcha")"
                          << "Captcha response is not a JSON object.";
}

void TestAuthModels::malformed_captcha_names_the_field() {
  QFETCH(QString, answer);
  QFETCH(QString, message);
  try {
    CaptchaResponse::from_json(json::parse(answer.toStdString()));
    // Reached only if the malformed answer was read without an exception.
    QFAIL("accepted");
  } catch (const ValueError& error) {
    QCOMPARE(QString::fromUtf8(error.what()), message);
  }
}

void TestAuthModels::login_body_members_in_order() {
  // The values follow the order of the struct's fields. The quotes in the password must come out
  // escaped, or the body would stop being valid JSON.
  const LoginRequest request{"captcha-7", "x9y8", "0101234567", "p@ss \"word\""};
  const std::string expected =
      "{\"ckey\":\"captcha-7\",\"cvalue\":\"x9y8\",\"username\":\"0101234567\",\"password\":\"p@ss "
      "\\\"word\\\"\"}";
  QCOMPARE(request.to_json().dump(), expected);
}

// A candidate that is empty, null or not text is passed over and the next name is tried.
void TestAuthModels::token_member_choice_data() {
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QString>("token");  // empty: no usable token
  QTest::newRow("token") << R"({"token":"t1"})"
                         << "t1";
  // The name decides, not the position: jwt comes first in the answer and token still wins.
  QTest::newRow("token before jwt") << R"({"jwt":"j","token":"t1"})"
                                    << "t1";
  QTest::newRow("empty token, access_token") << R"({"token":"","access_token":"a1"})"
                                             << "a1";
  QTest::newRow("null token, jwt") << R"({"token":null,"jwt":"j1"})"
                                   << "j1";
  QTest::newRow("numeric token, accessToken") << R"({"token":5,"accessToken":"c1"})"
                                              << "c1";
  // The number is not turned into the text "12345"; with no other candidate the answer counts as
  // having no token.
  QTest::newRow("only a numeric token") << R"({"token":12345})"
                                        << "";
  QTest::newRow("token an object") << R"({"token":{"value":"t"}})"
                                   << "";
  QTest::newRow("all empty") << R"({"token":"","access_token":"","jwt":"","accessToken":""})"
                             << "";
  QTest::newRow("other member only") << R"({"id_token":"x","note":"ok"})"
                                     << "";
}

void TestAuthModels::token_member_choice() {
  QFETCH(QString, answer);
  QFETCH(QString, token);
  const json response = json::parse(answer.toStdString());
  try {
    const AuthSession session = AuthSession::from_response(response);
    QCOMPARE(QString::fromStdString(session.token), token);
    // The complete answer is kept beside the token, so members that were not chosen stay readable.
    QVERIFY(session.raw_response == response);
  } catch (const ValueError& error) {
    // A row that names a token must not end here; the exception is right only for rows with an
    // empty token column.
    QVERIFY(token.isEmpty());
    QCOMPARE(QString::fromUtf8(error.what()),
             QString("Login response did not contain a recognizable token field."));
  }
}

QTEST_APPLESS_MAIN(TestAuthModels)
#include "tst_auth_models.moc"
