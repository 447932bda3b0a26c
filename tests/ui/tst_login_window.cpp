/*
 * Drives a LoginWindow through its widgets and checks what the user sees and which requests a
 * FakePortal records. Setup ties portal, SessionManager and window together: a test adjusts the
 * portal first, then calls open(), and from then on the window asks for captchas by itself.
 * Replies arrive through the event loop, so the tests wait with QTRY_ macros or a QSignalSpy
 * before they read the captcha label, the message boxes or the recorded requests. The remembered
 * tax codes are state shared between tests; they live in a temporary settings folder and are
 * forgotten before each test.
 */
#include <QAction>
#include <QBuffer>
#include <QCompleter>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/login_window.h"
#include "app/ui/recent_tax_codes.h"
#include "app/ui/widgets.h"
#include "config.h"
#include "support/fake_portal.h"
#include "support/find_widget.h"
#include "support/message_box_closer.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const std::string _USER = "0101234567";
const std::string _PASSWORD = " mat khau ";  // spaces around are part of it
const std::string _ANSWER = "7xk2p";

// Members are destroyed in reverse order: the window first, then the manager it was built on, then
// the portal that serves them. Keep this order when adding members.
struct Setup {
  FakePortal portal;
  std::unique_ptr<SessionManager> manager;
  std::unique_ptr<LoginWindow> window;

  // Only prepares the portal. Opening is a separate step, so a test can still change accounts or
  // captcha replies before the first request goes out.
  Setup() {
    portal.set_captcha(FakePortal::svg_picture(120, 40), _ANSWER);
    portal.set_account(_USER, _PASSWORD);
    portal.set_token("token-abc");
  }
  // The manager must exist before the window, which takes it by reference. Call this once per
  // Setup: a second call would replace the manager while the window built on the old one still
  // exists.
  void open() {
    manager = std::make_unique<SessionManager>(portal.make_client(0.5));
    window = std::make_unique<LoginWindow>(*manager);
    window->show();
  }
  QPushButton* button(const char* name) const { return find_widget<QPushButton>(*window, name); }
  QLineEdit* field(const char* name) const { return find_widget<QLineEdit>(*window, name); }
  QLabel* captcha_image() const { return find_widget<QLabel>(*window, "captcha_image_label"); }
  // Sets the texts as they are, spaces included, and submits nothing; the test then clicks or
  // presses Enter itself.
  void fill(const QString& user, const QString& password, const QString& answer) {
    field("username_input")->setText(user);
    field("password_input")->setText(password);
    field("captcha_input")->setText(answer);
  }
};

// One text member of a login request's body.
std::string sent(const RecordedRequest& request, const char* member) {
  // at() throws when the member is missing and get() when it is not a string, so a changed request
  // body cannot pass for an empty value.
  return nlohmann::ordered_json::parse(request.body).at(member).get<std::string>();
}

// The 30x20 size is what the PNG rows of captcha_decoding_data() expect back.
QString png_base64() {
  return QString::fromStdString(FakePortal::png_picture_base64(30, 20));
}

// A few kilobytes of PNG that decode to 25 million pixels.
QString huge_png_base64() {
  // One bit per pixel keeps the image near 3 MB in memory here; at 32 bits the same 25 million
  // pixels would take 100 MB.
  QImage image(5000, 5000, QImage::Format_Mono);
  // A new QImage has undefined pixels. One uniform value makes the result repeatable and lets PNG
  // compress it to a small size.
  image.fill(0);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QString(bytes.toBase64());
}

}  // namespace

// QTest runs the private slots as tests. A slot ending in _data is not a test itself but supplies
// the rows of the test it is named after. config_home_ removes its folder when this object is
// destroyed.
class TestLoginWindow : public QObject {
  Q_OBJECT
  QTemporaryDir config_home_;

