// CurlTransport against the local HTTPS test server: what goes out on the
// wire, what lands in the page file, and that a failed transfer leaves none.

#include "platform/posix/curl_transport.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ParseRequest;
using test::RawRequest;
using test::ServerProcess;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr const char* kServerScript = "tests/support/https_test_server.py";
const std::string kStatus500Body =
    "<html><body><h1>500 Internal Server Error</h1></body></html>\r\n";
const std::string kEarlierPage = "an earlier page\r\n";

// The server's test pattern: byte i is (31 * i + 7) % 256, so every byte value
// (zero, CR, LF, bytes above 0x7F) turns up.
std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((31 * i + 7) % 256);
  return bytes;
}

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A port of 127.0.0.1 that is bound but not listening: connections to it are refused.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot reserve a local port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::string Origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// Sets or clears environment variables for one scope and restores them after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> changes) {
    for (const auto& [name, value] : changes) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class CurlTransportTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!server_) server_ = std::make_unique<ServerProcess>(kServerScript);
    folder_ = test::MakeTempDir("qv-http-");
    pageFile_ = folder_ / "tmp.dat";
    requestsBefore_ = server_->Requests().size();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static ServerProcess& Server() { return *server_; }

  TransportSettings Settings() const {
    TransportSettings settings;
    settings.origin = server_->Origin();
    settings.caFile = server_->CaFile().string();
    return settings;
  }
  std::string Url(const std::string& path) const { return server_->Origin() + path; }

  // The requests the server logged since this test began.
  std::vector<RawRequest> NewRequests() const {
    std::vector<RawRequest> parsed;
    auto all = server_->Requests();
    for (std::size_t i = requestsBefore_; i < all.size(); ++i) {
      parsed.push_back(ParseRequest(all[i]));
    }
    return parsed;
  }

  static std::unique_ptr<ServerProcess> server_;
  fs::path folder_;
  fs::path pageFile_;
  std::size_t requestsBefore_ = 0;
};

std::unique_ptr<ServerProcess> CurlTransportTest::server_;

// ---- the agent draw ------------------------------------------------------------

TEST(AgentSequenceTest, FirstDrawsFollowTheDocumentedOrder) {
  AgentSequence sequence;
  std::vector<std::size_t> draws;
  for (int i = 0; i < 12; ++i) draws.push_back(sequence.Next());
  EXPECT_THAT(draws, ElementsAre(0, 0, 4, 1, 1, 3, 1, 0, 1, 2, 0, 2));
}

TEST_F(CurlTransportTest, GetsDrawTheirAgentsInOrderAndPostsDrawNothing) {
  AgentSequence agents;
  CurlTransport http(Settings(), agents);
  auto get = [&] { http.HttpGetToFile(Url("/bytes?n=10"), pageFile_); };
  auto post = [&] { http.HttpPostFormToFile("a=1", pageFile_, "/search.do", Url("/search.do")); };
  post();
  post();
  post();
  get();
  get();
  post();
  get();
  get();
  get();
  get();

  std::vector<std::string> sent;
  for (const auto& request : NewRequests())
    sent.push_back(request.Header("User-Agent").value_or(""));
  const auto& getAgent = GetAgents();
  const std::string postAgent(PostAgent());
  EXPECT_THAT(sent, ElementsAre(postAgent, postAgent, postAgent, getAgent[0], getAgent[0],
                                postAgent, getAgent[4], getAgent[1], getAgent[1], getAgent[3]));
}

// ---- the requests on the wire ------------------------------------------------

TEST_F(CurlTransportTest, GetGoesOutAsHttp11WithHostAndAgentOnly) {
  AgentSequence agents;
  CurlTransport http(Settings(), agents);
  auto result = http.HttpGetToFile(Url("/bytes?n=10&companySeq=123"), pageFile_);
  ASSERT_TRUE(result.ok) << result.error;

  auto requests = NewRequests();
  ASSERT_EQ(requests.size(), 1u);
  const RawRequest& get = requests[0];
  EXPECT_EQ(get.requestLine, "GET /bytes?n=10&companySeq=123 HTTP/1.1");
  EXPECT_THAT(get.HeaderNames(), UnorderedElementsAre("Host", "User-Agent"));
  EXPECT_EQ(get.Header("Host"), "127.0.0.1:" + std::to_string(Server().Port()));
  EXPECT_EQ(get.Header("User-Agent"), std::string(GetAgents()[0]));
  EXPECT_EQ(get.body, "");
}

