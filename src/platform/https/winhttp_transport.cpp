// HttpTransport over the Windows HTTP Services (WinHTTP).
//
// Each exchange runs on a thread of its own, which opens its own request on
// the process's session and the connection handle the transport's exchanges
// share (so the server's connection stays open between them), reads the body
// in pieces of at most 1000 bytes and hands each piece over. The calling
// thread passes the pieces to the sink and keeps the limits: it waits for the
// exchange at most 100 ms at a time and gives it up at once on a stop
// request, on the idle limit or at the deadline, whatever the server does. A
// blocked call cannot be broken off, so a given-up exchange keeps its thread,
// and its connection handle, until the call returns; the next exchange opens
// a new one. That thread owns only its handles and the hand-over, never the
// sink, so it cannot touch the page file again.
//
// One session serves the whole process, so the cookies the register sets go
// back with every later request to it, whichever transport sends it.
// Redirects are not followed here: the caller decides.
//
// Certificates are checked per connection, on the certificate the connection
// itself presented (WINHTTP_OPTION_SERVER_CERT_CONTEXT): nothing WinHTTP
// remembers about a server from earlier connections counts.

#include <windows.h>

#include "platform/https/https_transport.h"
// winhttp.h and wincrypt.h need windows.h first.
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <cctype>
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
// Socket errors, as Wine's WinHTTP passes them on (WSAECONNABORTED,
// WSAECONNRESET, WSAETIMEDOUT).
constexpr DWORD kSocketAborted = 10053;
constexpr DWORD kSocketReset = 10054;
constexpr DWORD kSocketTimedOut = 10060;
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

// ---- RAII owners -------------------------------------------------------------

struct HttpCloser {
  void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using HttpHandle = std::unique_ptr<void, HttpCloser>;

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
  if (error >= WINHTTP_ERROR_BASE && error <= WINHTTP_ERROR_LAST) {
    source = ::GetModuleHandleW(L"winhttp.dll");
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
    case ERROR_WINHTTP_TIMEOUT:
    case kSocketTimedOut:
      return TransferFailure::TimedOut;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return TransferFailure::HostNotFound;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return TransferFailure::ConnectionRefused;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case kSocketAborted:
    case kSocketReset:
    case ERROR_WINHTTP_INCORRECT_HANDLE_STATE:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return TransferFailure::ConnectionLost;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_FAILURE:
      return TransferFailure::TlsVerification;
    default:
      return TransferFailure::Other;
  }
}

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

// The certificate the request's connection presented in its handshake
// (WinHTTP keeps it also after a handshake it refused); empty, with
// `problem` set, when none is known.
CertContext ServerCertificate(HINTERNET request, std::string& problem) {
  PCCERT_CONTEXT received = nullptr;
  DWORD size = sizeof received;
  if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &received, &size) ||
      received == nullptr) {
    problem = "the server's certificate is not available: " + ErrorText(::GetLastError());
    return {};
  }
  return CertContext(received);
}

// The server's own certificate, encoded: what tells two handshakes apart.
std::string CertificateBytes(PCCERT_CONTEXT cert) {
  return std::string(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
}

// Whether the server's certificate, as the connection presented it, verifies
// for `host`: with a CA file it must lead to one of the file's certificates
// (the chain is built again with them and the intermediates the server sent
// at hand, since the system's store does not know them); without one, to a
// root of the system's store.
bool VerifyCertificate(PCCERT_CONTEXT leaf, HCERTSTORE caStore, const std::wstring& host,
                       std::string& problem) {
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
  std::wstring host;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
  std::wstring object;  // path and query
};

std::optional<Target> CrackHttpsUrl(const std::string& url) {
  const std::wstring wide = win::Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
      parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0) {
    return std::nullopt;
  }
  Target target{std::wstring(parts.lpszHostName, parts.dwHostNameLength), parts.nPort,
                std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                    std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength)};
  if (target.object.empty()) target.object = L"/";
  return target;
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