 private slots:
  // The tax codes that sign in are remembered in the settings: never the user's own file.
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8()); }
  // Runs before each test and each data row, so tax codes remembered by a successful login in one
  // test are not offered in the next.
  void init() { forget_tax_codes(); }
  void layout_top_to_bottom();
  void friendly_error_table_data();
  void friendly_error_table();
  void captcha_decoding_data();
  void captcha_decoding();
  void data_uri_and_bare_base64_give_the_same_picture();
  void missing_input_warns_and_sends_nothing_data();
  void missing_input_warns_and_sends_nothing();
  void captcha_failure_keeps_the_previous_captcha();
  void wrong_answer_then_right_answer();
  void undecodable_captcha_still_logs_in_with_its_key();
  void enter_in_any_field_signs_in_data();
  void enter_in_any_field_signs_in();
  void enter_with_a_field_empty_warns_and_sends_nothing();
  void recent_tax_codes_across_a_restart();
};

void TestLoginWindow::layout_top_to_bottom() {
  Setup setup;
  setup.open();
  LoginWindow& window = *setup.window;
  QCOMPARE(window.windowTitle(), QString::fromStdString(APP_TITLE));
  // qobject_cast gives null for any other kind of layout, which the next check turns into a
  // failure instead of a crash.
  auto* layout = qobject_cast<QVBoxLayout*>(window.layout());
  QVERIFY(layout);
  // count() includes spacers and nested layouts too. With as many names in the list below, each at
  // its own index, no unnamed item can sit in between.
  QCOMPARE(layout->count(), 13);
  // Top to bottom, each widget found by its name.
  const QStringList order{"title_label",
                          "username_label",
                          "username_input",
                          "password_label",
                          "password_input",
                          "remember_password_box",
                          "keyring_status_label",
                          "captcha_label",
                          "captcha_image_label",
                          "refresh_captcha_button",
                          "captcha_input",
                          "login_button",
                          "footer"};
  // indexOf() gives -1 for a widget that is not in this layout, so a widget nested elsewhere fails
  // as well as one in the wrong place.
  for (int i = 0; i < order.size(); ++i) {
    QCOMPARE(layout->indexOf(find_widget<QWidget>(window, order[i])), i);
  }
  auto* title = find_widget<QLabel>(window, "title_label");
  QCOMPARE(title->text(), QString::fromStdString(APP_NAME));
  QCOMPARE(title->styleSheet(), QString("font-weight: bold; font-size: 16px;"));
  QCOMPARE(find_widget<QLabel>(window, "username_label")->text(), QString("MST"));
  QCOMPARE(find_widget<QLabel>(window, "password_label")->text(), QString("Mật khẩu"));
  QCOMPARE(find_widget<QLineEdit>(window, "password_input")->echoMode(), QLineEdit::Password);
  QCOMPARE(find_widget<QLabel>(window, "captcha_label")->text(), QString("Captcha"));
  auto* captcha_image = find_widget<QLabel>(window, "captcha_image_label");
  QCOMPARE(captcha_image->height(), 50);
  QCOMPARE(find_widget<QPushButton>(window, "refresh_captcha_button")->text(), QString("↻ Đổi Captcha"));
  QCOMPARE(find_widget<QLineEdit>(window, "captcha_input")->placeholderText(), QString("Nhập captcha"));
  QCOMPARE(find_widget<QPushButton>(window, "login_button")->text(), QString("Đăng nhập"));
  QVERIFY(find_widget<QLabel>(window, "footer")->text().contains(QString::fromStdString(SOMBRIX_URL_FOOTER)));
  // Tab walks the input rows top to bottom.
  QStringList tab_order;
  // The focus chain is a ring that also holds widgets Tab skips, such as labels, so the policy
  // filter picks the real stops. The walk ends once six names are collected.
  for (QWidget* widget = window.username_input; tab_order.size() < 6; widget = widget->nextInFocusChain()) {
    if (widget->focusPolicy() & Qt::TabFocus) tab_order << widget->objectName();
  }
  QCOMPARE(tab_order, QStringList({"username_input", "password_input", "remember_password_box",
                                   "refresh_captcha_button", "captcha_input", "login_button"}));
  // The members are the named widgets.
  QCOMPARE(window.username_input, find_widget<QLineEdit>(window, "username_input"));
  QCOMPARE(window.login_button, find_widget<QPushButton>(window, "login_button"));
  // The first captcha is asked for as soon as the window exists.
  QTRY_VERIFY(!captcha_image->pixmap().isNull());
  // Opening the window costs one request, not one per widget or per repaint.
  QCOMPARE(setup.portal.captcha_requests().size(), 1u);
  // Every widget of the window has a name.
  for (const auto* widget : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Only direct children are checked, because Qt's own widgets may have inner children whose
    // names this window does not control.
    QVERIFY2(!widget->objectName().isEmpty(), widget->metaObject()->className());
  }
}

