// HttpTransport over libcurl.
//
// Every transfer removes the page file first, streams the body into a fresh
// page file through the write callback, and removes the page file again when
// anything fails, so the file exists after a call only if it holds the whole
// body of that call's response.
//
// A transfer runs in a multi handle of its own, driven here in short polls, so
// a stop request ends it within a poll interval whatever the server does.
//
// Each transfer has an easy handle of its own. Cookies, TLS sessions and
// resolved names live in one process-wide share, so a cookie the register sets
// is sent back by every later transfer, whichever transport object makes it,
// and a new connection to the register resumes the earlier TLS session.
// (Keeping one easy handle and calling curl_easy_reset between transfers would
// keep connections open, but libcurl 7.88 then leaks the cookie-file list on
// every reset.)

#include "platform/posix/curl_transport.h"

#include <curl/curl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "platform/https_transport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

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

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileClose>;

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

// ---- the page file -----------------------------------------------------------

// Receives the body into the page file, up to a size cap.
class PageSink {
 public:
  PageSink(const fs::path& path, std::uint64_t maxBytes)
      : file_(std::fopen(path.c_str(), "wb")), maxBytes_(maxBytes) {
    if (!file_) openErrno_ = errno;
  }

  bool IsOpen() const { return file_ != nullptr; }
  int OpenErrno() const { return openErrno_; }

  static std::size_t Write(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<PageSink*>(self)->Take(data, size * count);
  }

  // Closes the file; false when a write or the close failed.
  bool Finish() {
    if (file_ && std::fclose(file_.release()) != 0) writeFailed_ = true;
    return !writeFailed_;
  }

  bool WriteFailed() const { return writeFailed_; }
  bool TooLarge() const { return tooLarge_; }

 private:
  std::size_t Take(const char* data, std::size_t length) {
    received_ += length;
    if (received_ > maxBytes_) {
      tooLarge_ = true;
      return 0;  // ends the transfer with a write error
    }
    if (std::fwrite(data, 1, length, file_.get()) != length) {
      writeFailed_ = true;
      return 0;
    }
    return length;
  }

  FileHandle file_;
  std::uint64_t maxBytes_;
  std::uint64_t received_ = 0;
  int openErrno_ = 0;
  bool writeFailed_ = false;
  bool tooLarge_ = false;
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

// What differs between the GET and the POST.
struct RequestPlan {
  std::string url;
  std::string_view agent;
  bool post = false;
  std::string_view body;      // POST only
  std::string_view referrer;  // POST only; empty: no Referer
};

}  // namespace

void InitializeHttp() {
  std::call_once(globalInitOnce, [] { globalInitCode = curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---- the transport -----------------------------------------------------------

namespace {

constexpr int kPollMilliseconds = 100;

TransferFailure FailureOf(CURLcode code, const PageSink& sink) {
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
    case CURLE_FILESIZE_EXCEEDED:
      return TransferFailure::TooLarge;
    case CURLE_WRITE_ERROR:
      if (sink.TooLarge()) return TransferFailure::TooLarge;
      if (sink.WriteFailed()) return TransferFailure::PageFile;
      return TransferFailure::Other;
    default:
      return TransferFailure::Other;
  }
}

}  // namespace

struct CurlTransport::Impl {
  Impl(TransportSettings transportSettings, AgentSequence& agentSequence)
      : settings(std::move(transportSettings)),
        agents(agentSequence),
        share(CurlShare::ProcessWide()) {
    if (!settings.caFile.empty()) ReadCaFile();
  }

  // The CA file is read once, when the transport is made for a job, and its
  // certificates are handed to curl as bytes: curl resumes a shared TLS
  // session only for the same certificates, so a file changed since an
  // earlier job in this process is verified afresh, never trusted through a
  // session its old certificates verified.
  void ReadCaFile() {
    std::ifstream in(fs::path(settings.caFile), std::ios::binary);
    caCertificates.assign(std::istreambuf_iterator<char>(in), {});
    if (!in.is_open() || in.bad()) caProblem = "cannot read the CA file " + settings.caFile;
  }

  template <typename StopCheck>
  TransferResult Run(const RequestPlan& plan, const fs::path& pageFile,
                     const StopCheck& stopRequested) const;
  CURLcode Configure(CURL* easy, const RequestPlan& plan, PageSink& sink, curl_slist* headers,
                     char* errorText) const;

  const TransportSettings settings;
  AgentSequence& agents;
  const std::shared_ptr<CurlShare> share;
  std::string caCertificates;  // the CA file's bytes; unused with the system's store
  std::string caProblem;       // why the CA file could not be read
};

CURLcode CurlTransport::Impl::Configure(CURL* easy, const RequestPlan& plan, PageSink& sink,
                                        curl_slist* headers, char* errorText) const {
  const TransferLimits& limits = settings.limits;
  OptionSetter set(easy);
  set(CURLOPT_ERRORBUFFER, errorText);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_URL, plan.url.c_str());
  set(CURLOPT_USERAGENT, std::string(plan.agent).c_str());  // curl copies strings
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_SHARE, share->get());
  set(CURLOPT_COOKIEFILE, "");  // switches this handle's cookie engine on
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, static_cast<long>(limits.maxRedirects));
  set(CURLOPT_FAILONERROR, 1L);  // 400 and above: no body, CURLE_HTTP_RETURNED_ERROR
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) {
    curl_blob certificates{const_cast<char*>(caCertificates.data()), caCertificates.size(),
                           CURL_BLOB_COPY};
    set(CURLOPT_CAINFO_BLOB, &certificates);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));  // only these certificates
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, limits.idleTimeoutSeconds);
  set(CURLOPT_TIMEOUT, limits.deadlineSeconds);
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
  set(CURLOPT_WRITEFUNCTION, &PageSink::Write);
  set(CURLOPT_WRITEDATA, &sink);
  // Both requests go through the proxy the environment names (curl's default).
  if (plan.post) {
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, plan.body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(plan.body.size()));
    if (!plan.referrer.empty()) set(CURLOPT_REFERER, std::string(plan.referrer).c_str());
  } else {
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  }
  return set.Code();
}