// The process's session: its cookie jar serves every transport. The system's
// proxy settings apply to both requests. Exchange threads that outlive their
// transport hold it too, through their link.
std::shared_ptr<void> ProcessSession() {
  static const std::shared_ptr<void> session = [] {
    HINTERNET handle = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (handle == nullptr) {  // before Windows 8.1: the WinHTTP proxy setting
      handle = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    }
    return std::shared_ptr<void>(handle, HttpCloser{});
  }();
  return session;
}

// The connection handle a transport's exchanges share, one exchange at a
// time. An exchange the transport gave up keeps its link (its thread may still
// be blocked in it) and the transport starts a new one.
struct Link {
  std::shared_ptr<void> session;
  HttpHandle connection;  // after the session: closed first
  std::wstring host;
  INTERNET_PORT port = 0;
  // With a CA file: the server's certificate as verified on the connection
  // WinHTTP keeps for the link; empty until one has verified.
  std::string verifiedCertificate;
};

// The link's connection handle to `target`, opened on first use.
TransferResult Connect(Link& link, const Target& target) {
  if (link.connection && link.host == target.host && link.port == target.port) return Sent();
  if (!link.session) link.session = ProcessSession();
  if (!link.session) return FailedStep("WinHttpOpen", ::GetLastError());
  link.verifiedCertificate.clear();
  link.connection.reset(::WinHttpConnect(link.session.get(), target.host.c_str(), target.port, 0));
  if (!link.connection) return FailedStep("WinHttpConnect", ::GetLastError());
  link.host = target.host;
  link.port = target.port;
  return Sent();
}

void SetFlags(HINTERNET request, DWORD option, DWORD flags) {
  ::WinHttpSetOption(request, option, &flags, sizeof flags);
}

// A request on the link's connection, with the limits and no redirects.
HttpHandle OpenRequest(const Link& link, const wchar_t* verb, const std::wstring& object,
                       const wchar_t* version, const TransferLimits& limits, DWORD disabled) {
  HttpHandle request(::WinHttpOpenRequest(link.connection.get(), verb, object.c_str(), version,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH));
  if (!request) return request;
  const int connectMs = static_cast<int>(limits.connectTimeoutSeconds * 1000);
  const int idleMs = static_cast<int>(limits.idleTimeoutSeconds * 1000);
  ::WinHttpSetTimeouts(request.get(), connectMs, connectMs, idleMs, idleMs);
  SetFlags(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS | disabled);
  return request;
}

// Sends the request and reads the answer's headers; once more when the
// connection turns out closed before the answer began (a kept connection
// the server has closed or reset meanwhile: WinHTTP then opens a new one).
bool SendAndReceive(HINTERNET request, const std::wstring& headers, std::string& body) {
  for (int attempt = 0;; ++attempt) {
    const bool done =
        ::WinHttpSendRequest(request,
                             headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                             static_cast<DWORD>(headers.size()),
                             body.empty() ? WINHTTP_NO_REQUEST_DATA : body.data(),
                             static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) &&
        ::WinHttpReceiveResponse(request, nullptr);
    const DWORD error = ::GetLastError();
    if (done || attempt == 1 || FailureOf(error) != TransferFailure::ConnectionLost) {
      ::SetLastError(error);
      return done;
    }
  }
}

// Reads and drops the rest of an answer, so its connection can serve the next request.
void Drain(HINTERNET request) {
  std::array<char, kReadChunk> buffer{};
  DWORD got = 0;
  while (::WinHttpReadData(request, buffer.data(), kReadChunk, &got) && got > 0) {
  }
}

std::optional<DWORD> NumberHeader(HINTERNET request, DWORD query) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (!::WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  return value;
}

// A header's value as sent (its bytes are ASCII); empty when absent.
std::string TextHeader(HINTERNET request, DWORD query) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  return win::Narrow(value);
}

