// The Windows transport under Wine against the local HTTPS test server, which
// runs on Linux (tests/windows/with_test_server.sh starts it and names it in
// QV_TEST_ORIGIN and QV_TEST_STATE).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/https_transport.h"
#include "support/request_log.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns an empty string for an unset variable, so SetUp's check on QV_TEST_ORIGIN stops the test
// when it is run outside the server script.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Byte i is (31 * i + 7) mod 256, so byte 0 is 7, byte 1 is 38 and byte 9 is 30. Because 31 is
// odd, each run of 256 bytes holds every byte value once, including zero. That lets a comparison
// catch dropped, repeated or misplaced bytes in a binary body.
std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((31 * i + 7) % 256);
  return bytes;
}

class WinInetTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    origin_ = Environment("QV_TEST_ORIGIN");
    state_ = fs::path(Environment("QV_TEST_STATE"));
    ASSERT_FALSE(origin_.empty()) << "run through tests/windows/with_test_server.sh";
    dir_ = test::MakeTempDir("qv-wininet-");
    // Nothing is written here, so in each test the page file exists only if the transport or the
    // test creates it.
    page_ = dir_ / "tmp.dat";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every test starts from these settings, which trust the cert.pem that the server left in its
  // state folder. The tests change copies of them for the failure cases.
  TransportSettings Settings() const {
    TransportSettings settings;
    settings.origin = origin_;
    settings.caFile = (state_ / "cert.pem").string();
    return settings;
  }
  // Reads the page in binary mode. A missing file yields an empty string.
  std::string Page() const {
    std::ifstream in(page_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Reads the server's whole log again on every call. Tests count the entries before they act and
  // index from that count, so requests from earlier tests are skipped.
  std::vector<test::RawRequest> Requests() const {
    std::ifstream in(state_ / "requests.log", std::ios::binary);
    std::vector<test::RawRequest> requests;
    for (const std::string& raw : test::SplitRequestLog({std::istreambuf_iterator<char>(in), {}})) {
      requests.push_back(test::ParseRequest(raw));
    }
    return requests;
  }

  std::string origin_;
  fs::path state_;
  fs::path dir_;
  fs::path page_;
};

TEST_F(WinInetTransportTest, GetsDrawTheirAgentsAndPostsGoOutAsHttp10Forms) {
  AgentSequence agents;
  auto http = MakeHttpsTransport(Settings(), agents);
  const std::size_t before = Requests().size();
  // The body must reach the server byte for byte, percent escapes included. The echo path sends it
  // back as the page.
  ASSERT_TRUE(http->HttpPostFormToFile("a=1&b=%82%A0", page_, "/echo", origin_ + "/echo").ok);
  EXPECT_EQ(Page(), "a=1&b=%82%A0");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(http->HttpGetToFile(origin_ + "/bytes?n=10", page_).ok);

  std::vector<test::RawRequest> requests = Requests();
  // One POST plus three GETs add four entries.
  ASSERT_EQ(requests.size(), before + 4);
  const test::RawRequest& post = requests[before];
  EXPECT_EQ(post.requestLine, "POST /echo HTTP/1.0");
  EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(post.Header("Referer"), origin_ + "/echo");
  EXPECT_EQ(post.Header("User-Agent"), std::string(PostAgent()));
  EXPECT_EQ(post.body, "a=1&b=%82%A0");
  // The first GETs of a sequence use the rows 0, 0 and 4; the POST drew nothing.
  const std::size_t rows[] = {0, 0, 4};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[before + 1 + i].requestLine, "GET /bytes?n=10 HTTP/1.1");
    EXPECT_EQ(requests[before + 1 + i].Header("User-Agent"), std::string(GetAgents()[rows[i]]));
  }
}