// Rows pin the order of the checks: signs of 401 win, then 429, then 403. A text with none of them
// is shown whole behind the general login failure message.
void TestLoginWindow::friendly_error_table_data() {
  QTest::addColumn<QString>("failure");
  QTest::addColumn<QString>("shown");
  const QString expired = "Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.";
  const QString limited = "TCT đang giới hạn số lượng yêu cầu. Vui lòng thử lại sau.";
  const QString refused = "Yêu cầu bị từ chối.";
  const QString details = "Sai thông tin đăng nhập hoặc captcha. Chi tiết: ";
  QTest::newRow("kind name 401") << "UnauthorizedError: x" << expired;
  // The marker is matched as a plain substring: "4015" contains "401", so it counts as an expired
  // session although the number is another one.
  QTest::newRow("401 anywhere") << "Lỗi máy chủ TCT (HTTP 4015)." << expired;
  // Both markers are present; the row fails if the 403 check is moved ahead of the 429 check.
  QTest::newRow("429 before 403") << "429 and 403" << limited;
  QTest::newRow("rate-limit kind") << "RateLimitedError" << limited;
  QTest::newRow("403 message") << "Yêu cầu bị từ chối (403)." << refused;
  QTest::newRow("forbidden kind") << "ForbiddenError" << refused;
  // The friendly text itself contains no "401", so feeding it back in does not map to itself but
  // lands in the general case.
  QTest::newRow("401 message has no marker") << expired << details + expired;
  QTest::newRow("429 message has no marker")
      << "TCT đang giới hạn số lượng yêu cầu." << details + "TCT đang giới hạn số lượng yêu cầu.";
  QTest::newRow("case-sensitive") << "unauthorizederror" << details + "unauthorizederror";
  // An empty failure still gives a message, with nothing after "Chi tiết: ".
  QTest::newRow("empty") << "" << details;
}

void TestLoginWindow::friendly_error_table() {
  QFETCH(QString, failure);
  QFETCH(QString, shown);
  // Called on the class, without a window or portal, since the result depends on the text alone.
  QCOMPARE(LoginWindow::_friendly_error(failure), shown);
}

