// The system's HTTPS transport and the page transfer over it, against the
// local HTTPS test server: the same rows hold for libcurl on Linux and for
// the Windows HTTP Services under Wine. tests/windows/with_test_server.sh
// starts the server and names it in QV_TEST_ORIGIN (https://localhost:PORT)
// and QV_TEST_STATE (its state folder: cert.pem, other-ca.pem, requests.log).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/https/https_transport.h"
#include "platform/https/page_transfer.h"
#include "support/request_log.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using F = TransferFailure;

const std::string kEarlierPage = "an earlier page\r\n";
const std::string kAgent = "contract-test-agent";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The server's test pattern: byte i is (31 * i + 7) % 256, so every byte value
// (zero, CR, LF, bytes above 0x7F) turns up.
std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((31 * i + 7) % 256);
  return bytes;
}

HttpRequest Get(std::string url) {
  return {std::move(url), kAgent, false, {}, {}};
}
HttpRequest Post(std::string url, std::string body = "a=1") {
  std::string referrer = url;
  return {std::move(url), kAgent, true, std::move(body), std::move(referrer)};
}

class HttpsContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    origin_ = Environment("QV_TEST_ORIGIN");
    state_ = fs::path(Environment("QV_TEST_STATE"));
    ASSERT_FALSE(origin_.empty()) << "run through tests/windows/with_test_server.sh";
    dir_ = test::MakeTempDir("qv-https-");
    page_ = dir_ / "tmp.dat";
    requestsBefore_ = AllRequests().size();
    connectionsBefore_ = AllConnectionLines().size();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  TransportSettings Settings() const {
    TransportSettings settings;
    settings.origin = origin_;
    settings.caFile = (state_ / "cert.pem").string();
    return settings;
  }
  std::string Url(const std::string& path) const { return origin_ + path; }
  // The server by its address: a name its certificate does not hold, and
  // another origin than Url's.
  std::string AddressUrl(const std::string& path) const {
    return "https://127.0.0.1:" + origin_.substr(origin_.rfind(':') + 1) + path;
  }

  std::optional<std::string> Page() const {
    std::ifstream in(page_, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void PlantEarlierPage() const { std::ofstream(page_, std::ios::binary) << kEarlierPage; }

  std::vector<test::RawRequest> AllRequests() const {
    std::ifstream in(state_ / "requests.log", std::ios::binary);
    std::vector<test::RawRequest> requests;
    for (const std::string& raw : test::SplitRequestLog({std::istreambuf_iterator<char>(in), {}})) {
      requests.push_back(test::ParseRequest(raw));
    }
    return requests;
  }
  // The requests the server logged since the test (or the last call) began.
  std::vector<test::RawRequest> NewRequests() {
    std::vector<test::RawRequest> all = AllRequests();
    std::vector<test::RawRequest> fresh(all.begin() + static_cast<long>(requestsBefore_),
                                        all.end());
    requestsBefore_ = all.size();
    return fresh;
  }

  // connections.log: "<connection number> <request line>" per request.
  std::vector<std::string> AllConnectionLines() const {
    std::ifstream in(state_ / "connections.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The connections of the requests logged since the test (or the last call)
  // began, as letters in the order they first turn up: "aab" is two requests
  // on one connection and a third on another. Probes count as requests here.
  std::string NewConnections() {
    std::vector<std::string> all = AllConnectionLines();
    std::vector<std::string> seen;
    std::string letters;
    for (std::size_t i = connectionsBefore_; i < all.size(); ++i) {
      const std::string number = all[i].substr(0, all[i].find(' '));
      auto found = std::find(seen.begin(), seen.end(), number);
      if (found == seen.end()) found = seen.insert(seen.end(), number);
      letters += static_cast<char>('a' + (found - seen.begin()));
    }
    connectionsBefore_ = all.size();
    return letters;
  }

  // A certificate probe (see below) is not a request of the transfer.
  static bool IsBareProbe(const test::RawRequest& request) {
    return request.requestLine.rfind("HEAD / ", 0) == 0 && !request.Header("Cookie") &&
           request.body.empty();
  }
  static std::vector<test::RawRequest> WithoutProbes(std::vector<test::RawRequest> requests) {
    std::erase_if(requests, IsBareProbe);
    return requests;
  }

  std::string origin_;
  fs::path state_;
  fs::path dir_;
  fs::path page_;
  std::size_t requestsBefore_ = 0;
  std::size_t connectionsBefore_ = 0;
};

// ---- the requests on the wire ------------------------------------------------

TEST_F(HttpsContractTest, GetsAndFormPostsGoOutAsAsked) {
  auto http = MakeHttpsTransport(Settings());
  // Percent-escapes and raw Shift-JIS bytes alike are sent untouched.
  const std::string form = "kind=MS&name=%83%7D%83%93&raw=\x82\xa0\x83\x7d&empty=&sp=a+b";
  ASSERT_TRUE(TransferToPageFile(*http, Post(Url("/TAKKEN/search.do"), form), page_).ok);
  EXPECT_EQ(Page(), form);  // the server answers a POST with the body it got
  ASSERT_TRUE(TransferToPageFile(*http, Get(Url("/bytes?n=10&companySeq=123")), page_).ok);

  auto requests = WithoutProbes(NewRequests());
  ASSERT_EQ(requests.size(), 2u);
  const test::RawRequest& post = requests[0];
  EXPECT_EQ(post.requestLine, "POST /TAKKEN/search.do HTTP/1.0");
  EXPECT_EQ(post.Header("User-Agent"), kAgent);
  EXPECT_EQ(post.Header("Referer"), Url("/TAKKEN/search.do"));
  EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(post.Header("Content-Length"), std::to_string(form.size()));
  EXPECT_EQ(post.body, form);
  const test::RawRequest& get = requests[1];
  EXPECT_EQ(get.requestLine, "GET /bytes?n=10&companySeq=123 HTTP/1.1");
  EXPECT_EQ(get.Header("User-Agent"), kAgent);
  EXPECT_EQ(get.Header("Referer"), std::nullopt);
  EXPECT_EQ(get.body, "");
}

// ---- bodies into the page file -------------------------------------------------

TEST_F(HttpsContractTest, WholeBodiesReplaceTheEarlierPage) {
  const struct {
    const char* name;
    HttpRequest request;
    std::string expected;
    std::uint64_t cap;
  } cases[] = {
      {"1000 bytes", Get(Url("/bytes?n=1000")), Pattern(1000), kMaxPageBytes},
      {"2500 bytes", Get(Url("/bytes?n=2500")), Pattern(2500), kMaxPageBytes},
      {"empty body", Get(Url("/empty")), "", kMaxPageBytes},
      {"chunked body", Get(Url("/chunked?n=5000")), Pattern(5000), kMaxPageBytes},
      {"after a redirect within the origin", Get(Url("/redirect?to=%2Fbytes%3Fn%3D1200")),
       Pattern(1200), kMaxPageBytes},
      {"posted, 2500 bytes", Post(Url("/bytes?n=2500")), Pattern(2500), kMaxPageBytes},
      {"posted, body ended by closing", Post(Url("/chunked?n=3000")), Pattern(3000), kMaxPageBytes},
      {"pauses longer than a second between bytes", Get(Url("/trickle?n=3&every=1.5")), Pattern(3),
       kMaxPageBytes},
      {"announced body of exactly the cap", Get(Url("/bytes?n=2000")), Pattern(2000), 2000},
      {"chunked body of exactly the cap", Get(Url("/chunked?n=2000")), Pattern(2000), 2000},
  };
  auto http = MakeHttpsTransport(Settings());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlantEarlierPage();
    const TransferResult result = TransferToPageFile(*http, c.request, page_, {c.cap});
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    const auto page = Page();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->size(), c.expected.size());
    EXPECT_TRUE(*page == c.expected);  // bytes, not text: no diff of binary noise
  }
}

// ---- failures ------------------------------------------------------------------

TEST_F(HttpsContractTest, FailedTransfersLeaveNoPageFileAndSayWhy) {
  TransportSettings impatient = Settings();
  impatient.limits.idleTimeoutSeconds = 1;
  TransportSettings hurried = Settings();
  hurried.limits.deadlineSeconds = 2;  // the trickle below never idles that long
  TransportSettings systemStore = Settings();
  systemStore.caFile.clear();
  TransportSettings otherCa = Settings();
  otherCa.caFile = (state_ / "other-ca.pem").string();
  TransportSettings noCertificate = Settings();
  noCertificate.caFile = (dir_ / "empty.pem").string();
  std::ofstream(noCertificate.caFile) << "no certificate here\n";
  const std::string refused = "https://127.0.0.1:1";  // nobody listens on port 1
  const std::string plain = "http://" + origin_.substr(origin_.find("://") + 3);

  const struct {
    const char* name;
    TransportSettings settings;
    HttpRequest request;
    F expected;
    long status;
    std::size_t sent;  // requests the server logs
    std::uint64_t cap = kMaxPageBytes;
  } cases[] = {
      {"connection cut in the middle of the body", Settings(), Get(Url("/cut")), F::ConnectionLost,
       0, 1},
      {"posted, connection cut in the middle of the body", Settings(), Post(Url("/cut")),
       F::ConnectionLost, 0, 1},
      {"connection reset in the middle of the body", Settings(), Get(Url("/reset")),
       F::ConnectionLost, 0, 1},
      {"nothing received for longer than the idle timeout", impatient, Get(Url("/stall")),
       F::TimedOut, 0, 1},
      {"one byte a second past the overall deadline", hurried, Get(Url("/trickle?n=100&every=1")),
       F::TimedOut, 0, 1},
      {"port refuses connections", Settings(), Get(refused + "/empty"), F::ConnectionRefused, 0, 0},
      {"posted, port refuses connections", Settings(), Post(refused + "/empty"),
       F::ConnectionRefused, 0, 0},
      {"host name does not resolve", Settings(), Get("https://no-such-host.invalid/empty"),
       F::HostNotFound, 0, 0},
      {"certificate of a CA the system does not know", systemStore, Get(Url("/bytes?n=10")),
       F::TlsVerification, 0, 0},
      {"posted, certificate of a CA the system does not know", systemStore,
       Post(Url("/bytes?n=10")), F::TlsVerification, 0, 0},
      {"certificate of another host name", Settings(), Get(AddressUrl("/bytes?n=10")),
       F::TlsVerification, 0, 0},
      {"CA file with no certificate", noCertificate, Get(Url("/bytes?n=10")), F::TlsVerification, 0,
       0},
      {"error status", Settings(), Get(Url("/status500")), F::HttpStatus, 500, 1},
      {"posted, error status", Settings(), Post(Url("/status500")), F::HttpStatus, 500, 1},
      {"not found", Settings(), Get(Url("/status?code=404")), F::HttpStatus, 404, 1},
      {"too many requests", Settings(), Get(Url("/status?code=429")), F::HttpStatus, 429, 1},
      {"announced body over the size cap", Settings(), Get(Url("/bytes?n=2001")), F::TooLarge, 200,
       1, 2000},
      {"chunked body over the size cap", Settings(), Get(Url("/chunked?n=5000")), F::TooLarge, 200,
       1, 2000},
      {"endless redirects", Settings(), Get(Url("/loop")), F::RedirectLoop, 0, 1 + kMaxRedirects},
      {"posted, endless redirects", Settings(), Post(Url("/loop")), F::RedirectLoop, 0,
       1 + kMaxRedirects},
      {"redirect to another host", Settings(),
       Get(Url("/redirect?to=" + AddressUrl("/cookie/echo"))), F::ForeignRedirect, 0, 1},
      {"posted, redirect to another host", Settings(),
       Post(Url("/redirect?to=" + AddressUrl("/cookie/echo"))), F::ForeignRedirect, 0, 1},
      {"redirect to plain http", Settings(), Get(Url("/redirect?to=" + plain + "/empty")),
       F::ForeignRedirect, 0, 1},
      {"plain http url", Settings(), Get(plain + "/empty"), F::Other, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewRequests();
    PlantEarlierPage();
    auto http = MakeHttpsTransport(c.settings);
    const TransferResult result = TransferToPageFile(*http, c.request, page_, {c.cap});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, c.expected) << result.error;
    if (c.status != 0) {
      EXPECT_EQ(result.status, c.status);
    }
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(fs::exists(page_));
    EXPECT_EQ(WithoutProbes(NewRequests()).size(), c.sent);
  }
}

// With a CA file that does not vouch for the server, the server never sees
// the request: not its line, not a header, not the body. Where the system
// cannot verify before it sends (WinHTTP with a CA file), the certificate is taken
// from a probe that carries nothing of the job: a HEAD of "/" without a
// cookie. The register's cookie is set first, so a leak would show.
TEST_F(HttpsContractTest, NothingReachesAServerTheCaFileDoesNotVouchFor) {
  TransportSettings otherCa = Settings();
  otherCa.caFile = (state_ / "other-ca.pem").string();
  ASSERT_TRUE(TransferToPageFile(*MakeHttpsTransport(Settings()),
                                 Get(Url("/cookie/set?value=secret")), page_)
                  .ok);
  NewRequests();
  auto http = MakeHttpsTransport(otherCa);
  for (const HttpRequest& request :
       {Post(Url("/cookie/search.do"), "secret=1"), Get(Url("/cookie/empty"))}) {
    SCOPED_TRACE(request.url);
    const TransferResult result = TransferToPageFile(*http, request, page_);
    EXPECT_EQ(result.failure, F::TlsVerification) << result.error;
    EXPECT_FALSE(fs::exists(page_));
  }
  for (const test::RawRequest& request : NewRequests()) {
    EXPECT_TRUE(IsBareProbe(request)) << request.requestLine;
  }
}

TEST_F(HttpsContractTest, AStopEndsAStalledTransferAndNothingMoreGoesOut) {
  for (const std::string path : {"/stall", "/trickle?n=100&every=1"}) {
    SCOPED_TRACE(path);
    std::atomic<bool> stop{false};
    auto http = MakeHttpsTransport(Settings());
    http->SetStopFlag(&stop);
    PlantEarlierPage();
    std::thread stopper([&stop] {
      std::this_thread::sleep_for(500ms);
      stop = true;
    });
    // The stall is silent for 20 s, the trickle takes 100 s: both far past a
    // prompt stop and short of the idle and overall limits.
    const TransferResult result = TransferToPageFile(*http, Get(Url(path)), page_);
    stopper.join();
    EXPECT_EQ(result.failure, F::Stopped) << result.error;
    EXPECT_FALSE(fs::exists(page_));

    NewRequests();
    EXPECT_EQ(TransferToPageFile(*http, Get(Url("/bytes?n=10")), page_).failure, F::Stopped);
    EXPECT_EQ(NewRequests().size(), 0u);
  }
}

TEST_F(HttpsContractTest, PageFileThatCannotBeCreatedFailsBeforeAnyRequest) {
  auto http = MakeHttpsTransport(Settings());
  const fs::path missing = dir_ / "missing" / "tmp.dat";
  const TransferResult result = TransferToPageFile(*http, Get(Url("/bytes?n=10")), missing);
  EXPECT_EQ(result.failure, F::PageFile);
  EXPECT_NE(result.error.find("missing"), std::string::npos) << result.error;
  EXPECT_TRUE(NewRequests().empty());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// ---- one connection for the job ---------------------------------------------------

// Where a probe goes before the first request on a new connection, it goes on
// that same connection: the letters below ignore it.
std::string WithoutProbeLetters(const std::string& letters, const std::vector<bool>& probes) {
  std::string kept;
  for (std::size_t i = 0; i < letters.size() && i < probes.size(); ++i) {
    if (!probes[i]) kept += letters[i];
  }
  return kept;
}

TEST_F(HttpsContractTest, GetsShareOneConnectionWhileTheServerKeepsIt) {
  auto http = MakeHttpsTransport(Settings());
  for (int i = 1; i <= 5; ++i) {
    HttpRequest get = Get(Url("/bytes?n=" + std::to_string(100 * i)));
    get.agent = "agent-" + std::to_string(i);  // each request its own agent
    const TransferResult result = TransferToPageFile(*http, get, page_);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(Page() == Pattern(100 * static_cast<std::size_t>(i)));
  }
  const std::vector<test::RawRequest> requests = NewRequests();
  const std::string connections = NewConnections();
  EXPECT_EQ(connections.find_first_not_of('a'), std::string::npos) << connections;
  const auto gets = WithoutProbes(requests);
  ASSERT_EQ(gets.size(), 5u);
  for (std::size_t i = 0; i < gets.size(); ++i) {
    EXPECT_EQ(gets[i].requestLine.rfind("GET /bytes?n=", 0), 0u);
    EXPECT_EQ(gets[i].Header("User-Agent"), "agent-" + std::to_string(i + 1));
  }
}

// A connection the server has closed is replaced quietly: every transfer
// succeeds at its first call, and a request is sent again only when the
// server reset it before answering.
TEST_F(HttpsContractTest, AConnectionTheServerClosedIsReplacedWithinTheTransfer) {
  struct Step {
    std::string path;
    std::size_t bytes;
    std::chrono::milliseconds pauseBefore{0};
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    const char* connections;  // of the requests as the server logged them
  } cases[] = {
      {"a server that closes after each answer",
       {{"/bytes?n=10&close=1", 10}, {"/bytes?n=20&close=1", 20}, {"/bytes?n=30&close=1", 30}},
       "abc"},
      {"a server that closes an idle connection during the pause",
       {{"/bytes?n=10&idle=0.2", 10}, {"/bytes?n=20", 20, 800ms}, {"/bytes?n=30", 30}},
       "abb"},
      {"a server that resets a reused connection before answering",
       {{"/bytes?n=10&reset-next=1", 10}, {"/bytes?n=20", 20}, {"/bytes?n=30", 30}},
       "aabb"},
      {"Connection: close on the third answer",
       {{"/bytes?n=10", 10},
        {"/bytes?n=20", 20},
        {"/bytes?n=30&close=1", 30},
        {"/bytes?n=40", 40},
        {"/bytes?n=50", 50}},
       "aaabb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewRequests();
    NewConnections();
    auto http = MakeHttpsTransport(Settings());
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.path);
      std::this_thread::sleep_for(step.pauseBefore);
      const TransferResult result = TransferToPageFile(*http, Get(Url(step.path)), page_);
      ASSERT_TRUE(result.ok) << result.error;
      EXPECT_TRUE(Page() == Pattern(step.bytes));
    }
    const std::vector<test::RawRequest> requests = NewRequests();
    std::vector<bool> probes;
    for (const auto& request : requests) probes.push_back(IsBareProbe(request));
    EXPECT_EQ(WithoutProbeLetters(NewConnections(), probes), c.connections);
  }
}

// A server that closes every connection after one answer: each request
// needs a new connection, and nothing of a request goes out on one before
// its certificate verified. Where the system verifies during the handshake
// (libcurl) the pages come; where a probe opens each connection (WinHTTP
// with a CA file) and the server closes it too, the request stays unsent
// and the certificate counts as not verified. With the certificate replaced
// after the first connection, every later connection is refused unsent.
TEST_F(HttpsContractTest, NothingGoesOutOnANewConnectionBeforeItVerified) {
  const struct {
    const char* name;
    std::string setup;
    bool lastMustFail;  // the certificate changed before the last request
  } cases[] = {
      {"a server that closes after every HEAD", "/head-closes?on=1", false},
      {"a server that closes after each answer, another CA's certificate after the first "
       "connection",
       "/closing?own=1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(TransferToPageFile(*MakeHttpsTransport(Settings()), Get(Url(c.setup)), page_).ok);
    NewRequests();
    auto http = MakeHttpsTransport(Settings());
    TransferResult result;
    for (const std::size_t n : {10u, 20u}) {
      SCOPED_TRACE(n);
      PlantEarlierPage();
      result = TransferToPageFile(*http, Get(Url("/bytes?n=" + std::to_string(n))), page_);
      const std::vector<test::RawRequest> sent = WithoutProbes(NewRequests());
      if (result.ok) {
        EXPECT_TRUE(Page() == Pattern(n));
        EXPECT_EQ(sent.size(), 1u);
      } else {
        EXPECT_EQ(result.failure, F::TlsVerification) << result.error;
        EXPECT_FALSE(fs::exists(page_));
        for (const test::RawRequest& request : sent) ADD_FAILURE() << request.requestLine;
      }
    }
    EXPECT_TRUE(!c.lastMustFail || !result.ok);

    std::ofstream(state_ / "own-certificate") << "back\n";
    const TransferResult back =
        TransferToPageFile(*MakeHttpsTransport(Settings()), Get(Url("/bytes?n=10")), page_);
    ASSERT_TRUE(back.ok) << back.error;
  }
}

// A stop or the idle limit leaves the stalled connection behind: the next
// transfer of the same transport goes out on a new one.
TEST_F(HttpsContractTest, AnExchangeGivenUpLeavesItsConnectionBehind) {
  TransportSettings impatient = Settings();
  impatient.limits.idleTimeoutSeconds = 1;
  const struct {
    const char* name;
    TransportSettings settings;
    bool stop;
    F expected;
  } cases[] = {
      {"a stop while a reused connection stalls", Settings(), true, F::Stopped},
      {"the idle limit on a reused connection", impatient, false, F::TimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewRequests();
    NewConnections();
    std::atomic<bool> stop{false};
    auto http = MakeHttpsTransport(c.settings);
    http->SetStopFlag(&stop);
    ASSERT_TRUE(TransferToPageFile(*http, Get(Url("/bytes?n=10")), page_).ok);
    std::thread stopper([&] {
      std::this_thread::sleep_for(500ms);
      if (c.stop) stop = true;
    });
    // The stall is silent for 20 s: far past a prompt stop or the 1 s limit.
    const TransferResult stalled = TransferToPageFile(*http, Get(Url("/stall")), page_);
    stopper.join();
    EXPECT_EQ(stalled.failure, c.expected) << stalled.error;
    EXPECT_FALSE(fs::exists(page_));

    stop = false;
    const TransferResult next = TransferToPageFile(*http, Get(Url("/bytes?n=30")), page_);
    ASSERT_TRUE(next.ok) << next.error;
    const std::vector<test::RawRequest> requests = NewRequests();
    std::vector<bool> probes;
    for (const auto& request : requests) probes.push_back(IsBareProbe(request));
    EXPECT_EQ(WithoutProbeLetters(NewConnections(), probes), "aab");
  }
}

// The server restarts with a certificate of another CA between two jobs of
// one process: the second job verifies it afresh and sends it nothing of its
// own, as a new process would.
TEST_F(HttpsContractTest, ASecondJobChecksTheServerAfreshAndSendsNothingToAChangedOne) {
  auto first = MakeHttpsTransport(Settings());
  ASSERT_TRUE(TransferToPageFile(*first, Get(Url("/cookie/set?value=secret")), page_).ok);
  ASSERT_TRUE(TransferToPageFile(*first, Get(Url("/bytes?n=10")), page_).ok);
  ASSERT_TRUE(TransferToPageFile(*first, Get(Url("/certificate/other")), page_).ok);
  first.reset();
  NewRequests();

  auto second = MakeHttpsTransport(Settings());
  for (const HttpRequest& request :
       {Get(Url("/cookie/echo")), Post(Url("/cookie/search.do"), "secret=1")}) {
    SCOPED_TRACE(request.url);
    const TransferResult result = TransferToPageFile(*second, request, page_);
    EXPECT_EQ(result.failure, F::TlsVerification) << result.error;
    EXPECT_FALSE(fs::exists(page_));
  }
  const std::vector<test::RawRequest> sent = NewRequests();

  std::ofstream(state_ / "own-certificate") << "back\n";  // for the tests that follow
  for (const test::RawRequest& request : sent) {
    EXPECT_TRUE(IsBareProbe(request)) << request.requestLine;
  }
}

TEST_F(HttpsContractTest, AnErrorAnswerKeepsItsRetryAfter) {
  const struct {
    const char* name;
    std::string path;
    long status;
    std::string retryAfter;
  } cases[] = {
      {"503 asking for seconds", "/status?code=503&retry-after=7", 503, "7"},
      {"429 asking for a date",
       "/status?code=429&retry-after=Wed,%2021%20Oct%202037%2007:28:00%20GMT", 429,
       "Wed, 21 Oct 2037 07:28:00 GMT"},
      {"503 without it", "/status?code=503", 503, ""},
  };
  auto http = MakeHttpsTransport(Settings());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TransferResult result = TransferToPageFile(*http, Get(Url(c.path)), page_);
    EXPECT_EQ(result.failure, F::HttpStatus) << result.error;
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.retryAfter, c.retryAfter);
  }
}

// ---- cookies -------------------------------------------------------------------

TEST_F(HttpsContractTest, CookiesGoBackToTheOriginOnly) {
  // Unique per server, in case the process's cookie jar saw this test before.
  const std::string value = "c" + origin_.substr(origin_.rfind(':') + 1);
  ASSERT_TRUE(TransferToPageFile(*MakeHttpsTransport(Settings()),
                                 Get(Url("/cookie/set?value=" + value)), page_)
                  .ok);
  // The jar belongs to the process, not to one transport.
  auto later = MakeHttpsTransport(Settings());
  ASSERT_TRUE(TransferToPageFile(*later, Get(Url("/cookie/echo")), page_).ok);
  EXPECT_EQ(Page(), "qv=" + value);
  ASSERT_TRUE(TransferToPageFile(*later, Post(Url("/cookie/echo")), page_).ok);
  EXPECT_EQ(Page(), "qv=" + value);
  EXPECT_EQ(
      TransferToPageFile(*later, Get(Url("/redirect?to=" + AddressUrl("/cookie/echo"))), page_)
          .failure,
      F::ForeignRedirect);

  auto requests = WithoutProbes(NewRequests());
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[0].Header("Cookie"), "qv=" + value);
  EXPECT_EQ(requests[1].Header("Cookie"), "qv=" + value);
  EXPECT_EQ(requests[2].Header("Cookie"), "qv=" + value);
  EXPECT_EQ(requests[3].requestLine.rfind("GET /redirect?", 0), 0u);
}