TEST_F(CurlTransportTest, PostGoesOutAsHttp10WithTheFormHeadersAndTheBodyAsIs) {
  // Percent-escapes and raw Shift-JIS bytes alike are sent untouched.
  const std::string form = "kind=MS&name=%83%7D%83%93&raw=\x82\xa0\x83\x7d&empty=&sp=a+b";
  const std::string referrer = Url("/TAKKEN/search.do");
  CurlTransport http(Settings());
  auto result = http.HttpPostFormToFile(form, pageFile_, "/TAKKEN/search.do", referrer);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadFile(pageFile_), form);  // the server answers with the body it got

  auto requests = NewRequests();
  ASSERT_EQ(requests.size(), 1u);
  const RawRequest& post = requests[0];
  EXPECT_EQ(post.requestLine, "POST /TAKKEN/search.do HTTP/1.0");
  EXPECT_THAT(post.HeaderNames(), UnorderedElementsAre("Host", "User-Agent", "Referer",
                                                       "Content-Type", "Content-Length"));
  EXPECT_EQ(post.Header("Host"), "127.0.0.1:" + std::to_string(Server().Port()));
  EXPECT_EQ(post.Header("User-Agent"), std::string(PostAgent()));
  EXPECT_EQ(post.Header("Referer"), referrer);
  EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(post.Header("Content-Length"), std::to_string(form.size()));
  EXPECT_EQ(post.body, form);
}

// ---- bodies into the page file -------------------------------------------------

struct BodyCase {
  const char* name;
  bool post;
  std::string path;
  std::string expected;
  long status;
};

TEST_F(CurlTransportTest, WholeBodiesReplaceTheEarlierPage) {
  const std::vector<BodyCase> cases = {
      {"1000 bytes", false, "/bytes?n=1000", Pattern(1000), 200},
      {"2500 bytes", false, "/bytes?n=2500", Pattern(2500), 200},
      {"empty body", false, "/empty", "", 200},
      {"chunked body", false, "/chunked?n=5000", Pattern(5000), 200},
      {"after a redirect", false, "/redirect?to=%2Fbytes%3Fn%3D1200", Pattern(1200), 200},
      {"posted, 2500 bytes", true, "/bytes?n=2500", Pattern(2500), 200},
      {"posted, body ended by closing", true, "/chunked?n=3000", Pattern(3000), 200},
  };
  CurlTransport http(Settings());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(pageFile_, kEarlierPage);
    auto result = c.post ? http.HttpPostFormToFile("q=1", pageFile_, c.path, Url(c.path))
                         : http.HttpGetToFile(Url(c.path), pageFile_);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, c.status);
    auto page = ReadFile(pageFile_);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->size(), c.expected.size());
    EXPECT_TRUE(*page == c.expected);  // bytes, not text: no diff of binary noise
  }
}

// ---- failures ------------------------------------------------------------------