void TestLoginWindow::captcha_decoding_data() {
  QTest::addColumn<QString>("content");
  QTest::addColumn<QSize>("size");  // invalid: no picture
  const QString svg = QString::fromStdString(FakePortal::svg_picture(120, 40));
  QString view_box_only = svg;
  // Relies on svg_picture() writing the attributes exactly like this. If it stopped doing so,
  // replace() would change nothing and the row would fail with 120x40 instead of 150x50.
  view_box_only.replace("width=\"120\" height=\"40\"", "viewBox=\"0 0 150 50\"");
  QString wrapped = png_base64();
  // Breaks the text after every 60 characters. The step is 61 because each inserted break shifts
  // the rest by one: breaks go to 60, 121, 182 and so on.
  for (qsizetype at = 60; at < wrapped.size(); at += 61) wrapped.insert(at, '\n');
  QTest::newRow("SVG") << svg << QSize(120, 40);
  QTest::newRow("SVG after line breaks") << "\r\n\n  " + svg << QSize(120, 40);
  QTest::newRow("SVG with XML declaration")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg << QSize(120, 40);
  // Without width and height the size comes from the view box.
  QTest::newRow("SVG with view box only") << view_box_only << QSize(150, 50);
  QTest::newRow("bare Base64 PNG") << png_base64() << QSize(30, 20);
  QTest::newRow("data URI PNG") << "data:image/png;base64," + png_base64() << QSize(30, 20);
  QTest::newRow("Base64 with line breaks") << wrapped << QSize(30, 20);
  // Large pictures are shrunk to the label's height (50) and at most 400 wide, proportions kept.
  const QString huge = QString::fromStdString(FakePortal::svg_picture(30000, 30000));
  QTest::newRow("SVG declaring 30000x30000") << huge << QSize(50, 50);
  QString huge_view_box = huge;
  huge_view_box.replace("width=\"30000\" height=\"30000\"", "viewBox=\"0 0 30000 30000\"");
  QTest::newRow("SVG with a huge view box only") << huge_view_box << QSize(50, 50);
  // The width limit decides here: at height 50 the picture would be 500 wide, so it is scaled to
  // 400 instead, which leaves a height of 40.
  QTest::newRow("wide SVG") << QString::fromStdString(FakePortal::svg_picture(30000, 3000)) << QSize(400, 40);
  // The height limit decides here: 200 is brought down to 50, a quarter, and 800 becomes 200, well
  // under 400.
  QTest::newRow("large PNG") << QString::fromStdString(FakePortal::png_picture_base64(800, 200))
                             << QSize(200, 50);
  // Not shrunk like the 800x200 PNG but refused: the result is a null picture.
  QTest::newRow("PNG declaring 5000x5000") << huge_png_base64() << QSize();
  QTest::newRow("broken SVG") << "<svg><rect" << QSize();
  QTest::newRow("data URI without comma") << "data:image/png;base64" << QSize();
  QTest::newRow("plain text") << "not a picture at all" << QSize();
  // Valid Base64, so decoding the text succeeds and it is the image step that has to reject the
  // bytes.
  QTest::newRow("Base64 of no image") << QString(QByteArray("hello world").toBase64()) << QSize();
  QTest::newRow("empty") << "" << QSize();
}

void TestLoginWindow::captcha_decoding() {
  QFETCH(QString, content);
  QFETCH(QSize, size);
  const QPixmap pixmap = _decode_captcha_image(content);
  // A default QSize is -1 by -1 and therefore invalid, which is how a row says that no picture
  // must come out.
  if (!size.isValid()) {
    QVERIFY(pixmap.isNull());
    return;
  }
  QVERIFY(!pixmap.isNull());
  QCOMPARE(pixmap.size(), size);
  // Something was drawn: the picture is not all transparent.
  const QImage image = pixmap.toImage();
  // Samples one pixel a quarter of the way in, (30, 10) for a 120x40 picture. A blank pixmap of
  // the right size would pass the checks above but fail here.
  QVERIFY(qAlpha(image.pixel(size.width() / 4, size.height() / 4)) > 0);
}

void TestLoginWindow::data_uri_and_bare_base64_give_the_same_picture() {
  const QImage bare = _decode_captcha_image(png_base64()).toImage();
  const QImage uri = _decode_captcha_image("data:image/png;base64," + png_base64()).toImage();
  QVERIFY(!bare.isNull());
  // Compares the pixels, which is stricter than the size check in captcha_decoding().
  QCOMPARE(uri, bare);
}

