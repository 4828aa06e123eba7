// HttpTransport over the Windows Internet API.
//
// Each exchange runs on a thread of its own, which opens its own request on
// the session and connection handles the transport's exchanges share (so
// WinINet keeps the server's connection open between them), reads the body
// in pieces of at most 1000 bytes and hands each piece over. The calling thread passes the pieces
// to the sink and keeps the limits: it waits for the exchange at most 100 ms at a time and gives it
// up at once on a stop request, on the idle limit or at the deadline, whatever the server does. A
// blocked WinINet call cannot be broken off (a closed handle does not end a blocked read), so a
// given-up exchange keeps its thread, and its handles, until WinINet returns; the next exchange
// opens new ones. That thread owns only its handles and the hand-over, never the sink, so it cannot
// touch the page file again.
//
// A GET goes through InternetConnectA and HttpOpenRequestA like the POST
// (not InternetOpenUrlA), so that the certificate options of a register with
// its own CA file can be set on the request before it is sent. Redirects are
// not followed here (INTERNET_FLAG_NO_AUTO_REDIRECT): the caller decides.

#include <windows.h>

#include "platform/https/https_transport.h"
// wininet.h and wincrypt.h need windows.h first.
#include <wincrypt.h>
#include <wininet.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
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
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
constexpr int kStaleConnectionTries = 4;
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

// The chain the server presented on `request` (also after a handshake that
// WinINet refused); empty, with `problem` set, when none is known.
CertChain ServerChain(HINTERNET request, std::string& problem) {
  PCCERT_CHAIN_CONTEXT received = nullptr;
  DWORD size = sizeof received;
  if (!::InternetQueryOptionW(request, INTERNET_OPTION_SERVER_CERT_CHAIN_CONTEXT, &received,
                              &size) ||
      received == nullptr) {
    problem = "the server's certificate chain is not available: " + ErrorText(::GetLastError());
    return {};
  }
  CertChain chain(received);
  if (received->cChain == 0 || received->rgpChain[0]->cElement == 0) {
    problem = "the server sent no certificate";
    return {};
  }
  return chain;
}

// The server's own certificate, encoded: what tells two handshakes apart.
std::string LeafBytes(PCCERT_CHAIN_CONTEXT chain) {
  PCCERT_CONTEXT leaf = chain->rgpChain[0]->rgpElement[0]->pCertContext;
  return std::string(reinterpret_cast<const char*>(leaf->pbCertEncoded), leaf->cbCertEncoded);
}

