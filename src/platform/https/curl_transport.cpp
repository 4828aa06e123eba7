// HttpTransport over libcurl: one exchange per Send, the body of a final
// answer streamed into the sink through the write callback.
//
// The transport keeps one multi handle for its whole life, and with it the
// connection cache: a GET goes out on the connection the last one left open,
// for as long as the server keeps it. A transfer is driven here in short
// polls, so a stop request ends it within a poll interval whatever the server
// does; a stopped, timed-out or failed transfer closes its connection, so the
// next one starts on a new one. When a reused connection turns out to be
// closed before any byte of the answer came (the server closed it while we
// paused, or reset it), libcurl sends the request once more on a new
// connection by itself; after a byte of the answer it is a failed transfer.
//
// Each transfer has an easy handle of its own (so its options, the stop and
// the limits, are its own). Cookies, TLS sessions and resolved names live in
// one process-wide share, so a cookie the register sets is sent back by every
// later transfer, whichever transport object makes it, and a new connection to
// the register resumes the earlier TLS session. (Keeping one easy handle and
// calling curl_easy_reset between transfers leaks the cookie-file list on
// every reset in libcurl 7.88.)

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "platform/https/https_transport.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

// curl_global_init's result, kept for the transfers to report.
CURLcode globalInitCode = CURLE_OK;
std::once_flag globalInitOnce;

// ---- RAII owners -------------------------------------------------------------

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct ShareCleanup {
  void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareCleanup>;

struct MultiCleanup {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// The process-wide cookie jar, TLS session cache and DNS cache. Transfers of
// different threads may use it at the same time, so every kind of shared data
// has its own lock.
class CurlShare {
 public:
  static std::shared_ptr<CurlShare> ProcessWide() {
    InitializeHttp();
    static const std::shared_ptr<CurlShare> share = std::make_shared<CurlShare>();
    return share;
  }

  CurlShare() : handle_(curl_share_init()) {
    if (!handle_) return;
    CURLSH* share = handle_.get();
    bool ok = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CurlShare::Lock) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CurlShare::Unlock) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
              curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!ok) handle_.reset();
  }
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;

  CURLSH* get() const { return handle_.get(); }

 private:
  static std::mutex& LockFor(void* self, curl_lock_data data) {
    auto& locks = static_cast<CurlShare*>(self)->locks_;
    auto index = static_cast<std::size_t>(data);
    return locks[index < locks.size() ? index : 0];
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    LockFor(self, data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) { LockFor(self, data).unlock(); }

  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  ShareHandle handle_;  // declared after the locks: cleaned up while they exist
};

// Hands the body of a final answer to the sink; the bodies of redirects and
// error answers are dropped.
class BodyForwarder {
 public:
  BodyForwarder(CURL* easy, BodySink& sink) : easy_(easy), sink_(sink) {}

  static std::size_t Write(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<BodyForwarder*>(self)->Take(data, size * count);
  }

  // Keeps the Retry-After header of the last response.
  static std::size_t Header(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<BodyForwarder*>(self)->TakeHeader(std::string_view(data, size * count));
    return size * count;
  }

  bool Refused() const { return refused_; }
  const std::string& RetryAfter() const { return retryAfter_; }

 private:
  void TakeHeader(std::string_view line) {
    constexpr std::string_view kName = "retry-after:";
    if (line.starts_with("HTTP/")) retryAfter_.clear();  // a new response begins
    if (line.size() < kName.size() ||
        !std::equal(kName.begin(), kName.end(), line.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      return;
    }
    line.remove_prefix(kName.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
      line.remove_suffix(1);
    }
    retryAfter_ = line;
  }

  std::size_t Take(const char* data, std::size_t length) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300) return length;
    if (!sink_.Take(std::string_view(data, length))) {
      refused_ = true;
      return 0;  // ends the transfer with a write error
    }
    return length;
  }

  CURL* easy_;
  BodySink& sink_;
  bool refused_ = false;
  std::string retryAfter_;
};

// Applies options in order and keeps the first failure.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* handle) : handle_(handle) {}

  template <typename Value>
  void operator()(CURLoption option, Value value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(handle_, option, value);
  }
  CURLcode Code() const { return code_; }

 private:
  CURL* handle_;
  CURLcode code_ = CURLE_OK;
};

HeaderList MakeHeaderList(std::initializer_list<const char*> lines) {
  HeaderList list;
  for (const char* line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), line);
    if (!grown) return {};
    // curl_slist_append returns the head: the new node first, then the same one.
    static_cast<void>(list.release());
    list.reset(grown);
  }
  return list;
}

}  // namespace