// Rows with captcha_loads false leave the window without any captcha, which shows which of the two
// warnings comes first.
void TestLoginWindow::missing_input_warns_and_sends_nothing_data() {
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("password");
  QTest::addColumn<QString>("answer");
  QTest::addColumn<bool>("captcha_loads");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("text");
  const QString missing = "Vui lòng nhập đầy đủ MST, mật khẩu và captcha.";
  // A tax code of spaces counts as empty.
  QTest::newRow("no tax code") << "  "
                               << "pw"
                               << "abc" << true << "Thiếu thông tin" << missing;
  QTest::newRow("no password") << "0101"
                               << ""
                               << "abc" << true << "Thiếu thông tin" << missing;
  QTest::newRow("answer of spaces") << "0101"
                                    << "pw"
                                    << "   " << true << "Thiếu thông tin" << missing;
  // Both problems are present, and the empty field is reported, not the captcha that is not ready.
  QTest::newRow("empty field before captcha") << ""
                                              << "pw"
                                              << "abc" << false << "Thiếu thông tin" << missing;
  // A password of spaces counts as filled in, because spaces can belong to a password. The check
  // therefore gets past the fields and stops at the captcha.
  QTest::newRow("no captcha yet") << "0101"
                                  << "   "
                                  << "abc" << false << "Captcha"
                                  << "Captcha chưa sẵn sàng, vui lòng thử lại.";
}

void TestLoginWindow::missing_input_warns_and_sends_nothing() {
  QFETCH(QString, user);
  QFETCH(QString, password);
  QFETCH(QString, answer);
  QFETCH(bool, captcha_loads);
  QFETCH(QString, title);
  QFETCH(QString, text);
  MessageBoxCloser closer;
  Setup setup;
  // Must come before open(), since the window asks for its first captcha as soon as it exists.
  if (!captcha_loads) setup.portal.fail_captcha_with(FakeResponse::json("{}", 403));
  setup.open();
  if (captcha_loads) {
    QTRY_VERIFY(!setup.captcha_image()->pixmap().isNull());
  } else {
    QTRY_COMPARE(closer.count(), 1);  // the captcha failure
  }
  // 0 when the captcha loaded and 1 when its failure was already reported, so the wait below
  // counts only the box caused by the click.
  const int before = closer.count();
  setup.fill(user, password, answer);
  QTest::mouseClick(setup.button("login_button"), Qt::LeftButton);
  QTRY_COMPARE(closer.count(), before + 1);
  QCOMPARE(closer.boxes().back().title, title);
  QCOMPARE(closer.boxes().back().text, text);
  QCOMPARE(closer.boxes().back().icon, QMessageBox::Warning);
  // The button must stay usable after a warning, or the user could not correct the input and try
  // again.
  QVERIFY(setup.button("login_button")->isEnabled());
  QVERIFY(setup.portal.login_requests().empty());
}

void TestLoginWindow::captcha_failure_keeps_the_previous_captcha() {
  MessageBoxCloser closer;
  Setup setup;
  setup.open();
  QTRY_VERIFY(!setup.captcha_image()->pixmap().isNull());
  // Only now, after the first captcha has arrived, so that there is a previous one to keep.
  setup.portal.fail_captcha_with(FakeResponse::json("{}", 403));
  setup.field("captcha_input")->setText("typed");
  QTest::mouseClick(setup.button("refresh_captcha_button"), Qt::LeftButton);
  // Checked without waiting for the reply: the click itself drops the typed answer, even though
  // the refresh then fails.
  QVERIFY(setup.field("captcha_input")->text().isEmpty());
  QTRY_COMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].title, QString("Lỗi Captcha"));
  QCOMPARE(closer.boxes()[0].text, QString("Không thể tải captcha: Yêu cầu bị từ chối (403)."));
  QCOMPARE(closer.boxes()[0].icon, QMessageBox::Warning);
  // Plain text keeps characters like "<" in a failure message from being read as markup.
  QCOMPARE(closer.boxes()[0].text_format, Qt::PlainText);
  QVERIFY(!setup.captcha_image()->pixmap().isNull());

  // The spy must be connected before the click, as it records only the signals sent after it was
  // made.
  QSignalSpy succeeded(setup.window.get(), &LoginWindow::login_succeeded);
  setup.fill(QString::fromStdString(_USER), QString::fromStdString(_PASSWORD),
             QString::fromStdString(_ANSWER));
  QTest::mouseClick(setup.button("login_button"), Qt::LeftButton);
  QVERIFY(succeeded.wait());
  // The key belongs to the first captcha, so picture and key were kept together and the old answer
  // still signs in.
  QCOMPARE(sent(setup.portal.login_requests().at(0), "ckey"), std::string("captcha-1"));
}

