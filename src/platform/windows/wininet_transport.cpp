// HttpTransport over the Windows Internet API.
//
// Each call opens its own session, connection and request and closes them,
// with the page file, before it returns. The page file is removed first and
// created before anything is sent; it is removed again when anything fails,
// so it exists after a call only if it holds the whole body of that call's
// answer. Bodies are read in pieces of at most 1000 bytes, each written to the
// page file at once.
//
// A GET goes through InternetConnectA and HttpOpenRequestA like the POST
// (not InternetOpenUrlA), so that the certificate options of a register with
// its own CA file can be set on the request before it is sent.
//
// While a request runs, a watch thread checks the stop flag and the overall
// deadline every 100 ms; when either fires it closes the request handle,
// which makes the blocked WinINet call return with an error.

#include <windows.h>

#include "platform/https_transport.h"
// wininet.h and wincrypt.h need windows.h first.
#include <wincrypt.h>
#include <wininet.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/utf8_path.h"
#include "platform/windows/wide_text.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr DWORD kReadChunk = 1000;
// "The security of the connection could not be established"; newer than the
// toolchain's headers.
constexpr DWORD kSecureFailure = INTERNET_ERROR_BASE + 175;
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
constexpr auto kReadPoll = std::chrono::milliseconds(1000);
constexpr std::string_view kFormHeader = "Content-Type: application/x-www-form-urlencoded\r\n";

// ---- RAII owners -------------------------------------------------------------

struct InternetCloser {
  void operator()(void* handle) const { ::InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

struct StoreCloser {
  void operator()(void* store) const { ::CertCloseStore(store, 0); }
};
using CertStore = std::unique_ptr<void, StoreCloser>;

struct ChainFreer {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { ::CertFreeCertificateChain(chain); }
};
using CertChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer>;

struct CertFreer {
  void operator()(PCCERT_CONTEXT cert) const { ::CertFreeCertificateContext(cert); }
};
using CertContext = std::unique_ptr<const CERT_CONTEXT, CertFreer>;

// The request handle: closed once, by the transfer at its end or by the watch
// thread to cancel a blocked call, whichever comes first.
class RequestHandle {
 public:
  explicit RequestHandle(HINTERNET handle) : handle_(handle) {}
  ~RequestHandle() { Close(); }
  RequestHandle(const RequestHandle&) = delete;
  RequestHandle& operator=(const RequestHandle&) = delete;

  HINTERNET Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  void Close() {
    std::lock_guard lock(mutex_);
    if (handle_ != nullptr && !closed_) ::InternetCloseHandle(handle_);
    closed_ = true;
  }

 private:
  std::mutex mutex_;
  HINTERNET handle_;
  bool closed_ = false;
};

// Closes the request when the stop flag is set or the deadline passes.
class TransferWatch {
 public:
  TransferWatch(RequestHandle& request, std::function<bool()> stopRequested,
                Clock::time_point deadline)
      : request_(request),
        stopRequested_(std::move(stopRequested)),
        deadline_(deadline),
        thread_([this] { Watch(); }) {}
  ~TransferWatch() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  TransferWatch(const TransferWatch&) = delete;
  TransferWatch& operator=(const TransferWatch&) = delete;

  // Why the watch closed the request; None while it has not.
  TransferFailure Fired() const { return fired_.load(); }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!finished_) {
      if (stopRequested_()) {
        Fire(TransferFailure::Stopped);
        return;
      }
      if (Clock::now() >= deadline_) {
        Fire(TransferFailure::TimedOut);
        return;
      }
      wake_.wait_for(lock, kWatchInterval);
    }
  }
  void Fire(TransferFailure why) {
    fired_.store(why);
    request_.Close();
  }

  RequestHandle& request_;
  std::function<bool()> stopRequested_;
  Clock::time_point deadline_;
  std::atomic<TransferFailure> fired_{TransferFailure::None};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  std::thread thread_;  // last: starts once everything it reads exists
};

// ---- errors ------------------------------------------------------------------

