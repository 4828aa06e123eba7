// What only the libcurl transport promises, against the local HTTPS test
// server: the exact header set, the environment's proxy, and that a TLS
// session verified through a CA file does not carry a transport without one.
// The rules both systems keep are in tests/platform/https_contract_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/https/https_transport.h"
#include "platform/https/page_transfer.h"
#include "support/server_process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ParseRequest;
using test::RawRequest;
using test::ServerProcess;
using ::testing::UnorderedElementsAre;

constexpr const char* kServerScript = "tests/support/https_test_server.py";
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

class CurlOnlyTest : public ::testing::Test {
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

std::unique_ptr<ServerProcess> CurlOnlyTest::server_;

TransferResult Fetch(HttpTransport& http, HttpRequest request, const fs::path& page) {
  return TransferToPageFile(http, std::move(request), page);
}

TEST_F(CurlOnlyTest, RequestsCarryOnlyTheirOwnHeaders) {
  auto http = MakeHttpsTransport(Settings());
  const std::string form = "kind=MS&name=%83%7D";
  ASSERT_TRUE(Fetch(*http, {Url("/bytes?n=10"), "agent", false, {}, {}}, pageFile_).ok);
  ASSERT_TRUE(
      Fetch(*http, {Url("/search.do"), "agent", true, form, Url("/search.do")}, pageFile_).ok);

  auto requests = NewRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].HeaderNames(), UnorderedElementsAre("Host", "User-Agent"));
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(Server().Port()));
  EXPECT_THAT(requests[1].HeaderNames(), UnorderedElementsAre("Host", "User-Agent", "Referer",
                                                              "Content-Type", "Content-Length"));
}

TEST_F(CurlOnlyTest, SelfSignedServerIsTrustedOnlyThroughTheCaFile) {
  TransportSettings systemStore = Settings();
  systemStore.caFile.clear();
  const HttpRequest get{Url("/bytes?n=10"), "agent", false, {}, {}};
  EXPECT_FALSE(Fetch(*MakeHttpsTransport(systemStore), get, pageFile_).ok);
  EXPECT_TRUE(Fetch(*MakeHttpsTransport(Settings()), get, pageFile_).ok);
  // A TLS session or connection verified through the CA file must not carry
  // a transport that has no such file past the check.
  EXPECT_FALSE(Fetch(*MakeHttpsTransport(systemStore), get, pageFile_).ok);
  EXPECT_FALSE(fs::exists(pageFile_));
  EXPECT_EQ(NewRequests().size(), 1u);
}

// A CA file changed between two jobs is read again by the next transport: a
// TLS session verified through its old certificates is not resumed past it.
TEST_F(CurlOnlyTest, ACaFileIsReadAgainByEachTransport) {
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
  const HttpRequest get{Url("/bytes?n=10"), "agent", false, {}, {}};
  ASSERT_TRUE(Fetch(*MakeHttpsTransport(settings), get, pageFile_).ok);
  std::ofstream(caFile, std::ios::binary | std::ios::trunc) << strangerCa;
  const TransferResult result = Fetch(*MakeHttpsTransport(settings), get, pageFile_);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failure, TransferFailure::TlsVerification) << result.error;
  fs::copy_file(server_->CaFile(), caFile, fs::copy_options::overwrite_existing);
  EXPECT_TRUE(Fetch(*MakeHttpsTransport(settings), get, pageFile_).ok)
      << "the right certificate again";
}

TEST_F(CurlOnlyTest, PostsAndGetsGoThroughTheEnvironmentsProxy) {
  ServerProcess proxy(kServerScript, {"--proxy"});
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
  ScopedEnvironment environment({{"https_proxy", proxyUrl.c_str()},
                                 {"HTTPS_PROXY", nullptr},
                                 {"no_proxy", nullptr},
                                 {"NO_PROXY", nullptr}});

  auto http = MakeHttpsTransport(Settings());
  EXPECT_TRUE(Fetch(*http, {Url("/bytes?n=10"), "agent", false, {}, {}}, pageFile_).ok);
  EXPECT_TRUE(Fetch(*http, {Url("/form.do"), "agent", true, "a=1", Url("/form.do")}, pageFile_).ok);
  EXPECT_TRUE(Fetch(*http, {Url("/bytes?n=10"), "agent", false, {}, {}}, pageFile_).ok);

  // The first GET's tunnel stays open and carries the POST, whose HTTP/1.0
  // answer closes it; the second GET opens another.
  auto tunnels = proxy.Requests();
  ASSERT_EQ(tunnels.size(), 2u);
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