void TestLoginWindow::wrong_answer_then_right_answer() {
  Setup setup;
  std::size_t captchas_while_box_open = 0;
  // Starts as "unset" so that an empty password seen by the callback differs from a callback that
  // never ran.
  QString password_while_box_open = "unset";
  // Declared after the setup it refers to, so it is destroyed first. The callback looks at the
  // window while a box is up, which cannot be seen after the box is closed.
  MessageBoxCloser closer([&](const ShownBox&) {
    captchas_while_box_open = setup.portal.captcha_requests().size();
    password_while_box_open = setup.field("password_input")->text();
  });
  setup.open();
  QTRY_VERIFY(!setup.captcha_image()->pixmap().isNull());
  QCOMPARE(setup.captcha_image()->pixmap().size(), QSize(120, 40));
  // The next captcha has another size, so its arrival shows in the label.
  setup.portal.set_captcha(FakePortal::svg_picture(100, 30), _ANSWER);
  QSignalSpy succeeded(setup.window.get(), &LoginWindow::login_succeeded);

  setup.fill(" " + QString::fromStdString(_USER) + "  ", QString::fromStdString(_PASSWORD), "wrong");
  QTest::mouseClick(setup.button("login_button"), Qt::LeftButton);
  // Checked right after the click, while the login is still under way; the button is enabled again
  // once it has failed or succeeded.
  QVERIFY(!setup.button("login_button")->isEnabled());
  QTRY_COMPARE(closer.count(), 1);
  const ShownBox box = closer.boxes()[0];
  QCOMPARE(box.title, QString("Đăng nhập thất bại"));
  QCOMPARE(box.text, QString("Sai thông tin đăng nhập hoặc captcha. Chi tiết: "
                             "Mã captcha hoặc thông tin đăng nhập không đúng."));
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.text_format, Qt::PlainText);
  // The password is cleared before the box opens, not when the user closes it.
  QCOMPARE(password_while_box_open, QString());
  QCOMPARE(captchas_while_box_open, 1u);  // the new captcha waits for the box to close
  QTRY_COMPARE(setup.portal.captcha_requests().size(), 2u);
  QVERIFY(setup.button("login_button")->isEnabled());
  QVERIFY(setup.field("captcha_input")->text().isEmpty());
  // The tax code stays exactly as typed, spaces included, so only password and captcha have to be
  // entered again.
  QCOMPARE(setup.field("username_input")->text(), " " + QString::fromStdString(_USER) + "  ");
  QCOMPARE(succeeded.count(), 0);

  // The size change from 120x40 to 100x30 is the sign that the second captcha is in place; the
  // next login must use its key.
  QTRY_COMPARE(setup.captcha_image()->pixmap().size(), QSize(100, 30));
  setup.fill(QString::fromStdString(_USER), QString::fromStdString(_PASSWORD),
             " " + QString::fromStdString(_ANSWER));
  QTest::mouseClick(setup.button("login_button"), Qt::LeftButton);
  QVERIFY(succeeded.wait());
  // First signal, first argument: the session that came with the successful login.
  const auto session = succeeded.at(0).at(0).value<AuthSession>();
  QCOMPARE(session.token, std::string("token-abc"));
  QVERIFY(setup.button("login_button")->isEnabled());
  const RecordedRequest last = setup.portal.login_requests().back();
  QCOMPARE(sent(last, "username"), _USER);
  // The password goes out with its outer spaces, while the answer, typed with a leading space,
  // goes out trimmed.
  QCOMPARE(sent(last, "password"), _PASSWORD);
  QCOMPARE(sent(last, "cvalue"), _ANSWER);
  QCOMPARE(sent(last, "ckey"), std::string("captcha-2"));
}