template <typename StopCheck>
TransferResult CurlTransport::Impl::Run(const RequestPlan& plan, const fs::path& pageFile,
                                        const StopCheck& stopRequested) const {
  TransferResult result;
  auto fail = [&](TransferFailure failure, std::string message) {
    result.ok = false;
    result.failure = failure;
    result.error = std::move(message);
    return result;
  };
  std::error_code removeError;
  fs::remove(pageFile, removeError);
  if (removeError) {
    return fail(TransferFailure::PageFile, "cannot remove the old page file " + pageFile.string() +
                                               ": " + removeError.message());
  }
  if (stopRequested()) return fail(TransferFailure::Stopped, "stopped");
  if (!caProblem.empty()) return fail(TransferFailure::TlsVerification, caProblem);
  InitializeHttp();  // makes globalInitCode safe to read on this thread
  if (globalInitCode != CURLE_OK) {
    return fail(TransferFailure::Other,
                std::string("curl_global_init: ") + curl_easy_strerror(globalInitCode));
  }
  if (!share->get()) return fail(TransferFailure::Other, "cannot set up the shared cookie jar");

  // No "Accept" header, and for the POST no "Expect" header either: the
  // requests carry only the headers named here plus Host, User-Agent,
  // Referer (POST), Content-Length (POST) and, once the register has set one, Cookie.
  HeaderList headers = plan.post
                           ? MakeHeaderList({"Content-Type: application/x-www-form-urlencoded",
                                             "Accept:", "Expect:"})
                           : MakeHeaderList({"Accept:"});
  if (!headers) return fail(TransferFailure::Other, "cannot build the request headers");

  // Everything the handles point to is declared before them, so it outlives them.
  std::array<char, CURL_ERROR_SIZE> errorText{};
  PageSink sink(pageFile, settings.limits.maxBodyBytes);
  if (!sink.IsOpen()) {
    return fail(TransferFailure::PageFile, "cannot create the page file " + pageFile.string() +
                                               ": " + std::strerror(sink.OpenErrno()));
  }
  EasyHandle easy(curl_easy_init());
  MultiHandle multi(curl_multi_init());
  CURLcode code = easy && multi ? Configure(easy.get(), plan, sink, headers.get(), errorText.data())
                                : CURLE_FAILED_INIT;
  bool stopped = false;
  if (code == CURLE_OK && curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
    code = CURLE_FAILED_INIT;
  }
  if (code == CURLE_OK) {
    int running = 1;
    while (running > 0) {
      if (stopRequested()) {
        stopped = true;
        break;
      }
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
    }
    if (!stopped && running == 0) {
      int queued = 0;
      CURLMsg* message = curl_multi_info_read(multi.get(), &queued);
      if (message != nullptr && message->msg == CURLMSG_DONE) code = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), easy.get());
    long status = 0;
    if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
      result.status = status;
    }
  }
  bool written = sink.Finish();
  if (!stopped && code == CURLE_OK && written) {
    result.ok = true;
    return result;
  }

  fs::remove(pageFile, removeError);
  if (stopped) return fail(TransferFailure::Stopped, "stopped");
  if (code == CURLE_OK) {
    return fail(TransferFailure::PageFile, "cannot write the page file " + pageFile.string());
  }
  TransferFailure failure = FailureOf(code, sink);
  std::string message = curl_easy_strerror(code);
  if (errorText[0] != '\0') message += std::string(": ") + errorText.data();
  if (failure == TransferFailure::TooLarge) {
    message = "the page is larger than " + std::to_string(settings.limits.maxBodyBytes) + " bytes";
  } else if (failure == TransferFailure::PageFile) {
    message = "cannot write the page file " + pageFile.string();
  }
  return fail(failure, std::move(message));
}

CurlTransport::CurlTransport(TransportSettings settings, AgentSequence& agents)
    : impl_(std::make_unique<Impl>(std::move(settings), agents)) {}

CurlTransport::~CurlTransport() = default;

TransferResult CurlTransport::HttpGetToFile(const std::string& url, const fs::path& pageFile) {
  std::size_t agent = impl_->agents.Next();  // drawn first, whatever happens next
  return impl_->Run({url, GetAgents()[agent], false, {}, {}}, pageFile,
                    [this] { return StopRequested(); });
}

TransferResult CurlTransport::HttpPostFormToFile(const std::string& body, const fs::path& pageFile,
                                                 const std::string& objectPath,
                                                 const std::string& referrer) {
  return impl_->Run({impl_->settings.origin + objectPath, PostAgent(), true, body, referrer},
                    pageFile, [this] { return StopRequested(); });
}

}  // namespace qv