// One transport serves every case in turn. The 1000-byte body after the 2500-byte one would leave
// a stale tail if the page were not replaced whole. The empty body must still leave a file behind.
TEST_F(WinInetTransportTest, WholeBodiesReplaceTheEarlierPage) {
  auto http = MakeHttpsTransport(Settings());
  const struct {
    std::string path;
    std::string body;
  } cases[] = {
      {"/bytes?n=2500", Pattern(2500)},
      {"/bytes?n=1000", Pattern(1000)},
      {"/chunked?n=3520", Pattern(3520)},
      {"/empty", ""},
      // Pauses longer than one read's wait: the reads go on until the body ends.
      {"/trickle?n=3&every=1.5", Pattern(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TransferResult result = http->HttpGetToFile(origin_ + c.path, page_);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(fs::exists(page_));
    // This uses EXPECT_TRUE rather than EXPECT_EQ, so a mismatch prints only the size and not the
    // binary bodies.
    EXPECT_TRUE(Page() == c.body) << Page().size() << " bytes";
  }
}

TEST_F(WinInetTransportTest, FailedTransfersLeaveNoPageFile) {
  TransportSettings small = Settings();
  // This is below the 2500 bytes that the "too large" case asks for.
  small.limits.maxBodyBytes = 1500;
  TransportSettings systemStore = Settings();
  systemStore.caFile.clear();
  TransportSettings otherCa = Settings();
  otherCa.caFile = (state_ / "other-ca.pem").string();
  TransportSettings noCa = Settings();
  noCa.caFile = (dir_ / "empty.pem").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // any transfer reads it.
  std::ofstream(noCa.caFile) << "no certificate here\n";
  TransportSettings byAddress = Settings();
  byAddress.origin = "https://127.0.0.1:" + origin_.substr(origin_.rfind(':') + 1);

  const struct {
    const char* what;
    TransportSettings settings;
    std::string url;
    TransferFailure failure;
  } cases[] = {
      {"status 500", Settings(), origin_ + "/status500", TransferFailure::HttpStatus},
      {"cut short", Settings(), origin_ + "/cut", TransferFailure::ConnectionLost},
      {"too large", small, origin_ + "/bytes?n=2500", TransferFailure::TooLarge},
      {"nobody listens", Settings(), "https://localhost:1/", TransferFailure::ConnectionRefused},
      {"CA unknown to the system", systemStore, origin_ + "/bytes?n=10",
       TransferFailure::TlsVerification},
      {"CA file without the server's CA", otherCa, origin_ + "/bytes?n=10",
       TransferFailure::TlsVerification},
      {"CA file with no certificate", noCa, origin_ + "/bytes?n=10",
       TransferFailure::TlsVerification},
      {"name not in the certificate", byAddress, byAddress.origin + "/bytes?n=10",
       TransferFailure::TlsVerification},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto http = MakeHttpsTransport(c.settings);
    // Writing a page first checks that a failure removes an existing file, not just that it
    // creates none.
    std::ofstream(page_) << "earlier page";
    TransferResult result = http->HttpGetToFile(c.url, page_);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, c.failure) << result.error;
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(fs::exists(page_));
  }
  // A status failure must still report the code that the server sent.
  TransferResult status =
      MakeHttpsTransport(Settings())->HttpGetToFile(origin_ + "/status500", page_);
  EXPECT_EQ(status.status, 500);
}

TEST_F(WinInetTransportTest, PageFileThatCannotBeCreatedFailsBeforeSending) {
  auto http = MakeHttpsTransport(Settings());
  const std::size_t before = Requests().size();
  TransferResult result =
      http->HttpGetToFile(origin_ + "/bytes?n=10", dir_ / "no-folder" / "tmp.dat");
  EXPECT_EQ(result.failure, TransferFailure::PageFile);
  EXPECT_NE(result.error.find("no-folder"), std::string::npos) << result.error;
  EXPECT_EQ(Requests().size(), before);
}

TEST_F(WinInetTransportTest, StopAndDeadlineEndAStalledTransfer) {
  {
    auto http = MakeHttpsTransport(Settings());
    std::atomic<bool> stop{false};
    // The flag outlives the transfer, and the thread is joined before the checks. The transfer
    // must notice the change about 500 ms in, while the server still sends nothing.
    http->SetStopFlag(&stop);
    std::thread stopper([&stop] {
      std::this_thread::sleep_for(500ms);
      stop = true;
    });
    TransferResult result = http->HttpGetToFile(origin_ + "/stall", page_);
    stopper.join();
    EXPECT_EQ(result.failure, TransferFailure::Stopped) << result.error;
    EXPECT_FALSE(fs::exists(page_));
  }
  {
    TransportSettings impatient = Settings();
    // With a one-second deadline, the stalled request must end as TimedOut rather than Stopped.
    impatient.limits.deadlineSeconds = 1;
    TransferResult result = MakeHttpsTransport(impatient)->HttpGetToFile(origin_ + "/stall", page_);
    EXPECT_EQ(result.failure, TransferFailure::TimedOut) << result.error;
    EXPECT_FALSE(fs::exists(page_));
  }
}

TEST_F(WinInetTransportTest, CookiesSetByOneTransferAreSentByLaterOnes) {
  // Two separate transports are used, so the cookie must persist beyond the object that received
  // it.
  ASSERT_TRUE(
      MakeHttpsTransport(Settings())->HttpGetToFile(origin_ + "/cookie/set?value=w1", page_).ok);
  ASSERT_TRUE(MakeHttpsTransport(Settings())->HttpGetToFile(origin_ + "/cookie/echo", page_).ok);
  EXPECT_EQ(Page(), "qv=w1");
}

}  // namespace
}  // namespace qv