void TestLoginWindow::undecodable_captcha_still_logs_in_with_its_key() {
  MessageBoxCloser closer;
  Setup setup;
  setup.open();
  QTRY_VERIFY(!setup.captcha_image()->pixmap().isNull());
  setup.portal.set_captcha("%%% neither SVG nor Base64 %%%", _ANSWER);
  QTest::mouseClick(setup.button("refresh_captcha_button"), Qt::LeftButton);
  // The picture disappearing is the sign that the new content has arrived and could not be drawn.
  QTRY_VERIFY(setup.captcha_image()->pixmap().isNull());
  QSignalSpy succeeded(setup.window.get(), &LoginWindow::login_succeeded);
  setup.fill(QString::fromStdString(_USER), QString::fromStdString(_PASSWORD),
             QString::fromStdString(_ANSWER));
  QTest::mouseClick(setup.button("login_button"), Qt::LeftButton);
  QVERIFY(succeeded.wait());
  // The key of the second captcha is used although its picture could not be shown: a failed
  // decoding must not bring back the old key.
  QCOMPARE(sent(setup.portal.login_requests().at(0), "ckey"), std::string("captcha-2"));
  // Content that cannot be decoded is no captcha failure, so no box opens.
  QCOMPARE(closer.count(), 0);
}

void TestLoginWindow::enter_in_any_field_signs_in_data() {
  QTest::addColumn<QString>("field");
  QTest::newRow("tax code") << "username_input";
  QTest::newRow("password") << "password_input";
  QTest::newRow("captcha answer") << "captcha_input";
}

void TestLoginWindow::enter_in_any_field_signs_in() {
  QFETCH(QString, field);
  Setup setup;
  MessageBoxCloser closer;
  setup.open();
  QTRY_VERIFY(!setup.window->captcha_image_label->pixmap().isNull());
  QSignalSpy succeeded(setup.window.get(), &LoginWindow::login_succeeded);
  setup.fill(QString::fromStdString(_USER), QString::fromStdString(_PASSWORD),
             QString::fromStdString(_ANSWER));
  auto* input = setup.window->findChild<QLineEdit*>(field);
  QVERIFY(input);
  input->setFocus();
  QTest::keyClick(input, Qt::Key_Return);
  // Read before the event loop handles a reply, so it shows that Enter itself started the login.
  QVERIFY(!setup.window->login_button->isEnabled());
  QTest::keyClick(input, Qt::Key_Enter);  // a second Enter while the first login runs sends nothing
  QVERIFY(succeeded.wait());
  // Counted after the first login has finished; a login started by the second key press would make
  // it two.
  QCOMPARE(setup.portal.login_requests().size(), 1u);
  QCOMPARE(setup.window->signed_in_tax_code(), QString::fromStdString(_USER));
  QCOMPARE(closer.count(), 0);
}

void TestLoginWindow::enter_with_a_field_empty_warns_and_sends_nothing() {
  Setup setup;
  MessageBoxCloser closer;
  setup.open();
  QTRY_VERIFY(!setup.window->captcha_image_label->pixmap().isNull());
  setup.fill(QString::fromStdString(_USER), QString::fromStdString(_PASSWORD), "");
  // Enter in a filled field still checks the other ones: here only the captcha answer is empty.
  QTest::keyClick(setup.window->password_input, Qt::Key_Return);
  QTRY_COMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].title, QString("Thiếu thông tin"));
  QCOMPARE(setup.portal.login_requests().size(), 0u);
}