TEST_F(CurlTransportTest, FailedTransfersLeaveNoPageFileAndSayWhy) {
  RefusingPort refusing;
  TransportSettings unreachable = Settings();
  unreachable.origin = refusing.Origin();
  TransportSettings impatient = Settings();
  impatient.limits.idleTimeoutSeconds = 1;
  TransportSettings hurried = Settings();
  hurried.limits.deadlineSeconds = 2;  // the trickle below never idles that long
  TransportSettings frugal = Settings();
  frugal.limits.maxBodyBytes = 2000;
  TransportSettings systemStore = Settings();
  systemStore.caFile.clear();
  ServerProcess plain(kServerScript, {"--plain"});  // would answer, if asked
  const std::string plainUrl = "http://127.0.0.1:" + std::to_string(plain.Port()) + "/empty";

  struct FailureCase {
    const char* name;
    TransportSettings settings;
    std::function<TransferResult(CurlTransport&, const fs::path&)> transfer;
    TransferFailure expected;
    long status = 0;
  };
  auto get = [](std::string url) {
    return
        [url](CurlTransport& http, const fs::path& page) { return http.HttpGetToFile(url, page); };
  };
  auto post = [](std::string path) {
    return [path](CurlTransport& http, const fs::path& page) {
      return http.HttpPostFormToFile("a=1", page, path, "https://127.0.0.1/");
    };
  };
  using F = TransferFailure;
  const std::vector<FailureCase> cases = {
      {"connection cut in the middle of the body", Settings(), get(Url("/cut")), F::ConnectionLost},
      {"posted, connection cut in the middle of the body", Settings(), post("/cut"),
       F::ConnectionLost},
      {"connection reset in the middle of the body", Settings(), get(Url("/reset")),
       F::ConnectionLost},
      {"nothing received for longer than the idle timeout", impatient, get(Url("/stall")),
       F::TimedOut},
      {"one byte a second past the overall deadline", hurried, get(Url("/trickle?n=100&every=1")),
       F::TimedOut},
      {"port refuses connections", Settings(), get(refusing.Origin() + "/empty"),
       F::ConnectionRefused},
      {"posted, port refuses connections", unreachable, post("/empty"), F::ConnectionRefused},
      {"host name does not resolve", Settings(), get("https://no-such-host.invalid/empty"),
       F::HostNotFound},
      {"certificate of an unknown CA", systemStore, get(Url("/bytes?n=10")), F::TlsVerification},
      {"certificate of another host name", Settings(),
       get("https://localhost:" + std::to_string(Server().Port()) + "/bytes?n=10"),
       F::TlsVerification},
      {"error status", Settings(), get(Url("/status500")), F::HttpStatus, 500},
      {"posted, error status", Settings(), post("/status500"), F::HttpStatus, 500},
      {"not found", Settings(), get(Url("/status?code=404")), F::HttpStatus, 404},
      {"announced body over the size cap", frugal, get(Url("/bytes?n=2001")), F::TooLarge},
      {"chunked body over the size cap", frugal, get(Url("/chunked?n=5000")), F::TooLarge},
      {"endless redirects", Settings(), get(Url("/loop")), F::Other},
      {"redirect to plain http", Settings(), get(Url("/redirect?to=" + plainUrl)), F::Other},
      {"plain http url", Settings(), get(plainUrl), F::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(pageFile_, kEarlierPage);
    CurlTransport http(c.settings);
    auto result = c.transfer(http, pageFile_);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, c.expected) << result.error;
    if (c.status != 0) {
      EXPECT_EQ(result.status, c.status);
    }
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(fs::exists(pageFile_));
  }
  EXPECT_EQ(plain.RequestLog(), "");
}

TEST_F(CurlTransportTest, BodyOfExactlyTheCapIsKept) {
  TransportSettings frugal = Settings();
  frugal.limits.maxBodyBytes = 2000;
  CurlTransport http(frugal);
  for (const char* path : {"/bytes?n=2000", "/chunked?n=2000"}) {
    SCOPED_TRACE(path);
    auto result = http.HttpGetToFile(Url(path), pageFile_);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(ReadFile(pageFile_), Pattern(2000));
  }
}

TEST_F(CurlTransportTest, StopRequestEndsAStalledTransfer) {
  std::atomic<bool> stop{false};
  CurlTransport http(Settings());
  http.SetStopFlag(&stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  // The server stays silent for 20 s after the first bytes; the idle timeout is 30 s.
  auto result = http.HttpGetToFile(Url("/stall"), pageFile_);
  stopper.join();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failure, TransferFailure::Stopped);
  EXPECT_FALSE(fs::exists(pageFile_));

  // Once the flag is set nothing more goes out.
  const std::size_t before = NewRequests().size();
  EXPECT_EQ(http.HttpGetToFile(Url("/bytes?n=10"), pageFile_).failure, TransferFailure::Stopped);
  EXPECT_EQ(NewRequests().size(), before);
}

TEST_F(CurlTransportTest, PageFileThatCannotBeCreatedFailsBeforeAnyRequest) {
  CurlTransport http(Settings());
  const fs::path missing = folder_ / "missing" / "tmp.dat";
  auto result = http.HttpGetToFile(Url("/bytes?n=10"), missing);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failure, TransferFailure::PageFile);
  EXPECT_THAT(result.error, ::testing::HasSubstr(missing.string()));
  EXPECT_TRUE(NewRequests().empty());
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

// ---- TLS -----------------------------------------------------------------------

TEST_F(CurlTransportTest, SelfSignedServerIsTrustedOnlyThroughTheCaFile) {
  TransportSettings systemStore = Settings();
  systemStore.caFile.clear();
  const std::string url = Url("/bytes?n=10");

  {
    CurlTransport http(systemStore);
    auto result = http.HttpGetToFile(url, pageFile_);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(fs::exists(pageFile_));
    EXPECT_FALSE(http.HttpPostFormToFile("a=1", pageFile_, "/x", url).ok);
  }
  {
    CurlTransport http(Settings());
    auto result = http.HttpGetToFile(url, pageFile_);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(ReadFile(pageFile_), Pattern(10));
  }
  {
    // A TLS session or connection verified through the CA file must not
    // carry a transport that has no such file past the check.
    CurlTransport http(systemStore);
    EXPECT_FALSE(http.HttpGetToFile(url, pageFile_).ok);
    EXPECT_FALSE(fs::exists(pageFile_));
  }
  EXPECT_EQ(NewRequests().size(), 1u);
}

