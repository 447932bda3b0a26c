#pragma once
// An HTTPS server on 127.0.0.1 whose certificate is self-signed, for tests that the clients
// refuse it. It lives on the thread that creates it, whose event loop the test spins while
// it waits; each complete request it reads is answered with 200 and "{}".

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslServer>
#include <string>

namespace pharnel::testing {

class FakeTlsServer {
 public:
  FakeTlsServer();  // listens at once on an ephemeral port

  std::string base_url() const;  // "https://127.0.0.1:<port>"
  // The certificate served, for a control client that trusts it.
  static QSslCertificate certificate();

  int handshakes_started() const { return handshakes_started_; }
  int requests_read() const { return requests_read_; }

 private:
  QSslServer server_;
  int handshakes_started_ = 0;
  int requests_read_ = 0;
};

}  // namespace pharnel::testing