void TestLoginWindow::recent_tax_codes_across_a_restart() {
  const std::string other = "0319876543";
  const std::string branch = "0101234567-001";
  // Signs in once and then fetches a fresh captcha for the next call. The check macros return from
  // this lambda only, so after a failure the test goes on, though it is recorded as failed.
  auto sign_in = [](Setup& setup, const std::string& user) {
    QTRY_VERIFY(!setup.window->captcha_image_label->pixmap().isNull());
    QSignalSpy succeeded(setup.window.get(), &LoginWindow::login_succeeded);
    setup.fill(QString::fromStdString(user), QString::fromStdString(_PASSWORD),
               QString::fromStdString(_ANSWER));
    QTest::keyClick(setup.window->captcha_input, Qt::Key_Return);
    QVERIFY(succeeded.wait());
    // The next login needs the next captcha; its own width shows when it has arrived.
    const int width = setup.window->captcha_image_label->pixmap().width() + 1;
    // Set before the refresh, so that the request gets the new picture. Widths run 121, 122 and so
    // on from the first 120, which is small enough not to be scaled.
    setup.portal.set_captcha(FakePortal::svg_picture(width, 40), _ANSWER);
    setup.window->refresh_captcha_button->click();
    QTRY_COMPARE(setup.window->captcha_image_label->pixmap().width(), width);
  };
  LogTail log;
  {
    // The inner block ends the first window, manager and portal before the second Setup starts, as
    // a restart would; only the saved settings carry over.
    Setup first;
    first.portal.add_account(other, _PASSWORD);
    first.portal.add_account(branch, _PASSWORD);
    // The first start of all offers nothing.
    first.open();
    QVERIFY(!first.window->form->recent_tax_codes_action->isVisible());
    // _USER signs in twice. The second time moves it to the front instead of listing it again,
    // giving _USER, branch, other.
    for (const auto& user : {_USER, other, branch, _USER}) sign_in(first, user);
  }
  Setup again;
  again.open();
  const QStringList newest_first = {QString::fromStdString(_USER), QString::fromStdString(branch),
                                    QString::fromStdString(other)};
  QCOMPARE(recent_tax_codes(), newest_first);
  auto* model = qobject_cast<QStringListModel*>(again.window->username_input->completer()->model());
  QCOMPARE(model->stringList(), newest_first);
  // The codes are only offered; the field is not filled in for the user.
  QVERIFY(again.window->username_input->text().isEmpty());

  // The menu of the field offers them, and picking one fills the field.
  QAction* open_menu = again.window->findChild<QAction*>("recent_tax_codes_action");
  QVERIFY(open_menu && open_menu->isVisible());
  // The menu is looked up after this trigger, once the action has opened it.
  open_menu->trigger();
  QMenu* menu = again.window->findChild<QMenu*>("recent_tax_codes_menu");
  QVERIFY(menu);
  QStringList offered;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) offered << action->text();
  QCOMPARE(offered, newest_first + QStringList{"Xóa danh sách MST đã lưu"});
  // Entry 1 is the second newest code, the branch, so the pick differs from the first entry.
  menu->actions()[1]->trigger();
  QCOMPARE(again.window->username_input->text(), QString::fromStdString(branch));

  // No password and no captcha answer anywhere: not in the settings file, not in the log.
  const QString settings_file = QSettings(PROGRAM_SETTINGS_ORG, PROGRAM_SETTINGS_APP).fileName();
  // Makes sure the file read below is the one in the temporary folder.
  QVERIFY(settings_file.startsWith(config_home_.path()));
  QFile file(settings_file);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  // Shows that the file really holds saved codes; without this, an empty file would pass the
  // checks for absent secrets.
  QVERIFY(saved.contains(QByteArray::fromStdString(other)));
  // The password is also looked for without its outer spaces, in case it was trimmed before being
  // written.
  for (const std::string& secret : {_PASSWORD, std::string("mat khau"), _ANSWER}) {
    QVERIFY2(!saved.contains(QByteArray::fromStdString(secret)), secret.c_str());
    QVERIFY2(log.text().find(secret) == std::string::npos, secret.c_str());
  }

  // Forgotten: the menu goes, and so does the list.
  again.window->findChild<QAction*>("forget_tax_codes_action")->trigger();
  QVERIFY(recent_tax_codes().isEmpty());
  // The action and the model fetched earlier are checked again, so the open window has to update
  // them in place, without another restart.
  QVERIFY(!open_menu->isVisible());
  QVERIFY(model->stringList().isEmpty());
}

// The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp file and
// not in a header.
QTEST_MAIN(TestLoginWindow)
#include "tst_login_window.moc"