// ---- a real TLS server -----------------------------------------------------------

// nginx sends its certificate with the intermediate that signed it; the CA
// file holds only the root, as a user's usually does. Run through
// tests/platform/with_tls_chain.sh, which names the server and the roots.
TEST(HttpsChainTest, TheServersIntermediateLeadsToTheRootOfTheCaFile) {
  const std::string origin = Environment("QV_CHAIN_ORIGIN");
  ASSERT_FALSE(origin.empty()) << "run through tests/platform/with_tls_chain.sh";
  const fs::path dir = test::MakeTempDir("qv-chain-");
  const fs::path page = dir / "tmp.dat";
  const std::string byAddress =
      "https://127.0.0.1:" + origin.substr(origin.rfind(':') + 1) + "/bytes?n=10";
  const struct {
    const char* name;
    std::string caFile;
    HttpRequest request;
    F expected;
  } cases[] = {
      {"root in the CA file", Environment("QV_CHAIN_ROOT"), Get(origin + "/bytes?n=10"), F::None},
      {"posted, root in the CA file", Environment("QV_CHAIN_ROOT"),
       Post(origin + "/echo", "a=%82%A0"), F::None},
      {"another root in the CA file", Environment("QV_CHAIN_OTHER"), Get(origin + "/bytes?n=10"),
       F::TlsVerification},
      {"root in the CA file, another host name", Environment("QV_CHAIN_ROOT"), Get(byAddress),
       F::TlsVerification},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransportSettings settings;
    settings.origin = origin;
    settings.caFile = c.caFile;
    const TransferResult result =
        TransferToPageFile(*MakeHttpsTransport(settings), c.request, page);
    EXPECT_EQ(result.failure, c.expected) << result.error;
    EXPECT_EQ(fs::exists(page), c.expected == F::None);
    if (c.expected == F::None) {
      std::ifstream in(page, std::ios::binary);
      const std::string body{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(body, c.request.post ? c.request.body : Pattern(10));
    }
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace qv
