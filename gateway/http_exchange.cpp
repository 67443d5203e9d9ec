#include "gateway/http_exchange.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gateway/reply.h"
#include "platform/trace.h"

namespace zentrova::gateway {

namespace {

constexpr std::size_t kReadSize = 8192;

// Reads the whole reply body, keeping at most limit bytes; returns false (with
// error) when a read fails. total counts every byte of the body.
bool ReadReply(platform::HttpRequest& request, std::size_t limit, std::string& held,
               std::size_t& total, platform::HttpError& error) {
  held.clear();
  total = 0;
  char chunk[kReadSize];
  for (;;) {
    std::size_t read = 0;
    if (!request.Read(chunk, sizeof chunk, read, error)) return false;
    if (read == 0) return true;
    total += read;
    if (held.size() < limit) held.append(chunk, std::min(read, limit - held.size()));
  }
}

}  // namespace

std::string HttpErrorText(const platform::HttpError& error) {
  return "HTTP error: " + error.message + "\r\n";
}

namespace {

// A positive number of milliseconds from the environment, else 0.
long MillisecondsFrom(const char* name) {
  const char* text = std::getenv(name);
  if (!text) return 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return end == text || *end || value <= 0 ? 0 : value;
}

}  // namespace

platform::HttpTimeouts WithAttemptLimitOverride(platform::HttpTimeouts timeouts) {
  if (long limit = MillisecondsFrom("ZENTROVA_HTTP_ATTEMPT_MS")) {
    timeouts.connectMs = std::min(timeouts.connectMs, limit);
    timeouts.receiveMs = std::min(timeouts.receiveMs, limit);
    timeouts.attemptMs = limit;
  }
  long stall = MillisecondsFrom("ZENTROVA_HTTP_STALL_MS");
  if (stall && timeouts.receiveMs) timeouts.receiveMs = stall;
  return timeouts;
}

int JudgeReply(const TransportVariant& variant, unsigned long status, std::string_view held,
               std::size_t bodyBytes, std::string& text) {
  text.clear();
  if (status != 200) {
    char line[64];
    std::snprintf(line, sizeof line, variant.statusText, status);
    text = line;
    return status == 407 ? kRetryableFailure : variant.initialResult;
  }
  if (bodyBytes < 4) return variant.initialResult;
  // The reply is text for a person; it ends where a terminator would.
  text = held.substr(0, held.find('\0'));
  int code = ReadReplyCode(held);
  if (code == kServerNotResponding) text = Describe(kServerNotResponding).text;
  if (code == 1 && variant.codeOneAccepted) return kAccepted;
  if (code != 0) return code;
  if (variant.zeroNeedsFourZeros && held.substr(0, 4) != "0000") return variant.initialResult;
  return kAccepted;
}

namespace {

// One attempt's exchange: the connection and the request are opened by the
// first attempt that gets that far and reused by the later ones.
struct Exchange {
  const TransportVariant& variant;
  const platform::HttpSession& session;
  std::string_view server;
  std::string objectName;
  const std::string& document;
  platform::HttpConnection connection;
  platform::HttpRequest request;

  // Sends the document and reads the reply; false, with error, when an
  // operation of the HTTP client failed.
  bool Post(unsigned long& status, std::string& reply, std::size_t& replyBytes,
            platform::HttpError& error) {
    status = 0;
    replyBytes = 0;
    bool ok = connection.IsOpen() || connection.Open(session, server, kGatewayPort, error);
    if (ok && !request.IsOpen()) ok = request.Open(connection, "POST", objectName, error);
    if (ok) ok = request.Send(document, error);
    if (ok && !request.QueryStatusCode(status, error)) status = 0;
    // An interim reply ("100 Continue") as the last word is no answer: the
    // request went out, and whether the gateway took it is unknown.
    if (ok && status >= 100 && status < 200) {
      error = platform::HttpError{
          platform::kInternetErrorConnectionAborted,
          "the server sent only an interim reply (" + std::to_string(status) + ") and no answer",
          true};
      return false;
    }
    // Only a 200 reply's body is judged; a proxy or server that breaks off the
    // body of an error page still gets its status answered (a 407 above all).
    if (ok && !ReadReply(request, variant.replyLimit, reply, replyBytes, error) && status == 200)
      ok = false;
    return ok;
  }
};

// The result of a failed attempt, and whether the attempts go on.
struct FailureOutcome {
  int result = kRetryableFailure;
  std::string text;
  bool mayHaveBeenDelivered = false;
  bool stop = true;
  // A time-out or a dropped connection may pass by itself: it earns one more
  // try, within what the variant grants in all.
  bool dropped = false;
};

FailureOutcome AfterFailure(const TransportVariant& variant, platform::HttpRequest& request,
                            const platform::HttpError& error) {
  if (error.requestSent) {
    // Posting again could deliver the message twice; the caller learns why
    // it was not.
    return {variant.resultOnceSent,
            "HTTP error: " + error.message +
                "; the request had been sent, so the message may have been delivered;"
                " it was not sent again\r\n",
            true};
  }
  FailureOutcome failure{kRetryableFailure, HttpErrorText(error)};
  if (variant.timeoutEndsAttempts && error.code == platform::kInternetErrorTimeout) {
    failure.result = variant.initialResult;
    return failure;
  }
  if (variant.errorDialog && request.IsOpen())
    request.ShowErrorDialog(platform::kInternetErrorIncorrectPassword);
  failure.stop = false;
  failure.dropped = error.code == platform::kInternetErrorTimeout ||
                    error.code == platform::kInternetErrorConnectionAborted;
  return failure;
}

// One attempt as the trace shows it.
struct AttemptRecord {
  int number;
  unsigned long status;
  std::string_view reply;
  const platform::HttpError* error;  // null when the exchange worked
  int result;
  std::chrono::steady_clock::time_point start;
};

// One trace line per attempt. The document is never shown, only its length:
// it holds the account's password or is enciphered.
void TraceAttempt(const ServerPost& post, const AttemptRecord& attempt) {
  if (!platform::Tracing()) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - attempt.start)
                      .count();
  std::string line = "http attempt server=" + platform::TraceQuoted(post.server) +
                     " proxy=" + platform::TraceQuoted(ShownProxy(post.proxy)) +
                     " n=" + std::to_string(attempt.number) +
                     " bytes=" + std::to_string(post.document.size()) +
                     " status=" + std::to_string(attempt.status) +
                     " reply=" + platform::TraceQuoted(attempt.reply, 64);
  if (attempt.error) line += " error=" + platform::TraceQuoted(attempt.error->message);
  line += " result=" + std::to_string(attempt.result) + " ms=" + std::to_string(ms);
  platform::TraceLine(line);
}

}  // namespace

