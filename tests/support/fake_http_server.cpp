/*
 * Runs a small HTTP/1.1 server on the loopback address, so client code can be tested against real
 * sockets and broken replies. One thread accepts connections and each connection gets its own
 * thread, which parses a request, records it, picks an answer and sends it, then waits for the
 * next request. Answers come from the queued script first, then from a matching route, then from
 * the general handler, and otherwise are a 404. The recordings, script, routes, open sockets and
 * counters are shared between threads under one mutex. Destruction wakes the waiting threads and
 * joins them.
 */
#include "support/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace pharnel::testing {
namespace {

// Works on unsigned char because tolower is undefined for negative char values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// send() may take only part of the data, so this loops until all is gone. MSG_NOSIGNAL turns a
// client that has hung up into a false return; without it SIGPIPE could end the whole test
// process.
bool send_all(int socket, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Port 0 lets the system pick a free port, which local_port() then reads back. The socket is bound
// but not yet listening, and the caller must close it.
int bind_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind() failed");
  }
  return fd;
}

int local_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace

// Names match whatever their case; with repeated headers the first one wins.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return value;
  }
  return std::nullopt;
}

// Keeps order and repeated names. "a=1&b" gives (a, 1) and (b, empty), and a trailing "&" adds one
// pair of empty strings. A "+" stays a plus, since only percent escapes are decoded.
std::vector<std::pair<std::string, std::string>> RecordedRequest::query_items() const {
  std::vector<std::pair<std::string, std::string>> items;
  if (query.empty()) return items;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    auto decode = [](const std::string& text) {
      return QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
    };
    // Decoding comes after splitting, so an escaped "&" or "=" inside a value does not break it
    // apart.
    items.emplace_back(decode(pair.substr(0, equals)),
                       equals == std::string::npos ? std::string() : decode(pair.substr(equals + 1)));
    start = end + 1;
  }
  return items;
}

std::optional<std::string> RecordedRequest::query_value(const std::string& name) const {
  for (const auto& [key, value] : query_items()) {
    if (key == name) return value;
  }
  return std::nullopt;
}

FakeResponse FakeResponse::json(const std::string& body, int status) {
  FakeResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  response.body = body;
  return response;
}

FakeResponse FakeResponse::text(const std::string& body, int status) {
  FakeResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  response.body = body;
  return response;
}

// The socket listens before the constructor returns, so a client may connect at once and wait in
// the queue until the thread accepts it.
FakeHttpServer::FakeHttpServer() {
  listener_ = bind_loopback(0);
  port_ = local_port(listener_);
  ::listen(listener_, 64);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The lock must be released before the joins, because the connection threads need it to finish. A
// handler that never returns would hold up destruction.
FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutdown wakes threads blocked in recv(); each thread still closes its own socket.
    for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  // The acceptor is joined first because it is the one that adds to connections_; after that the
  // list can be walked without the lock.
  acceptor_.join();
  for (auto& connection : connections_) connection.join();
}

std::string FakeHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Each queued response answers one request, in order, whatever its path, and goes ahead of routes
// and handler.
void FakeHttpServer::enqueue(FakeResponse response) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(response));
}

// The path is matched exactly and without its query. Setting the same method and path again
// replaces the handler.
void FakeHttpServer::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(handler);
}

void FakeHttpServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Returns a copy, so a test can read it while further requests arrive.
std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

int FakeHttpServer::max_in_flight() const {
  std::lock_guard lock(mutex_);
  return max_in_flight_;
}

// Routes and the handler stay. The maximum restarts from the requests still open rather than from
// zero, so it is never below the current number.
void FakeHttpServer::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  script_.clear();
  max_in_flight_ = in_flight_;
}

int FakeHttpServer::closed_port() {
  const int fd = bind_loopback(0);
  const int port = local_port(fd);
  ::close(fd);  // bound but never listening, then released: connections are refused
  return port;
}

void FakeHttpServer::accept_loop() {
  for (;;) {
    const int socket = ::accept(listener_, nullptr, nullptr);
    std::lock_guard lock(mutex_);
    // Checked under the same lock that adds the socket: either the destructor finds the socket in
    // the list and shuts it down, or this thread sees stopping_ and closes it.
    if (socket < 0 || stopping_) {
      if (socket >= 0) ::close(socket);
      return;
    }
    // Sends small replies at once instead of letting the system hold them back to merge with later
    // data.
    const int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockets_.push_back(socket);
    connections_.emplace_back([this, socket] { serve(socket); });
  }
}