void InitializeHttp() {
  std::call_once(globalInitOnce, [] { globalInitCode = curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---- the transport -----------------------------------------------------------

namespace {

constexpr int kPollMilliseconds = 100;

TransferFailure FailureOf(CURLcode code, const BodyForwarder& body) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransferFailure::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferFailure::HostNotFound;
    case CURLE_COULDNT_CONNECT:
      return TransferFailure::ConnectionRefused;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
      return TransferFailure::ConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return TransferFailure::TlsVerification;
    case CURLE_HTTP_RETURNED_ERROR:
      return TransferFailure::HttpStatus;
    case CURLE_WRITE_ERROR:
      return body.Refused() ? TransferFailure::SinkRefused : TransferFailure::Other;
    default:
      return TransferFailure::Other;
  }
}

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(TransportSettings settings)
      : settings_(std::move(settings)),
        share_(CurlShare::ProcessWide()),
        multi_(curl_multi_init()) {
    if (!settings_.caFile.empty()) ReadCaFile();
  }

  TransferResult Send(const HttpRequest& request, BodySink& body) override;

 private:
  // The CA file is read once, when the transport is made for a job, and its
  // certificates are handed to curl as bytes: curl resumes a shared TLS
  // session only for the same certificates, so a file changed since an
  // earlier job in this process is verified afresh, never trusted through a
  // session its old certificates verified.
  void ReadCaFile() {
    FileBytes file = ReadWholeFile(Utf8Path(settings_.caFile));
    if (!file.readable) caProblem_ = "cannot read the CA file " + settings_.caFile;
    caCertificates_ = std::move(file.bytes);
  }

  CURLcode Configure(CURL* easy, const HttpRequest& request, BodyForwarder& body,
                     curl_slist* headers, char* errorText) const;

  const TransportSettings settings_;
  const std::shared_ptr<CurlShare> share_;
  MultiHandle multi_;           // and with it the open connections; after share_
  std::string caCertificates_;  // the CA file's bytes; unused with the system's store
  std::string caProblem_;       // why the CA file could not be read
};

CURLcode CurlTransport::Configure(CURL* easy, const HttpRequest& request, BodyForwarder& body,
                                  curl_slist* headers, char* errorText) const {
  const TransferLimits& limits = settings_.limits;
  OptionSetter set(easy);
  set(CURLOPT_ERRORBUFFER, errorText);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_USERAGENT, request.agent.c_str());  // curl copies strings
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_SHARE, share_->get());
  set(CURLOPT_COOKIEFILE, "");  // switches this handle's cookie engine on
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are the caller's to follow
  set(CURLOPT_FAILONERROR, 1L);     // 400 and above: no body, CURLE_HTTP_RETURNED_ERROR
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.caFile.empty()) {
    curl_blob certificates{const_cast<char*>(caCertificates_.data()), caCertificates_.size(),
                           CURL_BLOB_COPY};
    set(CURLOPT_CAINFO_BLOB, &certificates);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));  // only these certificates
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, limits.idleTimeoutSeconds);
  set(CURLOPT_TIMEOUT, limits.deadlineSeconds);
  set(CURLOPT_WRITEFUNCTION, &BodyForwarder::Write);
  set(CURLOPT_WRITEDATA, &body);
  set(CURLOPT_HEADERFUNCTION, &BodyForwarder::Header);
  set(CURLOPT_HEADERDATA, &body);
  if (!request.referrer.empty()) set(CURLOPT_REFERER, request.referrer.c_str());
  // Both requests go through the proxy the environment names (curl's default).
  if (request.post) {
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, request.body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  }
  return set.Code();
}

TransferResult CurlTransport::Send(const HttpRequest& request, BodySink& sink) {
  TransferResult result;
  if (StopRequested()) return result.Fail(TransferFailure::Stopped, "stopped");
  if (!caProblem_.empty()) return result.Fail(TransferFailure::TlsVerification, caProblem_);
  InitializeHttp();  // makes globalInitCode safe to read on this thread
  if (globalInitCode != CURLE_OK) {
    return result.Fail(TransferFailure::Other,
                       std::string("curl_global_init: ") + curl_easy_strerror(globalInitCode));
  }
  if (!share_->get())
    return result.Fail(TransferFailure::Other, "cannot set up the shared cookie jar");

  // No "Accept" header, and for the POST no "Expect" header either: the
  // requests carry only the headers named here plus Host, User-Agent,
  // Referer (when given), Content-Length (POST) and, once the register has
  // set one, Cookie.
  HeaderList headers = request.post
                           ? MakeHeaderList({"Content-Type: application/x-www-form-urlencoded",
                                             "Accept:", "Expect:"})
                           : MakeHeaderList({"Accept:"});
  if (!headers) return result.Fail(TransferFailure::Other, "cannot build the request headers");

  // Everything the handles point to is declared before them, so it outlives them.
  std::array<char, CURL_ERROR_SIZE> errorText{};
  EasyHandle easy(curl_easy_init());
  CURLM* multi = multi_.get();
  BodyForwarder body(easy.get(), sink);
  CURLcode code = easy && multi
                      ? Configure(easy.get(), request, body, headers.get(), errorText.data())
                      : CURLE_FAILED_INIT;
  bool stopped = false;
  if (code == CURLE_OK && curl_multi_add_handle(multi, easy.get()) != CURLM_OK) {
    code = CURLE_FAILED_INIT;
  }
  if (code == CURLE_OK) {
    int running = 1;
    while (running > 0) {
      if (StopRequested()) {
        stopped = true;
        break;
      }
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      if (running > 0) curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
    if (!stopped && running == 0) {
      int queued = 0;
      CURLMsg* message = curl_multi_info_read(multi, &queued);
      if (message != nullptr && message->msg == CURLMSG_DONE) code = message->data.result;
    }
    curl_multi_remove_handle(multi, easy.get());
    long status = 0;
    if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
      result.status = status;
    }
  }
  if (stopped) return result.Fail(TransferFailure::Stopped, "stopped");
  result.retryAfter = body.RetryAfter();
  if (code == CURLE_OK && result.status >= 300) {
    char* location = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &location);
    return result.Fail(TransferFailure::Redirect, location != nullptr ? location : "");
  }
  if (code == CURLE_OK) {
    result.ok = true;
    return result;
  }
  std::string message = curl_easy_strerror(code);
  if (errorText[0] != '\0') message += std::string(": ") + errorText.data();
  return result.Fail(FailureOf(code, body), std::move(message));
}

}  // namespace

std::unique_ptr<HttpTransport> MakeHttpsTransport(const TransportSettings& settings) {
  return std::make_unique<CurlTransport>(settings);
}

}  // namespace qv