std::string ErrorText(DWORD error) {
  std::array<char, 512> text{};
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE source = nullptr;
  if (error >= INTERNET_ERROR_BASE && error <= INTERNET_ERROR_LAST) {
    source = ::GetModuleHandleW(L"wininet.dll");
    if (source != nullptr) flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
  }
  DWORD length = ::FormatMessageA(flags, source, error, 0, text.data(),
                                  static_cast<DWORD>(text.size()), nullptr);
  std::string message(text.data(), length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  std::string code = "error " + std::to_string(error);
  return message.empty() ? code : message + " (" + code + ")";
}

TransferFailure FailureOf(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_TIMEOUT:
      return TransferFailure::TimedOut;
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return TransferFailure::HostNotFound;
    case ERROR_INTERNET_CANNOT_CONNECT:
      return TransferFailure::ConnectionRefused;
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_INTERNET_INCORRECT_HANDLE_STATE:
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return TransferFailure::ConnectionLost;
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    case kSecureFailure:
      return TransferFailure::TlsVerification;
    default:
      return TransferFailure::Other;
  }
}

// ---- certificates ------------------------------------------------------------

// The certificates of a PEM file in a memory store; an empty store and a
// message when the file has none or cannot be read.
CertStore LoadCaFile(const fs::path& path, std::string& problem) {
  FileBytes file = ReadWholeFile(path);
  if (!file.readable) {
    problem = "cannot read the CA file " + PathUtf8(path);
    return {};
  }
  CertStore store(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!store) {
    problem = "cannot make a certificate store: " + ErrorText(::GetLastError());
    return {};
  }
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::string_view rest = file.bytes;
  int added = 0;
  for (auto begin = rest.find(kBegin); begin != std::string_view::npos; begin = rest.find(kBegin)) {
    auto end = rest.find(kEnd, begin);
    if (end == std::string_view::npos) break;
    end += kEnd.size();
    std::string_view block = rest.substr(begin, end - begin);
    rest.remove_prefix(end);
    DWORD size = 0;
    if (!::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::string der(size, '\0');
    if (::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                               CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                               &size, nullptr, nullptr) &&
        ::CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                           reinterpret_cast<const BYTE*>(der.data()), size,
                                           CERT_STORE_ADD_ALWAYS, nullptr)) {
      ++added;
    }
  }
  if (added == 0) {
    problem = "no certificate in the CA file " + PathUtf8(path);
    return {};
  }
  return store;
}

// Whether the server's certificate chain, as WinINet received it, verifies
// for `host`: with a CA file it must lead to one of the file's certificates
// (the chain is built again with them at hand, since the system's store does
// not know them); without one, to a root of the system's store. WinINet's own
// check is not relied on alone: it keeps what it decided about a server for
// later connections to it, whatever options those have.
bool VerifyServerChain(HINTERNET request, HCERTSTORE caStore, const std::wstring& host,
                       std::string& problem) {
  PCCERT_CHAIN_CONTEXT received = nullptr;
  DWORD size = sizeof received;
  if (!::InternetQueryOptionW(request, INTERNET_OPTION_SERVER_CERT_CHAIN_CONTEXT, &received,
                              &size) ||
      received == nullptr) {
    problem = "the server's certificate chain is not available: " + ErrorText(::GetLastError());
    return false;
  }
  CertChain receivedChain(received);
  if (received->cChain == 0 || received->rgpChain[0]->cElement == 0) {
    problem = "the server sent no certificate";
    return false;
  }
  PCCERT_CONTEXT leaf = received->rgpChain[0]->rgpElement[0]->pCertContext;

  // The file's certificates (if any) and whatever intermediates the server sent.
  CertStore extra(::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!extra || (caStore != nullptr && !::CertAddStoreToCollection(extra.get(), caStore, 0, 0)) ||
      (leaf->hCertStore != nullptr &&
       !::CertAddStoreToCollection(extra.get(), leaf->hCertStore, 0, 0))) {
    problem = "cannot make a certificate store: " + ErrorText(::GetLastError());
    return false;
  }
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof chainPara;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  if (!::CertGetCertificateChain(nullptr, leaf, nullptr, extra.get(), &chainPara, 0, nullptr,
                                 &built)) {
    problem = "cannot build the server's certificate chain: " + ErrorText(::GetLastError());
    return false;
  }
  CertChain chain(built);
  // Revocation is not checked (a private CA publishes no revocation list).
  DWORD accepted = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  DWORD sslChecks = 0;
  if (caStore != nullptr) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    CertContext fromFile(::CertFindCertificateInStore(caStore, X509_ASN_ENCODING, 0,
                                                      CERT_FIND_EXISTING, root, nullptr));
    if (!fromFile) {
      problem = "the server's certificate does not lead to a certificate of the CA file";
      return false;
    }
    // The root is the file's, which the system need not know.
    accepted |= CERT_TRUST_IS_UNTRUSTED_ROOT;
    sslChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  }
  if ((chain->TrustStatus.dwErrorStatus & ~accepted) != 0) {
    problem = "the server's certificate chain does not verify (trust status " +
              std::to_string(chain->TrustStatus.dwErrorStatus) + ")";
    return false;
  }
  std::wstring serverName = host;
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = sslChecks;
  ssl.pwszServerName = serverName.data();
  CERT_CHAIN_POLICY_PARA policyPara{};
  policyPara.cbSize = sizeof policyPara;
  policyPara.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  policyPara.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policyPara,
                                          &status) ||
      status.dwError != 0) {
    problem = "the server's certificate does not verify for " + win::Narrow(host) + ": " +
              ErrorText(status.dwError);
    return false;
  }
  return true;
}