// True means the time has passed and the server still runs; false means it is stopping. Negative
// seconds wait until the stop, and zero returns immediately.
bool FakeHttpServer::wait_or_stop(double seconds) {
  std::unique_lock lock(mutex_);
  if (seconds < 0) {
    stopped_.wait(lock, [this] { return stopping_; });
    return false;
  }
  return !stopped_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

FakeResponse FakeHttpServer::answer(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // Counted up here and down again in serve() once any delay is over, so overlapping delayed
    // requests raise the maximum.
    max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
    if (!script_.empty()) {
      FakeResponse scripted = std::move(script_.front());
      script_.pop_front();
      return scripted;
    }
    const auto route = routes_.find({request.method, request.path});
    handler = route != routes_.end() ? route->second : handler_;
  }
  // Runs on a copy and outside the lock, so a handler may call requests() or block without
  // stopping the other connections.
  if (handler) return handler(request);
  return FakeResponse::text("not found", 404);
}

// Removing and closing happen under one lock. Otherwise the destructor could shut down a number
// the system had already given to another socket.
void FakeHttpServer::close_connection(int socket) {
  std::lock_guard lock(mutex_);
  sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), socket), sockets_.end());
  ::close(socket);
}

// Serves one connection until the client leaves, a reply calls for closing, or the server stops.
// Bytes read beyond one request stay in the buffer and begin the next.
void FakeHttpServer::serve(int socket) {
  std::string buffer;
  char chunk[16384];
  for (;;) {
    std::size_t header_end;
    while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
      if (n <= 0) {
        close_connection(socket);
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    RecordedRequest request;
    request.arrived = std::chrono::steady_clock::now();
    const std::string head = buffer.substr(0, header_end);
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const std::size_t first_space = request_line.find(' ');
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    request.method = request_line.substr(0, first_space);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
    // "/a?x=1", split into path "/a" and query "x=1".
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    const std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
    std::size_t content_length = 0;
    bool close_after = false;
    // line_end stands on the line break before the next header, hence the steps of 2. The last
    // header has no break after it and runs to the end of head.
    while (line_end != std::string::npos && line_end < head.size()) {
      const std::size_t next = head.find("\r\n", line_end + 2);
      const std::string line =
          head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
      line_end = next;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(line.substr(0, colon), value);
      if (lower(line.substr(0, colon)) == "content-length") content_length = std::stoul(value);
      if (lower(line.substr(0, colon)) == "connection" && lower(value) == "close") close_after = true;
    }
    buffer.erase(0, header_end + 4);
    // Part of the body may have arrived with the headers, so only the rest is read. Without a
    // Content-Length the body is taken as empty.
    while (buffer.size() < content_length) {
      const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
      if (n <= 0) {
        close_connection(socket);
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    request.body = buffer.substr(0, content_length);
    buffer.erase(0, content_length);

    const FakeResponse response = answer(request);
    // A stalled request gets no answer: the thread waits here until the server stops.
    const bool still_running = response.stall ? wait_or_stop(-1) : wait_or_stop(response.delay_seconds);
    {
      // Counted down before sending. Otherwise a client that sends its next request right after an
      // answer could be counted as two at once.
      std::lock_guard lock(mutex_);
      --in_flight_;
    }
    if (!still_running) {
      close_connection(socket);
      return;
    }
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    // Declares a length that need not fit the body; a negative one leaves the header out. The
    // connection then stays open until the server stops, so the client is left waiting for an end
    // that does not come.
    if (response.declared_length) {
      if (*response.declared_length >= 0)
        out += "Content-Length: " + std::to_string(*response.declared_length) + "\r\n";
      send_all(socket, out + "\r\n" + response.body);
      wait_or_stop(-1);
      close_connection(socket);
      return;
    }
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
    // The header gives the full length but half is sent before closing: a 10-byte body announces
    // 10 and delivers 5.
    if (response.cut_mid_body) {
      send_all(socket, out + response.body.substr(0, response.body.size() / 2));
      close_connection(socket);
      return;
    }
    if (!send_all(socket, out + response.body) || close_after) {
      close_connection(socket);
      return;
    }
  }
}

}  // namespace pharnel::testing
