#include "app/infrastructure/http_transport.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "app/utils/bounded_json.h"
#include "app/utils/errors.h"
#include "app/utils/safe_text.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.infrastructure.http_transport");
  return channel;
}

// Qt's error texts may quote what the server sent (a status line, a decoder's complaint).
constexpr std::size_t _MAX_DETAIL_CHARS = 200;

// Whether the exchange goes through a proxy: the manager's own, or the application's one for
// this address (loopback addresses never do).
bool through_proxy(const QNetworkAccessManager& manager, const QUrl& url) {
  QNetworkProxy proxy = manager.proxy();
  if (proxy.type() == QNetworkProxy::DefaultProxy) {
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    proxy = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
  }
  return proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
}

TransportFailure classify(QNetworkReply::NetworkError error, bool proxied) {
  // Qt reports a proxy that refuses or cannot be found through a tunnel with its generic
  // connection codes. Only a failed TLS handshake is then surely the server's own.
  if (proxied && error != QNetworkReply::SslHandshakeFailedError &&
      (error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError ||
       error == QNetworkReply::UnknownNetworkError)) {
    return TransportFailure::Other;
  }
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
    case QNetworkReply::UnknownNetworkError:
      return TransportFailure::Connection;
    // A failed proxy (refused, not found, closed, asking for credentials) is not the
    // server's passing trouble: asking again through it would fail the same way.
    default:
      return TransportFailure::Other;
  }
}

// What went wrong, said to the user in Vietnamese. Qt's own text (English, and quoting what
// the server sent) goes to the log only.
std::string reason_of(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::HostNotFoundError:
      return "không tìm thấy máy chủ (kiểm tra kết nối Internet và địa chỉ máy chủ)";
    case QNetworkReply::ConnectionRefusedError:
      return "máy chủ từ chối kết nối";
    case QNetworkReply::RemoteHostClosedError:
      return "máy chủ đóng kết nối giữa chừng";
    case QNetworkReply::SslHandshakeFailedError:
      return "không lập được kết nối bảo mật (chứng chỉ của máy chủ không hợp lệ hoặc không tin cậy)";
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
      return "mạng trên máy này tạm thời không dùng được";
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
      return "máy chủ proxy của mạng này không chuyển được yêu cầu";
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
      return "quá thời gian chờ";
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::UnknownContentError:
      return "phản hồi của máy chủ bị hỏng hoặc không giải nén được";
    default:
      return "lỗi mạng (mã " + std::to_string(static_cast<int>(error)) + ")";
  }
}

std::string describe(TransportFailure failure, const QNetworkReply& reply) {
  const std::string host = reply.url().host().toStdString();
  log().warning("No answer from %s: %s (Qt error %d)", host,
                shortened(reply.errorString().toStdString(), _MAX_DETAIL_CHARS),
                static_cast<int>(reply.error()));
  const std::string reason = reason_of(reply.error());
  switch (failure) {
    case TransportFailure::Timeout:
      return "Hết thời gian chờ máy chủ " + host + " phản hồi.";
    case TransportFailure::Connection:
      return "Không kết nối được tới máy chủ " + host + ": " + reason + ".";
    case TransportFailure::Other:
      break;
  }
  return "Lỗi kết nối mạng với máy chủ " + host + ": " + reason + ".";
}

// An HTTP status with no transport fault behind it is an answer, whatever the status.
// Qt derives its content and server codes from a status of 400 or more, and reports 400
// and 418 through a protocol code. A content code beside a lower status is Qt's own
// failure on the body (a compressed body that does not decompress): no answer at all.
bool is_http_answer(QNetworkReply::NetworkError error, int status) {
  if (error == QNetworkReply::NoError) return true;
  if (status < 400) return false;
  return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
         (error == QNetworkReply::ProtocolInvalidOperationError && (status == 400 || status == 418));
}

std::string describe_size_limit(const QNetworkReply& reply, long long limit) {
  const long long mebibyte = 1024LL * 1024;
  const std::string amount =
      limit >= mebibyte ? std::to_string(limit / mebibyte) + " MB" : std::to_string(limit) + " byte";
  return "Phản hồi của máy chủ " + reply.url().host().toStdString() + " vượt quá giới hạn " + amount + ".";
}

// Aborts `reply` as soon as its body is known to exceed `limit` bytes, from the announced
// length or from what has arrived, so that the excess is never buffered. The flag tells
// that abort from the transfer timer's.
std::shared_ptr<bool> abort_when_larger_than(QNetworkReply* reply, long long limit) {
  auto exceeded = std::make_shared<bool>(false);
  const auto check = [reply, limit, exceeded](long long size) {
    if (size > limit && !*exceeded) {
      *exceeded = true;
      reply->abort();
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) check(length.toLongLong());
  });
  // Nothing reads the body before the end, so what is buffered is all that arrived (decoded).
  // Not downloadProgress: Qt holds that signal back for a while after each emission.
  QObject::connect(reply, &QNetworkReply::readyRead, reply,
                   [reply, check] { check(reply->bytesAvailable()); });
  return exceeded;
}

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

nlohmann::ordered_json HttpResponse::json() const {
  return json(nullptr);
}

nlohmann::ordered_json HttpResponse::json(const nlohmann::ordered_json::parser_callback_t& callback) const {
  try {
    return parse_bounded_json(body, MAX_JSON_DEPTH, callback);
  } catch (const std::exception& error) {  // the reader's parse or range error, or too deep
    log().warning("Answer of %s (HTTP %d) is not the expected JSON: %s", host, status, error.what());
    const std::string server = host.empty() ? "Máy chủ" : "Máy chủ " + host;
    throw UnexpectedAnswerError(server + " trả về nội dung không phải dữ liệu như mong đợi (HTTP " +
                                    std::to_string(status) +
                                    "), có thể do máy chủ đang bảo trì. Vui lòng thử lại sau.",
                                status);
  }
}

void HttpResponse::_refuse_record(const ValueError& error) const {
  log().warning("Answer of %s (HTTP %d) does not read as the expected record: %s", host, status,
                error.what());
  const std::string server = host.empty() ? "Máy chủ" : "Máy chủ " + host;
  throw UnexpectedAnswerError(
      server + " trả về dữ liệu không đọc được (HTTP " + std::to_string(status) +
          "): thiếu trường cần có hoặc có trường không đúng kiểu. Chi tiết đã được ghi vào nhật ký.",
      status);
}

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
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply,
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  const std::shared_ptr<bool> too_large = abort_when_larger_than(reply, request.max_response_bytes);
  if (!reply->isFinished()) co_await reply;

  if (*too_large)
    throw TransportError(TransportFailure::Other, describe_size_limit(*reply, request.max_response_bytes));
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || !is_http_answer(reply->error(), status.toInt())) {
    const TransportFailure failure = classify(reply->error(), through_proxy(manager, request.url));
    throw TransportError(failure, describe(failure, *reply));
  }
  HttpResponse response;
  response.status = status.toInt();
  for (const auto& [name, value] : reply->rawHeaderPairs()) {
    response.headers.emplace_back(name.toStdString(), value.toStdString());
  }
  response.body = reply->readAll().toStdString();
  response.host = reply->url().host().toStdString();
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