// ---- URLs --------------------------------------------------------------------

struct Target {
  std::string host;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
  std::string object;  // path and query
};

std::optional<Target> CrackHttpsUrl(const std::string& url) {
  std::array<char, INTERNET_MAX_HOST_NAME_LENGTH + 1> host{};
  std::string object(url.size() + 1, '\0');
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host.data();
  parts.dwHostNameLength = static_cast<DWORD>(host.size());
  parts.lpszUrlPath = object.data();
  parts.dwUrlPathLength = static_cast<DWORD>(object.size());
  if (!::InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
      parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0) {
    return std::nullopt;
  }
  object.resize(parts.dwUrlPathLength);
  if (object.empty()) object = "/";
  return Target{std::string(host.data(), parts.dwHostNameLength), parts.nPort, object};
}

struct RequestPlan {
  std::string url;
  std::string_view agent;
  bool post = false;
  std::string_view body;      // POST only
  std::string_view referrer;  // POST only
};

}  // namespace

// ---- the transport -----------------------------------------------------------

class WinInetTransport final : public HttpTransport {
 public:
  WinInetTransport(TransportSettings settings, AgentSequence& agents);
  ~WinInetTransport() override;
  WinInetTransport(const WinInetTransport&) = delete;
  WinInetTransport& operator=(const WinInetTransport&) = delete;

  TransferResult HttpGetToFile(const std::string& url, const fs::path& pageFile) override;
  TransferResult HttpPostFormToFile(const std::string& body, const fs::path& pageFile,
                                    const std::string& objectPath,
                                    const std::string& referrer) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct WinInetTransport::Impl {
  Impl(TransportSettings transportSettings, AgentSequence& agentSequence)
      : settings(std::move(transportSettings)), agents(agentSequence) {
    if (!settings.caFile.empty()) caStore = LoadCaFile(Utf8Path(settings.caFile), caProblem);
  }

  TransferResult Run(const RequestPlan& plan, const fs::path& pageFile,
                     const std::function<bool()>& stopRequested) const;

  TransportSettings settings;
  AgentSequence& agents;
  CertStore caStore;      // the CA file's certificates; empty: the system's store
  std::string caProblem;  // why the CA file could not be used
};

TransferResult WinInetTransport::Impl::Run(const RequestPlan& plan, const fs::path& pageFile,
                                           const std::function<bool()>& stopRequested) const {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(settings.limits.deadlineSeconds);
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
    return fail(TransferFailure::PageFile, "cannot remove the old page file " + PathUtf8(pageFile) +
                                               ": " + removeError.message());
  }
  if (stopRequested()) return fail(TransferFailure::Stopped, "stopped");
  if (!settings.caFile.empty() && !caStore) {
    return fail(TransferFailure::TlsVerification, caProblem);
  }
  std::optional<Target> target = CrackHttpsUrl(plan.url);
  if (!target) return fail(TransferFailure::Other, "not an https URL: " + plan.url);

