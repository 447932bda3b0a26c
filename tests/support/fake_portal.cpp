/*
 * Plays the portal's side of signing in, and holds helpers that sign a session in and tell what a
 * server was asked. The two answering methods first hand out a scripted failure if one is queued,
 * and otherwise answer from the state that the setters fill. A captcha has to be fetched before a
 * login, because the login must name the key handed out last. One mutex guards this state, so it
 * can be changed while the server is answering.
 */
#include "support/fake_portal.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <nlohmann/json.hpp>

#include "app/services/captcha_service.h"
#include "config.h"
#include "support/test_helpers.h"

namespace pharnel::testing {

FakePortal::FakePortal() : captcha_content_(svg_picture()) {
  server_.route("GET", CAPTCHA_ENDPOINT, [this](const RecordedRequest&) { return answer_captcha(); });
  server_.route("POST", LOGIN_ENDPOINT,
                [this](const RecordedRequest& request) { return answer_login(request); });
}

void FakePortal::set_captcha(std::string content, std::string answer) {
  std::lock_guard lock(mutex_);
  captcha_content_ = std::move(content);
  captcha_answer_ = std::move(answer);
}

void FakePortal::set_account(std::string username, std::string password) {
  std::lock_guard lock(mutex_);
  username_ = std::move(username);
  password_ = std::move(password);
}

void FakePortal::set_token(std::string token, std::string token_member) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
  token_member_ = std::move(token_member);
}

void FakePortal::add_account(std::string username, std::string password) {
  std::lock_guard lock(mutex_);
  other_accounts_.emplace_back(std::move(username), std::move(password));
}

// Logins are counted with this off as well: switched on after one login, the next token ends in
// "-2".
void FakePortal::issue_new_token_per_login(bool fresh) {
  std::lock_guard lock(mutex_);
  fresh_tokens_ = fresh;
}

// One entry is used up per request, so a client that retries needs a copy queued for each attempt.
void FakePortal::fail_captcha_with(FakeResponse response) {
  std::lock_guard lock(mutex_);
  captcha_failures_.push_back(std::move(response));
}

void FakePortal::fail_login_with(FakeResponse response) {
  std::lock_guard lock(mutex_);
  login_failures_.push_back(std::move(response));
}

namespace {

std::vector<RecordedRequest> requests_to(const FakeHttpServer& server, const std::string& method,
                                         const std::string& path) {
  std::vector<RecordedRequest> found;
  for (auto& request : server.requests()) {
    if (request.method == method && request.path == path) found.push_back(std::move(request));
  }
  return found;
}

}  // namespace

std::vector<RecordedRequest> FakePortal::captcha_requests() const {
  return requests_to(server_, "GET", CAPTCHA_ENDPOINT);
}

std::vector<RecordedRequest> FakePortal::login_requests() const {
  return requests_to(server_, "POST", LOGIN_ENDPOINT);
}

// Before the first captcha this gives "captcha-0", a key that no answer has carried.
std::string FakePortal::latest_captcha_key() const {
  std::lock_guard lock(mutex_);
  return "captcha-" + std::to_string(captcha_count_);
}

FakeResponse FakePortal::answer_captcha() {
  std::lock_guard lock(mutex_);
  if (!captcha_failures_.empty()) {
    FakeResponse failure = std::move(captcha_failures_.front());
    captcha_failures_.pop_front();
    return failure;
  }
  // Counted only for a captcha really served: a scripted failure after "captcha-1" leaves that key
  // the latest, and a login with it still passes.
  ++captcha_count_;
  const nlohmann::ordered_json body = {
      {"key", "captcha-" + std::to_string(captcha_count_)}, {"content", captcha_content_}, {"ttl", 120}};
  return FakeResponse::json(body.dump());
}

// The same answer for a wrong account, key or captcha answer and for an unreadable body. It
// touches no state, so answer_login can call it with mutex_ held.
FakeResponse FakePortal::rejected_login() {
  return FakeResponse::json(R"({"message":"Mã captcha hoặc thông tin đăng nhập không đúng."})", 400);
}

FakeResponse FakePortal::answer_login(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  if (!login_failures_.empty()) {
    FakeResponse failure = std::move(login_failures_.front());
    login_failures_.pop_front();
    return failure;
  }
  // With exceptions off, a broken body gives a discarded value, which is no object; `text` then
  // yields empty strings, as it does for a missing or non-string member.
  const auto body = nlohmann::ordered_json::parse(request.body, nullptr, false);
  const auto text = [&](const char* name) {
    return body.is_object() && body.contains(name) && body[name].is_string() ? body[name].get<std::string>()
                                                                             : std::string();
  };
  bool known = text("username") == username_ && text("password") == password_;
  for (const auto& [username, password] : other_accounts_)
    known = known || (text("username") == username && text("password") == password);
  // latest_captcha_key() would lock mutex_ a second time, so the key is rebuilt here. A login does
  // not use the key up: it stays good until the next captcha is served.
  const bool accepted = known && text("ckey") == "captcha-" + std::to_string(captcha_count_) &&
                        text("cvalue") == captcha_answer_;
  if (!accepted) return rejected_login();
  ++logins_;
  const std::string token = fresh_tokens_ ? token_ + "-" + std::to_string(logins_) : token_;
  const nlohmann::ordered_json answer = {{token_member_, token}, {"expires_in", 1800}};
  return FakeResponse::json(answer.dump());
}