// Whether the server's certificate chain, as WinINet received it, verifies
// for `host`: with a CA file it must lead to one of the file's certificates
// (the chain is built again with them and the intermediates the server sent
// at hand, since the system's store does not know them); without one, to a
// root of the system's store.
bool VerifyChain(PCCERT_CHAIN_CONTEXT received, HCERTSTORE caStore, const std::wstring& host,
                 std::string& problem) {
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

// ---- one exchange on a thread of its own --------------------------------------

// What a transport's exchanges read and never change; shared with exchange
// threads that may outlive the transport.
struct TransportConfig {
  TransportSettings settings;
  CertStore caStore;      // the CA file's certificates; empty: the system's store
  std::string caProblem;  // why the CA file could not be used
};

// The hand-over between an exchange thread and the caller.
class Exchange {
 public:
  // Exchange thread side.
  void HeadersIn(long status) {
    std::lock_guard lock(mutex_);
    status_ = status;
    headersIn_ = true;
    changed_.notify_one();
  }
  void Piece(std::string bytes) {
    std::lock_guard lock(mutex_);
    pieces_.push_back(std::move(bytes));
    changed_.notify_one();
  }
  void Finish(TransferResult result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    if (result_.status == 0) result_.status = status_;
    finished_ = true;
    changed_.notify_one();
  }
  bool Abandoned() const { return abandoned_.load(); }

  // Caller side.
  struct Progress {
    std::deque<std::string> pieces;
    bool headersIn = false;
    bool finished = false;
  };
  // Waits up to `wait` for news and takes what came.
  Progress Wait(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (pieces_.empty() && !finished_) changed_.wait_for(lock, wait);
    Progress progress{std::move(pieces_), headersIn_, finished_};
    pieces_.clear();
    return progress;
  }
  TransferResult Result() {
    std::lock_guard lock(mutex_);
    return result_;
  }
  long Status() {
    std::lock_guard lock(mutex_);
    return status_;
  }
  void Abandon() { abandoned_.store(true); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pieces_;
  long status_ = 0;
  bool headersIn_ = false;
  bool finished_ = false;
  TransferResult result_;
  std::atomic<bool> abandoned_{false};
};

TransferResult FailedStep(const char* step, DWORD error) {
  return TransferResult{}.Fail(FailureOf(error), std::string(step) + ": " + ErrorText(error));
}

TransferResult Untrusted(std::string problem) {
  return TransferResult{}.Fail(TransferFailure::TlsVerification, std::move(problem));
}

TransferResult Sent() {
  TransferResult sent;
  sent.ok = true;
  return sent;
}

// The session and connection handles a transport's exchanges share, one
// exchange at a time, so that WinINet keeps the connection to the server open
// between them. An exchange the transport gave up keeps its link (its thread
// may still be blocked in it) and the transport starts a new one.
struct Link {
  InternetHandle session;
  InternetHandle connection;
  std::string host;
  INTERNET_PORT port = 0;
  // With a CA file: the server's certificate as verified on the connection
  // WinINet keeps for the link; empty until one has verified.
  std::string verifiedLeaf;
};

// The link's connection handle to `target`, opened on first use. The system's
// proxy settings apply to both requests.
TransferResult Connect(Link& link, const Target& target, const TransferLimits& limits) {
  if (!link.session) {
    link.session.reset(::InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!link.session) return FailedStep("InternetOpen", ::GetLastError());
    auto setTimeout = [&](DWORD option, long seconds) {
      DWORD milliseconds = static_cast<DWORD>(seconds * 1000);
      ::InternetSetOptionW(link.session.get(), option, &milliseconds, sizeof milliseconds);
    };
    setTimeout(INTERNET_OPTION_CONNECT_TIMEOUT, limits.connectTimeoutSeconds);
    setTimeout(INTERNET_OPTION_SEND_TIMEOUT, limits.idleTimeoutSeconds);
    setTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, limits.idleTimeoutSeconds);
  }
  if (link.connection && link.host == target.host && link.port == target.port) return Sent();
  link.verifiedLeaf.clear();
  link.connection.reset(::InternetConnectA(link.session.get(), target.host.c_str(), target.port,
                                           nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  if (!link.connection) return FailedStep("InternetConnect", ::GetLastError());
  link.host = target.host;
  link.port = target.port;
  return Sent();
}

// HttpSendRequest, again when a kept-alive connection that the server has
// closed meanwhile fails at once (WinINet then drops that connection).
bool SendRequest(HINTERNET request, std::string_view headers, void* body, DWORD bodyLength) {
  for (int attempt = 0;; ++attempt) {
    const bool sent =
        ::HttpSendRequestA(request, headers.empty() ? nullptr : headers.data(),
                           static_cast<DWORD>(headers.size()), body, bodyLength) != FALSE;
    const DWORD error = ::GetLastError();
    if (sent || attempt == kStaleConnectionTries ||
        (error != ERROR_INTERNET_CONNECTION_ABORTED && error != ERROR_INTERNET_CONNECTION_RESET)) {
      ::SetLastError(error);
      return sent;
    }
  }
}

void AcceptUnknownCa(HINTERNET request) {
  DWORD security = 0;
  DWORD size = sizeof security;
  ::InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &security, &size);
  security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_REVOCATION;
  ::InternetSetOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof security);
}

// The server's chain through a request that carries nothing of the job: a
// HEAD of "/" without cookies, its CA accepted for the handshake. WinINet
// keeps its connection open for the requests that follow.
CertChain ProbeChain(HINTERNET connection, TransferResult& failure) {
  InternetHandle probe(::HttpOpenRequestA(connection, "HEAD", "/", nullptr, nullptr, nullptr,
                                          INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_COOKIES |
                                              INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_UI |
                                              INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD,
                                          0));
  if (!probe) {
    failure = FailedStep("HttpOpenRequest", ::GetLastError());
    return {};
  }
  AcceptUnknownCa(probe.get());
  if (!SendRequest(probe.get(), {}, nullptr, 0)) {
    failure = FailedStep("HttpSendRequest", ::GetLastError());
    return {};
  }
  std::string problem;
  CertChain chain = ServerChain(probe.get(), problem);
  if (!chain) failure = Untrusted(problem);
  return chain;
}

// Probes the link's connection and verifies the chain it presents against
// the CA file and the host name.
TransferResult ProbeAndVerify(Link& link, const TransportConfig& config, const std::wstring& host) {
  link.verifiedLeaf.clear();
  TransferResult failure;
  CertChain probed = ProbeChain(link.connection.get(), failure);
  if (!probed) return failure;
  std::string problem;
  if (!VerifyChain(probed.get(), config.caStore.get(), host, problem)) return Untrusted(problem);
  link.verifiedLeaf = LeafBytes(probed.get());
  return Sent();
}

bool IsCertificateError(DWORD error) {
  return FailureOf(error) == TransferFailure::TlsVerification;
}

// Sends the request; with a CA file, only over a connection whose server
// verified first. WinINet checks servers against the system's store, which
// does not know the file's CA, and cannot be asked to stop between its
// handshake and the request. So a new connection is opened by a probe that
// carries nothing of the job, with the unknown CA accepted for the probe
// alone; its chain is verified against the file and the host name, and the
// requests that follow go out on the connection WinINet keeps from it,
// without that exception. When WinINet must open a new connection for one of
// them (the server closed the old one), its own check refuses the server
// before anything is sent; the probe then opens and verifies the new
// connection, and the request goes out again. Either way the certificate of
// the request's connection must be the one verified before a byte of the
// answer is read. Without a CA file WinINet's strict checks refuse an unknown
// server during the handshake, and the chain is verified all the same before
// the answer is read.
TransferResult SendVerified(Link& link, HINTERNET request, const TransportConfig& config,
                            const std::wstring& host, const std::string& headers,
                            std::string& body) {
  auto send = [&] {
    return SendRequest(request, headers, body.empty() ? nullptr : body.data(),
                       static_cast<DWORD>(body.size()));
  };
  if (config.caStore) {
    const bool probedFirst = link.verifiedLeaf.empty();
    if (probedFirst) {
      TransferResult verified = ProbeAndVerify(link, config, host);
      if (!verified.ok) return verified;
    }
    if (!send()) {
      const DWORD error = ::GetLastError();
      if (probedFirst || !IsCertificateError(error)) return FailedStep("HttpSendRequest", error);
      TransferResult verified = ProbeAndVerify(link, config, host);
      if (!verified.ok) return verified;
      if (!send()) return FailedStep("HttpSendRequest", ::GetLastError());
    }
  } else if (!send()) {
    return FailedStep("HttpSendRequest", ::GetLastError());
  }
  std::string problem;
  CertChain presented = ServerChain(request, problem);
  if (!presented || !VerifyChain(presented.get(), config.caStore.get(), host, problem)) {
    return Untrusted(problem);
  }
  if (config.caStore && LeafBytes(presented.get()) != link.verifiedLeaf) {
    return Untrusted("the server presented another certificate than the one verified");
  }
  return Sent();
}

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The whole exchange, on its own thread: the request is opened, used and
// closed here, over the link's connection. Pieces of the body go to
// `exchange`, never further.
void RunExchange(const TransportConfig& config, Link& link, const HttpRequest& plan,
                 Exchange& exchange) {
  std::optional<Target> target = CrackHttpsUrl(plan.url);
  if (!target) {
    return exchange.Finish(
        TransferResult{}.Fail(TransferFailure::Other, "not an https URL: " + plan.url));
  }
  TransferResult connected = Connect(link, *target, config.settings.limits);
  if (!connected.ok) return exchange.Finish(std::move(connected));

  const DWORD flags = INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_UI |
                      INTERNET_FLAG_KEEP_CONNECTION |
                      (plan.post ? 0 : INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD);
  InternetHandle request(::HttpOpenRequestA(
      link.connection.get(), plan.post ? "POST" : "GET", target->object.c_str(),
      plan.post ? "HTTP/1.0" : nullptr, plan.referrer.empty() ? nullptr : plan.referrer.c_str(),
      nullptr, flags, 0));
  if (!request) return exchange.Finish(FailedStep("HttpOpenRequest", ::GetLastError()));
  if (exchange.Abandoned()) return;

  // The agent goes with each request, not with the session the requests share.
  std::string headers = "User-Agent: " + plan.agent + "\r\n";
  if (plan.post) headers += kFormHeader;
  std::string body = plan.body;
  TransferResult sent =
      SendVerified(link, request.get(), config, win::Widen(target->host), headers, body);
  if (!sent.ok) return exchange.Finish(std::move(sent));

  TransferResult result;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (::HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                       &size, nullptr)) {
    result.status = static_cast<long>(status);
  }
  exchange.HeadersIn(result.status);
  if (result.status >= 400) {
    std::array<char, 256> retryAfter{};
    DWORD length = static_cast<DWORD>(retryAfter.size() - 1);
    if (::HttpQueryInfoA(request.get(), HTTP_QUERY_RETRY_AFTER, retryAfter.data(), &length,
                         nullptr)) {
      result.retryAfter.assign(retryAfter.data(), length);
    }
    result.Fail(TransferFailure::HttpStatus,
                "the server answered with status " + std::to_string(result.status));
    return exchange.Finish(std::move(result));
  }
  if (IsRedirectStatus(result.status)) {
    std::array<char, 4096> location{};
    DWORD length = static_cast<DWORD>(location.size() - 1);
    if (::HttpQueryInfoA(request.get(), HTTP_QUERY_LOCATION, location.data(), &length, nullptr)) {
      result.error.assign(location.data(), length);
    }
    result.failure = TransferFailure::Redirect;
    return exchange.Finish(std::move(result));
  }
  std::optional<std::uint64_t> announced;
  DWORD length = 0;
  size = sizeof length;
  if (::HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length,
                       &size, nullptr)) {
    announced = length;
  }

  std::array<char, kReadChunk> buffer{};
  std::uint64_t received = 0;
  for (;;) {
    DWORD got = 0;
    if (!::InternetReadFile(request.get(), buffer.data(), kReadChunk, &got)) {
      return exchange.Finish(FailedStep("InternetReadFile", ::GetLastError()));
    }
    if (exchange.Abandoned()) return;
    if (got == 0) break;
    received += got;
    exchange.Piece(std::string(buffer.data(), got));  // zero bytes included
  }
  // A body that ended early (the connection closed before all of it came)
  // reads like a short body; the announced length tells them apart.
  if (announced && received < *announced) {
    return exchange.Finish(result.Fail(TransferFailure::ConnectionLost,
                                       "the connection closed after " + std::to_string(received) +
                                           " of " + std::to_string(*announced) + " bytes"));
  }
  result.ok = true;
  exchange.Finish(std::move(result));
}

}  // namespace