  win::UniqueHandle page = win::OwnFileHandle(::CreateFileW(
      pageFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!page) {
    return fail(TransferFailure::PageFile, "cannot create the page file " + PathUtf8(pageFile) +
                                               ": " + ErrorText(::GetLastError()));
  }
  // From here on every failure removes the page file again.
  auto failAndRemove = [&](TransferFailure failure, std::string message) {
    page.reset();
    fs::remove(pageFile, removeError);
    return fail(failure, std::move(message));
  };
  auto failWith = [&](const char* step, DWORD error, const TransferWatch* watch) {
    TransferFailure fired = watch != nullptr ? watch->Fired() : TransferFailure::None;
    if (fired == TransferFailure::Stopped) return failAndRemove(fired, "stopped");
    if (fired == TransferFailure::TimedOut) {
      return failAndRemove(fired, "no complete answer within " +
                                      std::to_string(settings.limits.deadlineSeconds) + " s");
    }
    return failAndRemove(FailureOf(error), std::string(step) + ": " + ErrorText(error));
  };

  // The system's proxy settings apply to both requests.
  InternetHandle session(::InternetOpenA(std::string(plan.agent).c_str(),
                                         INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return failWith("InternetOpen", ::GetLastError(), nullptr);
  auto setTimeout = [&](DWORD option, long seconds) {
    DWORD milliseconds = static_cast<DWORD>(seconds * 1000);
    ::InternetSetOptionW(session.get(), option, &milliseconds, sizeof milliseconds);
  };
  setTimeout(INTERNET_OPTION_CONNECT_TIMEOUT, settings.limits.connectTimeoutSeconds);
  setTimeout(INTERNET_OPTION_SEND_TIMEOUT, settings.limits.idleTimeoutSeconds);
  setTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, settings.limits.idleTimeoutSeconds);

  InternetHandle connection(::InternetConnectA(session.get(), target->host.c_str(), target->port,
                                               nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return failWith("InternetConnect", ::GetLastError(), nullptr);

  const std::string referrer(plan.referrer);
  const DWORD flags =
      INTERNET_FLAG_SECURE | (plan.post ? 0 : INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD);
  RequestHandle request(::HttpOpenRequestA(connection.get(), plan.post ? "POST" : "GET",
                                           target->object.c_str(), plan.post ? "HTTP/1.0" : nullptr,
                                           referrer.empty() ? nullptr : referrer.c_str(), nullptr,
                                           flags, 0));
  if (!request) return failWith("HttpOpenRequest", ::GetLastError(), nullptr);

  if (caStore) {
    // The chain is checked against the CA file below, before the body is read;
    // the system's own check would refuse a CA it does not know.
    DWORD security = 0;
    DWORD size = sizeof security;
    ::InternetQueryOptionW(request.Get(), INTERNET_OPTION_SECURITY_FLAGS, &security, &size);
    security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_REVOCATION;
    ::InternetSetOptionW(request.Get(), INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof security);
  }

  TransferWatch watch(request, stopRequested, deadline);
  std::string headers = plan.post ? std::string(kFormHeader) : std::string();
  std::string body(plan.body);
  auto send = [&] {
    return ::HttpSendRequestA(request.Get(), headers.empty() ? nullptr : headers.c_str(),
                              static_cast<DWORD>(headers.size()),
                              body.empty() ? nullptr : body.data(),
                              static_cast<DWORD>(body.size())) != FALSE;
  };
  bool sent = send();
  // A kept-alive connection that the server has closed meanwhile fails at
  // once; the request goes out once more, on a new connection.
  if (!sent && watch.Fired() == TransferFailure::None &&
      (::GetLastError() == ERROR_INTERNET_CONNECTION_ABORTED ||
       ::GetLastError() == ERROR_INTERNET_CONNECTION_RESET)) {
    sent = send();
  }
  if (!sent) return failWith("HttpSendRequest", ::GetLastError(), &watch);
  std::string problem;
  if (!VerifyServerChain(request.Get(), caStore.get(), win::Widen(target->host), problem)) {
    return failAndRemove(TransferFailure::TlsVerification, problem);
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  if (::HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                       &size, nullptr)) {
    result.status = static_cast<long>(status);
  }
  if (result.status >= 400) {
    return failAndRemove(TransferFailure::HttpStatus,
                         "the server answered with status " + std::to_string(result.status));
  }
  std::optional<std::uint64_t> announced;
  DWORD length = 0;
  size = sizeof length;
  if (::HttpQueryInfoW(request.Get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length,
                       &size, nullptr)) {
    announced = length;
  }

  // Reads wait at most a second each, so that a stop request or the deadline
  // is seen between them even while the server sends nothing; a wait that
  // runs out is tried again until the idle timeout has passed.
  DWORD pollTimeout = static_cast<DWORD>(kReadPoll.count());
  ::InternetSetOptionW(request.Get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &pollTimeout,
                       sizeof pollTimeout);
  const auto idleTimeout = std::chrono::seconds(settings.limits.idleTimeoutSeconds);
  // Pieces of at most 1000 bytes, with room for a terminating zero after them.
  std::array<char, kReadChunk + 1> buffer{};
  std::uint64_t received = 0;
  Clock::time_point lastData = Clock::now();
  for (;;) {
    DWORD got = 0;
    if (!::InternetReadFile(request.Get(), buffer.data(), kReadChunk, &got)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_INTERNET_TIMEOUT && watch.Fired() == TransferFailure::None &&
          !stopRequested() && Clock::now() - lastData < idleTimeout) {
        if (Clock::now() >= deadline) {
          return failAndRemove(TransferFailure::TimedOut,
                               "no complete answer within " +
                                   std::to_string(settings.limits.deadlineSeconds) + " s");
        }
        continue;
      }
      if (stopRequested()) return failAndRemove(TransferFailure::Stopped, "stopped");
      return failWith("InternetReadFile", error, &watch);
    }
    if (got == 0) break;
    lastData = Clock::now();
    buffer[got] = '\0';
    received += got;
    if (received > settings.limits.maxBodyBytes) {
      return failAndRemove(
          TransferFailure::TooLarge,
          "the page is larger than " + std::to_string(settings.limits.maxBodyBytes) + " bytes");
    }
    // The whole piece is written, zero bytes included.
    DWORD written = 0;
    if (!::WriteFile(page.get(), buffer.data(), got, &written, nullptr) || written != got) {
      return failAndRemove(
          TransferFailure::PageFile,
          "cannot write the page file " + PathUtf8(pageFile) + ": " + ErrorText(::GetLastError()));
    }
  }
  // A body that ended early (the connection closed before all of it came)
  // reads like a short body; the announced length tells them apart.
  if (watch.Fired() != TransferFailure::None) return failWith("InternetReadFile", 0, &watch);
  if (announced && received < *announced) {
    return failAndRemove(TransferFailure::ConnectionLost,
                         "the connection closed after " + std::to_string(received) + " of " +
                             std::to_string(*announced) + " bytes");
  }
  if (!::CloseHandle(page.release())) {
    fs::remove(pageFile, removeError);
    return fail(TransferFailure::PageFile, "cannot write the page file " + PathUtf8(pageFile));
  }
  result.ok = true;
  return result;
}

WinInetTransport::WinInetTransport(TransportSettings settings, AgentSequence& agents)
    : impl_(std::make_unique<Impl>(std::move(settings), agents)) {}

WinInetTransport::~WinInetTransport() = default;

TransferResult WinInetTransport::HttpGetToFile(const std::string& url, const fs::path& pageFile) {
  std::size_t agent = impl_->agents.Next();  // drawn first, whatever happens next
  return impl_->Run({url, GetAgents()[agent], false, {}, {}}, pageFile,
                    [this] { return StopRequested(); });
}

TransferResult WinInetTransport::HttpPostFormToFile(const std::string& body,
                                                    const fs::path& pageFile,
                                                    const std::string& objectPath,
                                                    const std::string& referrer) {
  return impl_->Run({impl_->settings.origin + objectPath, PostAgent(), true, body, referrer},
                    pageFile, [this] { return StopRequested(); });
}

// WinINet needs no process-wide set-up.
void InitializeHttp() {}

std::unique_ptr<HttpTransport> MakeHttpsTransport(const TransportSettings& settings,
                                                  AgentSequence& agents) {
  return std::make_unique<WinInetTransport>(settings, agents);
}

}  // namespace qv