std::string ShownProxy(const ProxySettings& proxy) {
  switch (proxy.access) {
    case platform::HttpAccess::kDirect:
      return "direct";
    case platform::HttpAccess::kProxy:
      break;
    default:
      return "system";
  }
  std::string_view host = proxy.proxy.host;
  if (std::size_t at = host.rfind('@'); at != std::string_view::npos) {
    // "scheme://user:password@host": only the scheme and the host are shown. A
    // "://" after the first ':' is in the password, and is no scheme.
    std::size_t scheme = host.find("://");
    std::string shown(scheme < at && scheme == host.find(':') ? host.substr(0, scheme + 3) : "");
    return shown.append(host.substr(at + 1)) + ":" + std::to_string(proxy.proxy.port);
  }
  return std::string(host) + ":" + std::to_string(proxy.proxy.port);
}

AttemptsOutcome RunAttempts(const TransportVariant& variant, const platform::HttpSession& session,
                            const ServerPost& post, ProxyAuthAnswer& on407) {
  char objectName[64];
  std::snprintf(objectName, sizeof objectName, kObjectNameFormat, post.type);
  Exchange exchange{variant, session, post.server, objectName, post.document, {}, {}};

  AttemptsOutcome outcome;
  int attempts = 0;
  int attemptLimit = variant.maxAttempts;
  bool offered = false;  // credentials go out with the next Send
  do {
    ++attempts;
    outcome.text.clear();
    outcome.result = variant.initialResult;
    unsigned long status = 0;
    std::string reply;
    std::size_t replyBytes = 0;
    platform::HttpError error;
    const auto start = std::chrono::steady_clock::now();
    bool ok = exchange.Post(status, reply, replyBytes, error);

    // The reply is judged; a 407 is answered on the next attempt, once.
    bool stop = false;
    bool refusedNow = false;
    if (ok) {
      outcome.result = JudgeReply(variant, status, reply, replyBytes, outcome.text);
      if ((status == 502 || status == 503 || status == 504) && session.ThroughProxy())
        outcome.result = kRetryableFailure;
      if (status == 407 && (offered || on407.refused)) {
        refusedNow = !on407.refused;
        on407.refused = true;
        stop = true;
      } else if (status == 407) {
        if (on407.setCredentials) {
          ok = exchange.request.SetProxyCredentials(on407.userName, on407.password, error);
          offered = ok && !(on407.userName.empty() && on407.password.empty());
        }
        if (ok && variant.errorDialog)
          exchange.request.ShowErrorDialog(platform::kInternetErrorIncorrectPassword);
      }
    }
    if (!ok) {
      FailureOutcome failure = AfterFailure(variant, exchange.request, error);
      outcome.result = failure.result;
      outcome.text = std::move(failure.text);
      outcome.mayHaveBeenDelivered = failure.mayHaveBeenDelivered;
      stop = failure.stop;
      if (failure.dropped && attemptLimit < variant.maxAttempts + variant.extraAttemptsOnDrop)
        ++attemptLimit;
    }
    TraceAttempt(post, {attempts, status, reply, ok ? nullptr : &error, outcome.result, start});
    if (refusedNow)
      platform::TraceLine("http proxy=" + platform::TraceQuoted(ShownProxy(post.proxy)) +
                          " note=\"the proxy refused the credentials\"");
    if (stop) break;
  } while (outcome.result == kRetryableFailure && attempts < attemptLimit);
  return outcome;
}

}  // namespace zentrova::gateway
