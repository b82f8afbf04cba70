// Saving attachments: only URLs under the signed-in server, streamed into a file made for
// this download, and nothing left behind when the download fails.

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "client_support.h"

namespace zun::client_core::testing {
namespace {

// Makes deterministic bytes that depend on position and seed. For example, seed 3 gives 3 at i =
// 0, and at i = 2048 it gives (14336 + 1 + 3) & 0xff = 4. The fake service is asked for the same
// size and seed, so the saved file can be compared byte for byte.
std::string generated(std::uint64_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + (i >> 11) + seed) & 0xff);
  return out;
}

// Reads the whole file in binary mode. A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixture gives each test its own Downloads folder inside the base fixture's directory, and
// lists what a download left there.
class DownloadTest : public ClientTest {
 protected:
  // The folder is created up front because directory_iterator throws on a missing directory, and
  // the empty-folder checks would then fail for the wrong reason.
  DownloadTest() { std::filesystem::create_directories(folder_); }

  // Runs download_attachment to completion and returns the saved path or the error. The name
  // defaults to report.pdf.
  RestResult<std::filesystem::path> download(const std::string& url, const std::string& name = "report.pdf") {
    return run(client()->download_attachment(url, name, folder_));
  }

  // Sorted so comparisons do not depend on the order the directory happens to list entries in.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Initialised from dir_, which as a base member already exists when this member is built.
  std::filesystem::path folder_ = dir_.path() / "Downloads";
};

TEST_F(DownloadTest, AnAttachmentOfTheServerIsStreamedIntoAFreeName) {
  sign_in();
  // An existing report.pdf forces the download to another name: the next is "report (2)", with no
  // "(1)".
  std::ofstream(folder_ / "report.pdf") << "older";
  // Size 300000 and seed 3 in the URL match generated(300000, 3) below.
  auto saved = download(server_.base_url() + "/v1/attachments/generated/300000?seed=3");
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(*saved, folder_ / "report (2).pdf");
  EXPECT_EQ(read_file(*saved), generated(300000, 3));
  EXPECT_EQ(read_file(folder_ / "report.pdf"), "older");
  // The saved file must not be executable by its owner.
  EXPECT_EQ(std::filesystem::status(*saved).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
  // No token goes with the download.
  auto logged = requests("GET", "/v1/attachments/generated/");
  // Exactly one GET was sent, and it carries no authorization header.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_FALSE(logged[0].headers.contains("authorization"));
}

// Each URL misses the server by one detail: another host sharing the prefix, a capitalised scheme,
// plain or percent-encoded dot segments in any letter case, no slash after the base, or no path at
// all. All are refused with the same text, and the request log stays empty.
TEST_F(DownloadTest, URLsOutsideTheServerAreRefusedBeforeAnythingIsSent) {
  sign_in();
  // Sign-in's own requests are cleared so the log can be checked as empty afterwards.
  server_.clear_logs();
  const std::string base = server_.base_url();
  std::string upper = base;
  // Only the first letter of the scheme changes case; the rest of the URL is the same.
  upper[0] = 'H';
  for (const std::string& url : {base + ".evil/x", upper + "/x", base + "/a/../b", base + "/a/%2e%2E/b", base + "/./x",
                                 base + "x", base, std::string("https://example.invalid/x")}) {
    auto saved = download(url);
    ASSERT_FALSE(saved) << url;
    EXPECT_EQ(saved.error().to_string(), "unexpected server response: not an attachment of this server") << url;
  }
  EXPECT_TRUE(server_.request_log().empty());
  EXPECT_TRUE(folder_entries().empty());
}

// A known status keeps its reason phrase, an unknown 599 falls back to "error", and a redirect is
// reported, not followed. Each row ends as an Api error with the server's code.
TEST_F(DownloadTest, StatusesBecomeErrorsWithoutAFile) {
  sign_in();
  struct Row {
    Fault fault;
    std::string text;
  };
  const std::vector<Row> rows = {
      {Fault::error(404, 40400, "gone"), "Not Found (code 40400)"},
      {Fault::error(599, 59900, "odd"), "error (code 59900)"},
      {Fault::redirect(server_.port()), "Temporary Redirect (code 30700)"},
  };
  for (const auto& row : rows) {
    server_.inject_fault("GET /v1/attachments/generated/*", row.fault);
    auto saved = download(server_.base_url() + "/v1/attachments/generated/10");
    ASSERT_FALSE(saved) << row.text;
    EXPECT_EQ(saved.error().kind(), model::ClientError::Kind::Api);
    EXPECT_EQ(saved.error().to_string(), row.text) << row.text;
  }
  // The redirect was answered, not followed.
  EXPECT_EQ(requests("GET", "/v1/attachments/generated/").size(), rows.size());
  EXPECT_TRUE(folder_entries().empty());
}

TEST_F(DownloadTest, TheServerRootIsAnAttachmentURLToo) {
  sign_in();
  server_.clear_logs();
  // Unlike the bare base refused above, the base with a trailing slash counts as under the server,
  // so it is sent.
  auto saved = download(server_.base_url() + "/");
  // Fetched (the fake service has nothing there), not refused.
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), model::ClientError::Kind::Api);
  ASSERT_EQ(server_.request_log().size(), 1u);
  EXPECT_EQ(server_.request_log()[0].path, "/");
}

TEST_F(DownloadTest, EmptyAnswersWriteEmptyFiles) {
  sign_in();
  // An empty name saves as "file".
  auto saved = download(server_.base_url() + "/v1/attachments/generated/0", "");
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(saved->filename(), "file");
  EXPECT_EQ(std::filesystem::file_size(*saved), 0u);
  // A 204 with no body also yields an empty file. Since "file" now exists, this one becomes "file
  // (2)".
  server_.inject_fault("GET /v1/attachments/generated/*", Fault::status_with(204, Fault::Body::Empty));
  saved = download(server_.base_url() + "/v1/attachments/generated/50", "");
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_EQ(saved->filename(), "file (2)");
  EXPECT_EQ(std::filesystem::file_size(*saved), 0u);
}

TEST_F(DownloadTest, AResetMidBodyLeavesNoFile) {
  sign_in();
  // The connection drops partway through a 2 MB body. The result is a Network error, and the
  // half-written file is removed.
  server_.inject_fault("GET /v1/attachments/generated/*", Fault::reset_mid_body());
  auto saved = download(server_.base_url() + "/v1/attachments/generated/2000000");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), model::ClientError::Kind::Network);
  EXPECT_TRUE(folder_entries().empty());
}

TEST_F(DownloadTest, AFailedWriteLeavesNoFile) {
  sign_in();
  // Writes past 100 kB fail with EFBIG instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit capped = before;
  // The soft limit is 100000 bytes, so the 1000000-byte download fails a tenth of the way in.
  capped.rlim_cur = 100'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
  auto saved = download(server_.base_url() + "/v1/attachments/generated/1000000");
  // The limit is restored before any ASSERT can return early, so later tests in the process write
  // normally.
  setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), model::ClientError::Kind::Storage);
  EXPECT_TRUE(folder_entries().empty());
}

// With no sign-in, the download is refused with NotSignedIn and nothing is sent.
TEST_F(DownloadTest, SignedOutNothingIsSent) {
  auto saved = download(server_.base_url() + "/v1/attachments/generated/10");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), model::ClientError::Kind::NotSignedIn);
  EXPECT_TRUE(requests("GET", "/v1/attachments/").empty());
}

}  // namespace
}  // namespace zun::client_core::testing
