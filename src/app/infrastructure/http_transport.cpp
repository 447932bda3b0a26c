#include "app/infrastructure/http_transport.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "app/infrastructure/errors.h"

namespace pharnel {
namespace {

TransportFailure classify(QNetworkReply::NetworkError error) {
  switch (error) {
    // The manager's transfer timer cancels the reply; nothing else here aborts one.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
      return TransportFailure::Timeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownNetworkError:
      return TransportFailure::Connection;
    default:
      return TransportFailure::Other;
  }
}

std::string describe(TransportFailure failure, const QNetworkReply& reply) {
  const std::string host = reply.url().host().toStdString();
  const std::string detail = reply.errorString().toStdString();
  switch (failure) {
    case TransportFailure::Timeout:
      return "Hết thời gian chờ máy chủ " + host + " phản hồi.";
    case TransportFailure::Connection:
      return "Không kết nối được tới máy chủ " + host + ": " + detail;
    case TransportFailure::Other:
      break;
  }
  return "Lỗi kết nối mạng với máy chủ " + host + ": " + detail;
}

// An HTTP status with no transport fault behind it is an answer, whatever the status.
// Qt reports 400 and 418 through a protocol code, outside the content and server ranges.
bool is_http_answer(QNetworkReply::NetworkError error, int status) {
  return error == QNetworkReply::NoError ||
         (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
         (error == QNetworkReply::ProtocolInvalidOperationError && (status == 400 || status == 418));
}

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

nlohmann::ordered_json HttpResponse::json() const { return nlohmann::ordered_json::parse(body); }

QUrl build_url(const std::string& base_url, const std::string& path, const QueryParams& params) {
  QByteArray encoded = QByteArray::fromStdString(base_url + path);
  if (!params.empty()) {
    QByteArray query;
    for (const auto& [name, value] : params) {
      if (!query.isEmpty()) query += '&';
      query += QUrl::toPercentEncoding(QString::fromStdString(name)) + '=' +
               QUrl::toPercentEncoding(QString::fromStdString(value.value_or("")));
    }
    encoded += '?' + query;
  }
  return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> make_network_manager() {
  // deleteLater: a client may be destroyed on another thread than the one it sends on.
  return {new QNetworkAccessManager, [](QNetworkAccessManager* manager) { manager->deleteLater(); }};
}

QNetworkAccessManager& LazyNetworkManager::get() {
  if (!manager_) manager_ = make_network_manager();
  return *manager_;
}

QCoro::Task<HttpResponse> http_exchange(QNetworkAccessManager& manager, HttpRequest request) {
  QNetworkRequest qrequest(request.url);
  qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  qrequest.setTransferTimeout(static_cast<int>(request.timeout_seconds * 1000));
  for (const auto& [name, value] : request.headers) {
    qrequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  QNetworkReply* reply = nullptr;
  if (request.body) {
    qrequest.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    reply = manager.sendCustomRequest(qrequest, QByteArray::fromStdString(request.method),
                                      QByteArray::fromStdString(*request.body));
  } else {
    reply = manager.sendCustomRequest(qrequest, QByteArray::fromStdString(request.method));
  }
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });
  if (!reply->isFinished()) co_await reply;

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || !is_http_answer(reply->error(), status.toInt())) {
    const TransportFailure failure = classify(reply->error());
    throw TransportError(failure, describe(failure, *reply));
  }
  HttpResponse response;
  response.status = status.toInt();
  for (const auto& [name, value] : reply->rawHeaderPairs()) {
    response.headers.emplace_back(name.toStdString(), value.toStdString());
  }
  response.body = reply->readAll().toStdString();
  co_return response;
}

std::string to_log_text(const Headers& headers) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [name, value] : headers) object[name] = value;
  return json_text(object);
}

std::string to_log_text(const QueryParams& params) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [name, value] : params) object[name] = value ? nlohmann::ordered_json(*value) : nullptr;
  return json_text(object);
}

}  // namespace pharnel