// ---- the transport -----------------------------------------------------------

class WinInetTransport final : public HttpTransport {
 public:
  explicit WinInetTransport(TransportSettings settings) {
    auto config = std::make_shared<TransportConfig>();
    config->settings = std::move(settings);
    if (!config->settings.caFile.empty()) {
      config->caStore = LoadCaFile(Utf8Path(config->settings.caFile), config->caProblem);
    }
    config_ = std::move(config);
  }

  TransferResult Send(const HttpRequest& request, BodySink& sink) override;

 private:
  std::shared_ptr<const TransportConfig> config_;
  std::shared_ptr<Link> link_;  // the next exchange's; empty: a new one
};

TransferResult WinInetTransport::Send(const HttpRequest& request, BodySink& sink) {
  if (StopRequested()) return TransferResult{}.Fail(TransferFailure::Stopped, "stopped");
  if (!config_->settings.caFile.empty() && !config_->caStore) return Untrusted(config_->caProblem);
  const TransferLimits& limits = config_->settings.limits;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::seconds(limits.deadlineSeconds);
  // Until the answer's headers come, connecting and sending count too.
  const auto idleBeforeHeaders =
      std::chrono::seconds(limits.connectTimeoutSeconds + limits.idleTimeoutSeconds);
  const auto idle = std::chrono::seconds(limits.idleTimeoutSeconds);

  auto exchange = std::make_shared<Exchange>();
  if (!link_) link_ = std::make_shared<Link>();
  std::thread([config = config_, link = link_, request, exchange] {
    RunExchange(*config, *link, request, *exchange);
  }).detach();

  // The exchange's thread keeps its link; the next exchange starts afresh.
  auto giveUp = [&](TransferFailure failure, std::string message) {
    exchange->Abandon();
    link_.reset();
    TransferResult result;
    result.status = exchange->Status();
    return result.Fail(failure, std::move(message));
  };
  Clock::time_point lastNews = start;
  bool headersIn = false;
  for (;;) {
    Exchange::Progress progress = exchange->Wait(kWaitSlice);
    const Clock::time_point now = Clock::now();
    if (progress.headersIn && !headersIn) {
      headersIn = true;
      lastNews = now;
    }
    for (const std::string& piece : progress.pieces) {
      lastNews = now;
      if (!sink.Take(piece)) return giveUp(TransferFailure::SinkRefused, "the body was refused");
    }
    if (progress.finished) return exchange->Result();
    if (StopRequested()) return giveUp(TransferFailure::Stopped, "stopped");
    if (now >= deadline) {
      return giveUp(TransferFailure::TimedOut,
                    "no complete answer within " + std::to_string(limits.deadlineSeconds) + " s");
    }
    if (now - lastNews >= (headersIn ? idle : idleBeforeHeaders)) {
      return giveUp(
          TransferFailure::TimedOut,
          "nothing received for " +
              std::to_string(
                  std::chrono::duration_cast<std::chrono::seconds>(now - lastNews).count()) +
              " s");
    }
  }
}

// WinINet needs no process-wide set-up.
void InitializeHttp() {}

std::unique_ptr<HttpTransport> MakeHttpsTransport(const TransportSettings& settings) {
  return std::make_unique<WinInetTransport>(settings);
}

}  // namespace qv