// A CA file changed between two jobs is read again by the next transport: a
// TLS session verified through its old certificates is not resumed past it.
TEST_F(CurlTransportTest, ACaFileIsReadAgainByEachTransport) {
  std::ifstream bundle("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
  const std::string bundleText{std::istreambuf_iterator<char>(bundle), {}};
  const std::string endMark = "-----END CERTIFICATE-----";
  const std::size_t firstEnd = bundleText.find(endMark);
  if (firstEnd == std::string::npos) GTEST_SKIP() << "no system CA bundle to take a stranger from";
  const std::string strangerCa = bundleText.substr(0, firstEnd + endMark.size()) + "\n";

  const fs::path caFile = folder_ / "ca.pem";
  fs::copy_file(server_->CaFile(), caFile);
  TransportSettings settings = Settings();
  settings.caFile = caFile.string();
  const std::string url = Url("/bytes?n=10");
  {
    CurlTransport http(settings);
    ASSERT_TRUE(http.HttpGetToFile(url, pageFile_).ok);
  }
  std::ofstream(caFile, std::ios::binary | std::ios::trunc) << strangerCa;
  {
    CurlTransport http(settings);
    const TransferResult result = http.HttpGetToFile(url, pageFile_);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, TransferFailure::TlsVerification) << result.error;
  }
  fs::copy_file(server_->CaFile(), caFile, fs::copy_options::overwrite_existing);
  {
    CurlTransport http(settings);
    EXPECT_TRUE(http.HttpGetToFile(url, pageFile_).ok) << "the right certificate again";
  }
}

// ---- cookies and proxy ---------------------------------------------------------

TEST_F(CurlTransportTest, CookiesSetByOneTransferAreSentByLaterOnes) {
  // Unique per server, in case the process-wide cookie jar saw this test before.
  const std::string value =
      "c" + std::to_string(Server().Port()) + "x" + std::to_string(::getpid());
  {
    CurlTransport http(Settings());
    ASSERT_TRUE(http.HttpGetToFile(Url("/cookie/set?value=" + value), pageFile_).ok);
  }
  CurlTransport later(Settings());  // the jar belongs to the process, not to one transport
  ASSERT_TRUE(later.HttpGetToFile(Url("/cookie/echo"), pageFile_).ok);
  EXPECT_EQ(ReadFile(pageFile_), "qv=" + value);
  ASSERT_TRUE(later.HttpPostFormToFile("a=1", pageFile_, "/cookie/echo", Url("/")).ok);
  EXPECT_EQ(ReadFile(pageFile_), "qv=" + value);

  auto requests = NewRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Cookie"), std::nullopt);
  EXPECT_EQ(requests[1].Header("Cookie"), "qv=" + value);
  EXPECT_EQ(requests[2].Header("Cookie"), "qv=" + value);
}

TEST_F(CurlTransportTest, PostsAndGetsGoThroughTheEnvironmentsProxy) {
  ServerProcess proxy(kServerScript, {"--proxy"});
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
  ScopedEnvironment environment({{"https_proxy", proxyUrl.c_str()},
                                 {"HTTPS_PROXY", nullptr},
                                 {"no_proxy", nullptr},
                                 {"NO_PROXY", nullptr}});

  CurlTransport http(Settings());
  auto first = http.HttpGetToFile(Url("/bytes?n=10"), pageFile_);
  auto posted = http.HttpPostFormToFile("a=1", pageFile_, "/form.do", Url("/form.do"));
  auto second = http.HttpGetToFile(Url("/bytes?n=10"), pageFile_);
  EXPECT_TRUE(first.ok) << first.error;
  EXPECT_TRUE(posted.ok) << posted.error;
  EXPECT_TRUE(second.ok) << second.error;

  auto tunnels = proxy.Requests();
  ASSERT_EQ(tunnels.size(), 3u);
  for (const auto& tunnel : tunnels) {
    EXPECT_EQ(ParseRequest(tunnel).requestLine,
              "CONNECT 127.0.0.1:" + std::to_string(Server().Port()) + " HTTP/1.1");
  }
  auto requests = NewRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].requestLine, "POST /form.do HTTP/1.0");
}

}  // namespace
}  // namespace qv
