#pragma once
// A real HTTP/1.1 server on 127.0.0.1 for tests: scripted per request, recording every
// request it receives. It runs on threads of its own, so a test may block or spin its loop.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pharnel::testing {

struct RecordedRequest {
  std::string method;
  std::string target;                                        // path and query as sent
  std::string path;                                          // before "?"
  std::string query;                                         // after "?", still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  std::chrono::steady_clock::time_point arrived;

  std::optional<std::string> header(const std::string& name) const;  // case-insensitive
  // Query values decoded, in order.
  std::vector<std::pair<std::string, std::string>> query_items() const;
  std::optional<std::string> query_value(const std::string& name) const;
};

struct FakeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  double delay_seconds = 0;   // before the answer is sent
  bool stall = false;         // never answer; the connection stays open until the server stops
  bool cut_mid_body = false;  // announce the whole body, send part of it, then close
  // Announced instead of the body's size (a negative length: no Content-Length at all). The
  // body goes out as it is and the connection stays open, so the answer never ends.
  std::optional<long long> declared_length;

  static FakeResponse json(const std::string& body, int status = 200);
  static FakeResponse text(const std::string& body, int status = 200);
};

class FakeHttpServer {
 public:
  using Handler = std::function<FakeResponse(const RecordedRequest&)>;

  FakeHttpServer();  // listens at once on an ephemeral port
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  // Scripted answers are used first, in order, for any request; then the route of the
  // request's method and path; then the handler; a request that none answers gets 404.
  void enqueue(FakeResponse response);
  void set_handler(Handler handler);
  void route(const std::string& method, const std::string& path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // The most requests that were being answered at one time.
  int max_in_flight() const;
  void clear();

  // A port on 127.0.0.1 at which nothing listens.
  static int closed_port();

 private:
  void accept_loop();
  void serve(int socket);
  void close_connection(int socket);
  FakeResponse answer(const RecordedRequest& request);
  bool wait_or_stop(double seconds);

  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::deque<FakeResponse> script_;
  Handler handler_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> sockets_;  // open connections only
  int in_flight_ = 0;
  int max_in_flight_ = 0;
};

}  // namespace pharnel::testing
