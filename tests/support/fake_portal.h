#pragma once
// A fake tax portal on a FakeHttpServer: the captcha and login routes, scriptable per test.
// Further portal routes (invoice search, details) are installed on server() by their own
// helpers, so this class stays about signing in.

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/infrastructure/http_client.h"
#include "app/services/session_manager.h"
#include "support/fake_http_server.h"

namespace pharnel::testing {

// An answer that a portal call must turn into a given failure text. `repeat` copies cover
// the retries; `whole` says whether the text is the whole failure or only its beginning.
struct BadAnswer {
  std::string name;
  FakeResponse response;
  int repeat = 1;
  std::string failure;
  bool whole = true;

  bool matches(const std::string& text) const { return whole ? text == failure : text.starts_with(failure); }
};

class FakePortal {
 public:
  FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  FakeHttpServer& server() { return server_; }
  std::string base_url() const { return server_.base_url(); }

  // Every captcha served carries this picture and expects this answer; each gets a new key
  // ("captcha-1", "captcha-2", ...), and a login must name the latest key.
  void set_captcha(std::string content, std::string answer);
  // The one account that may log in, and the token a successful login returns (under
  // `token_member`, so other member names can be tried).
  void set_account(std::string username, std::string password);
  void set_token(std::string token, std::string token_member = "token");
  // Further accounts that may log in too (another company of the same accountant).
  void add_account(std::string username, std::string password);
  // Each successful login returns a token of its own: the token set, "-" and the count of
  // successful logins so far ("fake-portal-token-2").
  void issue_new_token_per_login(bool fresh = true);

  // The next captcha or login requests get these answers instead, in order.
  void fail_captcha_with(FakeResponse response);
  void fail_login_with(FakeResponse response);

  std::vector<RecordedRequest> captcha_requests() const;
  std::vector<RecordedRequest> login_requests() const;
  std::string latest_captcha_key() const;

  // Captcha pictures of the given size: SVG markup, and a PNG as Base64.
  static std::string svg_picture(int width = 120, int height = 40);
  static std::string png_picture_base64(int width = 120, int height = 40);

  // What the portal answers to a wrong captcha or wrong credentials.
  static FakeResponse rejected_login();

  // A client for this portal with short pauses and the given time-out, so that retries and
  // stalls end quickly.
  std::unique_ptr<HttpClient> make_client(double timeout_seconds = 2.0) const;

  // Answers that fail any portal call the same way: failing statuses, a stall (with a
  // client time-out well under a second), a cut connection, a redirect, a page that is no JSON.
  static std::vector<BadAnswer> failing_answers();

 private:
  FakeResponse answer_captcha();
  FakeResponse answer_login(const RecordedRequest& request);

  mutable std::mutex mutex_;
  std::string captcha_content_;
  std::string captcha_answer_ = "a1b2c";
  int captcha_count_ = 0;
  std::string username_ = "0101234567";
  std::string password_ = "Mat-khau 1";
  std::string token_ = "fake-portal-token";
  std::string token_member_ = "token";
  std::vector<std::pair<std::string, std::string>> other_accounts_;
  bool fresh_tokens_ = false;
  int logins_ = 0;
  std::deque<FakeResponse> captcha_failures_;
  std::deque<FakeResponse> login_failures_;
  FakeHttpServer server_;  // last: its threads stop before the state above goes away
};

// Fetches a captcha and logs in with it through the session manager, as the login window does.
QCoro::Task<AuthSession> login_through_captcha(SessionManager& session, std::string username,
                                               std::string password, std::string answer);

// Signs `session` in to `portal` as `company` with a captcha and a password the portal is
// set to accept, as the login window would; the one sign-in of the tests that are not about
// signing in.
void sign_in_to_fake_portal(FakePortal& portal, SessionManager& session, const std::string& company);

// How many detail requests (either source) the server has recorded.
std::size_t detail_request_count(const FakeHttpServer& server);
// How many times each invoice's detail was asked for, by "<source>?<nbmst>/<khmshdon><khhdon>/<shdon>".
std::map<std::string, int> detail_requests_by_invoice(const FakeHttpServer& server);

}  // namespace pharnel::testing