// Whether the server closes the connection after this answer: it said so,
// or answered in HTTP/1.0 without keeping it. The next request then needs a
// new connection, which a probe opens when there is a CA file.
bool ConnectionEnds(HINTERNET request) {
  std::string connection = TextHeader(request, WINHTTP_QUERY_CONNECTION);
  std::transform(connection.begin(), connection.end(), connection.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (connection.find("close") != std::string::npos) return true;
  return TextHeader(request, WINHTTP_QUERY_VERSION) == "HTTP/1.0" &&
         connection.find("keep-alive") == std::string::npos;
}

// Opens the link's connection with a request that carries nothing of the job
// (a HEAD of "/" without cookies), the unknown CA accepted for it alone, and
// verifies the certificate it presented against the CA file and the host
// name. WinHTTP keeps the connection for the requests that follow, unless
// the server closes it after the probe's answer (`kept` tells).
TransferResult ProbeAndVerify(Link& link, const TransportConfig& config, const std::wstring& host,
                              bool& kept) {
  link.verifiedCertificate.clear();
  HttpHandle probe =
      OpenRequest(link, L"HEAD", L"/", nullptr, config.settings.limits, WINHTTP_DISABLE_COOKIES);
  if (!probe) return FailedStep("WinHttpOpenRequest", ::GetLastError());
  SetFlags(probe.get(), WINHTTP_OPTION_SECURITY_FLAGS, SECURITY_FLAG_IGNORE_UNKNOWN_CA);
  std::string noBody;
  if (!SendAndReceive(probe.get(), {}, noBody)) {
    return FailedStep("WinHttpSendRequest", ::GetLastError());
  }
  std::string problem;
  CertContext presented = ServerCertificate(probe.get(), problem);
  if (!presented) return Untrusted(problem);
  if (!VerifyCertificate(presented.get(), config.caStore.get(), host, problem)) {
    return Untrusted(problem);
  }
  kept = !ConnectionEnds(probe.get());
  Drain(probe.get());
  link.verifiedCertificate = CertificateBytes(presented.get());
  return Sent();
}

bool IsCertificateError(DWORD error) {
  return FailureOf(error) == TransferFailure::TlsVerification;
}

// Probes a request may make: the first on a new connection, and one more
// when the server closed the connection the first verified.
constexpr int kMaxProbes = 2;

// The certificate cannot be verified before a request goes out: the server
// closes each connection after the probe's answer. A retry would meet the
// same, so this is a verification failure, not a lost connection.
TransferResult ProbedConnectionsClosed() {
  return Untrusted(
      "the server closed each connection after its certificate was verified, so no request "
      "can go out on a verified connection");
}

// Sends the request; with a CA file, only over a connection whose server
// verified first. WinHTTP checks servers against the system's store, which
// does not know the file's CA, and offers no way to stop a request between
// its handshake and its sending (closing the request from the status
// callback there does not keep it from going out). So a new connection is
// opened by a probe that carries nothing of the job, with the unknown CA
// accepted for the probe alone; its certificate is verified against the
// file and the host name, and the request goes out on the connection WinHTTP
// keeps from it, without that exception. When WinHTTP must open a new
// connection for the request (the server closed the old one), its own check
// refuses the server before anything is sent; a probe then opens and
// verifies the new connection, and the request goes out again. A server
// that closes the probe's own connection too is probed once more; when it
// closes that one as well, the request does not go out. Either way the
// certificate of the request's connection must be the one verified before
// a byte of the answer is read. Without a CA file WinHTTP's own checks
// refuse an unknown server during the handshake, and the certificate is
// verified all the same before the answer is read.
TransferResult SendVerified(Link& link, HINTERNET request, const TransportConfig& config,
                            const std::wstring& host, const std::wstring& headers,
                            std::string& body) {
  if (config.caStore) {
    for (int probes = 0;;) {
      if (link.verifiedCertificate.empty()) {
        if (probes == kMaxProbes) return ProbedConnectionsClosed();
        ++probes;
        bool kept = true;  // whether the connection the probe verified stays open
        TransferResult verified = ProbeAndVerify(link, config, host, kept);
        if (!verified.ok) return verified;
        if (!kept) {
          link.verifiedCertificate.clear();
          continue;
        }
      }
      if (SendAndReceive(request, headers, body)) break;
      const DWORD error = ::GetLastError();
      if (!IsCertificateError(error)) return FailedStep("WinHttpSendRequest", error);
      // WinHTTP opened a connection of its own and refused it unsent.
      link.verifiedCertificate.clear();
    }
  } else if (!SendAndReceive(request, headers, body)) {
    return FailedStep("WinHttpSendRequest", ::GetLastError());
  }
  std::string problem;
  CertContext presented = ServerCertificate(request, problem);
  if (!presented || !VerifyCertificate(presented.get(), config.caStore.get(), host, problem)) {
    return Untrusted(problem);
  }
  if (config.caStore && CertificateBytes(presented.get()) != link.verifiedCertificate) {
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
  TransferResult connected = Connect(link, *target);
  if (!connected.ok) return exchange.Finish(std::move(connected));

  HttpHandle request = OpenRequest(link, plan.post ? L"POST" : L"GET", target->object,
                                   plan.post ? L"HTTP/1.0" : nullptr, config.settings.limits, 0);
  if (!request) return exchange.Finish(FailedStep("WinHttpOpenRequest", ::GetLastError()));
  if (exchange.Abandoned()) return;

  // The agent goes with each request.
  std::wstring headers = L"User-Agent: " + win::Widen(plan.agent) + L"\r\n";
  if (!plan.referrer.empty()) headers += L"Referer: " + win::Widen(plan.referrer) + L"\r\n";
  if (plan.post) headers += L"Content-Type: application/x-www-form-urlencoded\r\n";
  std::string body = plan.body;
  TransferResult sent = SendVerified(link, request.get(), config, target->host, headers, body);
  if (!sent.ok) return exchange.Finish(std::move(sent));

  TransferResult result;
  result.status =
      static_cast<long>(NumberHeader(request.get(), WINHTTP_QUERY_STATUS_CODE).value_or(0));
  exchange.HeadersIn(result.status);
  if (ConnectionEnds(request.get())) link.verifiedCertificate.clear();
  if (result.status >= 400) {
    result.retryAfter = TextHeader(request.get(), WINHTTP_QUERY_RETRY_AFTER);
    result.Fail(TransferFailure::HttpStatus,
                "the server answered with status " + std::to_string(result.status));
    return exchange.Finish(std::move(result));
  }
  if (IsRedirectStatus(result.status)) {
    result.Fail(TransferFailure::Redirect, TextHeader(request.get(), WINHTTP_QUERY_LOCATION));
    return exchange.Finish(std::move(result));
  }
  const std::optional<DWORD> announced = NumberHeader(request.get(), WINHTTP_QUERY_CONTENT_LENGTH);

  std::array<char, kReadChunk> buffer{};
  std::uint64_t received = 0;
  for (;;) {
    DWORD got = 0;
    if (!::WinHttpReadData(request.get(), buffer.data(), kReadChunk, &got)) {
      return exchange.Finish(FailedStep("WinHttpReadData", ::GetLastError()));
    }
    if (exchange.Abandoned()) return;
    if (got == 0) break;
    received += got;
    exchange.Piece(std::string(buffer.data(), got));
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

class WinHttpTransport final : public HttpTransport {
 public:
  explicit WinHttpTransport(TransportSettings settings) {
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

TransferResult WinHttpTransport::Send(const HttpRequest& request, BodySink& sink) {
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

void InitializeHttp() {
  ProcessSession();
}

std::unique_ptr<HttpTransport> MakeHttpsTransport(const TransportSettings& settings) {
  return std::make_unique<WinHttpTransport>(settings);
}

}  // namespace qv