std::unique_ptr<HttpClient> FakePortal::make_client(double timeout_seconds) const {
  return std::make_unique<HttpClient>(base_url(), std::make_shared<RateLimiter>(0.001, 3, std::vector{0.01}),
                                      timeout_seconds);
}

// `repeat` is four for 429, 502 and the stall, and one for the rest. Queued that often, a client
// that wrongly tries again after a 401 finds the queue empty and gets the ordinary answer, so the
// expected failure does not appear.
std::vector<BadAnswer> FakePortal::failing_answers() {
  FakeResponse stall;
  stall.stall = true;
  FakeResponse cut = FakeResponse::json(R"({"key":"captcha-1","content":"<svg/>","token":"t"})");
  cut.cut_mid_body = true;
  FakeResponse redirect = FakeResponse::text("<html>moved</html>", 302);
  redirect.headers.emplace_back("Location", "/dang-nhap");
  const auto not_data = [](int status) {
    return "Máy chủ 127.0.0.1 trả về nội dung không phải dữ liệu như mong đợi (HTTP " +
           std::to_string(status) + "), có thể do máy chủ đang bảo trì. Vui lòng thử lại sau.";
  };
  return {
      {"401", FakeResponse::json("{}", 401), 1, "Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại."},
      {"403", FakeResponse::json("{}", 403), 1, "Yêu cầu bị từ chối (403)."},
      {"429 on every attempt", FakeResponse::json("{}", 429), 4, "TCT đang giới hạn số lượng yêu cầu."},
      {"502 on every attempt", FakeResponse::text("bad gateway", 502), 4, "Lỗi máy chủ TCT (HTTP 502)."},
      {"stall on every attempt", stall, 4, "Hết thời gian chờ máy chủ 127.0.0.1 phản hồi."},
      {"cut mid-answer", cut, 1, "Lỗi kết nối mạng với máy chủ 127.0.0.1: ", false},
      {"redirect", redirect, 1, not_data(302)},
      {"not JSON", FakeResponse::text("<html>Bảo trì</html>"), 1, not_data(200)},
      {"empty body", FakeResponse::text(""), 1, not_data(200)},
  };
}

// The rectangle keeps a margin of 2 on each side, so a picture of 120 by 40 holds one of 116 by
// 36; both sizes must be above 4 to leave any of it.
std::string FakePortal::svg_picture(int width, int height) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\"><rect x=\"2\" y=\"2\" width=\"" + std::to_string(width - 4) +
         "\" height=\"" + std::to_string(height - 4) + "\" fill=\"#336699\"/></svg>";
}

std::string FakePortal::png_picture_base64(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.fillRect(2, 2, width / 2, height / 2, Qt::darkBlue);
  // The painter has to let go of the image before it is saved.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

// The strings are taken by value because the coroutine may suspend before it uses them; `session`
// is held by reference and must outlive the task. The key is that of the captcha fetched here, so
// another fetch in between would make the login fail.
QCoro::Task<AuthSession> login_through_captcha(SessionManager& session, std::string username,
                                               std::string password, std::string answer) {
  CaptchaService captchas(session.http_client());
  const CaptchaResponse captcha = co_await captchas.get_captcha();
  co_return co_await session.login(std::move(username), std::move(password), captcha.key, std::move(answer));
}

// Replaces the portal's captcha and main account, and they stay replaced afterwards; accounts
// added with add_account are kept.
void sign_in_to_fake_portal(FakePortal& portal, SessionManager& session, const std::string& company) {
  const std::string password = "Mat-khau 1";
  const std::string answer = "k3y5";
  portal.set_captcha(FakePortal::svg_picture(), answer);
  portal.set_account(company, password);
  run_on_loop<AuthSession>([&] { return login_through_captcha(session, company, password, answer); });
}

std::size_t detail_request_count(const FakeHttpServer& server) {
  std::size_t count = 0;
  for (const auto& request : server.requests()) {
    if (request.path == INVOICE_DETAIL_ENDPOINT || request.path == INVOICE_SCO_DETAIL_ENDPOINT) ++count;
  }
  return count;
}

// The source's path is part of the key, so one invoice asked from both sources gets two entries.
// After the path, nbmst 0101234567, khmshdon 1, khhdon C26TAA and shdon 17 give
// "?0101234567/1C26TAA/17"; a missing parameter shows as "?".
std::map<std::string, int> detail_requests_by_invoice(const FakeHttpServer& server) {
  std::map<std::string, int> asked;
  for (const auto& request : server.requests()) {
    if (request.path != INVOICE_DETAIL_ENDPOINT && request.path != INVOICE_SCO_DETAIL_ENDPOINT) continue;
    const auto field = [&request](const char* name) { return request.query_value(name).value_or("?"); };
    ++asked[request.path + "?" + field("nbmst") + "/" + field("khmshdon") + field("khhdon") + "/" +
            field("shdon")];
  }
  return asked;
}

}  // namespace pharnel::testing
