#include "support/fake_tls_server.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <memory>
#include <stdexcept>

namespace pharnel::testing {
namespace {

// Made once with: openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
//   -days 36500 -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
// The name fits the address, so an untrusted issuer is the only reason to refuse it.
const char* const _CERTIFICATE_PEM = R"(-----BEGIN CERTIFICATE-----
MIIBmjCCAUGgAwIBAgIUKiACQi6C6K9cSVdEUTnEHxeIFwMwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNTA5MDc0OVoYDzIxMjYxMTIx
MDkwNzQ5WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAQTnYqVZNgAvXN82JpYf4ORU3eHEUcmdVMjGJqp/rgfLgkclIWd1Qgk
VhGmwcT1porE2EeADgFo5P195sf7onzyo28wbTAdBgNVHQ4EFgQUhn1b3gTSVDsC
ULN/zjxn0TCisSMwHwYDVR0jBBgwFoAUhn1b3gTSVDsCULN/zjxn0TCisSMwDwYD
VR0TAQH/BAUwAwEB/zAaBgNVHREEEzARhwR/AAABgglsb2NhbGhvc3QwCgYIKoZI
zj0EAwIDRwAwRAIgUMhLnnUO5dt4Uzkul4goXU2IWj4vBpEadpfQFFkC/H4CIEN5
rsCMqdsn0SZdjQAIO2yR8QtGnxvjHjMl+aEX3CIU
-----END CERTIFICATE-----
)";

const char* const _KEY_PEM = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgNUpdrpHdFcx+fZwJ
Md3b+K5+yqyuUjthKy7usRZFHf+hRANCAAQTnYqVZNgAvXN82JpYf4ORU3eHEUcm
dVMjGJqp/rgfLgkclIWd1QgkVhGmwcT1porE2EeADgFo5P195sf7onzy
-----END PRIVATE KEY-----
)";

}  // namespace

std::string FakeTlsServer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(server_.serverPort());
}

QSslCertificate FakeTlsServer::certificate() {
  return QSslCertificate(QByteArray(_CERTIFICATE_PEM));
}

FakeTlsServer::FakeTlsServer() {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(certificate());
  configuration.setPrivateKey(QSslKey(QByteArray(_KEY_PEM), QSsl::Ec));
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(configuration);
  QObject::connect(&server_, &QSslServer::startedEncryptionHandshake, &server_,
                   [this](QSslSocket*) { ++handshakes_started_; });
  QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      auto received = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
        *received += socket->readAll();
        if (!received->contains("\r\n\r\n")) return;
        ++requests_read_;
        received->clear();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("TLS server cannot listen");
}

}  // namespace pharnel::testing
