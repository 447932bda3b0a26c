#pragma once
// The program's error kinds. what() is always the text meant for the user.

#include <optional>
#include <stdexcept>
#include <string>

namespace pharnel {

class PharnelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that cannot be read: an unreadable timestamp, a malformed record.
class ValueError : public PharnelError {
 public:
  using PharnelError::PharnelError;
};

enum class TransportFailure { Timeout, Connection, Other };

// A request that got no HTTP answer. The class decides whether it is retried.
class TransportError : public PharnelError {
 public:
  TransportError(TransportFailure failure, const std::string& description)
      : PharnelError(description), failure_(failure) {}
  TransportFailure failure() const { return failure_; }
  bool retryable() const { return failure_ != TransportFailure::Other; }

 private:
  TransportFailure failure_;
};

class RetryExhaustedError : public PharnelError {
 public:
  using PharnelError::PharnelError;
};

// The user stopped the work; no request starts after it.
class CancelledError : public PharnelError {
 public:
  using PharnelError::PharnelError;
};

// Portal errors.
class ApiError : public PharnelError {
 public:
  explicit ApiError(const std::string& message, std::optional<int> status_code = std::nullopt)
      : PharnelError(message), status_code(status_code) {}
  std::optional<int> status_code;
};

class UnauthorizedError : public ApiError {
 public:
  using ApiError::ApiError;
};
class ForbiddenError : public ApiError {
 public:
  using ApiError::ApiError;
};
class RateLimitedError : public ApiError {
 public:
  using ApiError::ApiError;
};
class ServerError : public ApiError {
 public:
  using ApiError::ApiError;
};
class NetworkError : public ApiError {
 public:
  using ApiError::ApiError;
};
// A 4xx status that none of the kinds above names (400, 404, 422...).
class RequestFailedError : public ApiError {
 public:
  using ApiError::ApiError;
};

// An answer whose body is not the JSON asked for: an HTML page, an empty body, a number out
// of range, nesting too deep. what() says so in Vietnamese; the reader's own text is logged.
class UnexpectedAnswerError : public ValueError {
 public:
  explicit UnexpectedAnswerError(const std::string& message, std::optional<int> status_code = std::nullopt)
      : ValueError(message), status_code(status_code) {}
  std::optional<int> status_code;
};

// Taxpayer-status service errors.
class XinvoiceApiError : public PharnelError {
 public:
  explicit XinvoiceApiError(const std::string& message, std::optional<int> status_code = std::nullopt)
      : PharnelError(message), status_code(status_code) {}
  std::optional<int> status_code;
};
// The service refused the client id or key (401 or 403).
class XinvoiceCredentialsError : public XinvoiceApiError {
 public:
  using XinvoiceApiError::XinvoiceApiError;
};

}  // namespace pharnel
