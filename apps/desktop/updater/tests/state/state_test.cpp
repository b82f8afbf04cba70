// The updater's status events, install identifier, versions and manifests.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "desktop_updater/manifest.h"
#include "desktop_updater/status.h"

namespace zun::desktop::updater {
namespace {

namespace stdfs = std::filesystem;

// A status always serialises as four keys in a fixed order, and each absent value is written as
// null. A NaN progress is also written as null, and floats print in their short form (1.0f as 1.0,
// 0.01f as 0.01).
TEST(UpdateStatusJson, HasFourKeysWithNullsWritten) {
  EXPECT_EQ(json::to_string(UpdateStatus{}).value(),
            R"({"state":"idle","version":null,"progress":null,"restartIn":null})");
  EXPECT_EQ(json::to_string(UpdateStatus{UpdateState::Downloading, "1.2.4", 1.0f, std::nullopt}).value(),
            R"({"state":"downloading","version":"1.2.4","progress":1.0,"restartIn":null})");
  EXPECT_EQ(json::to_string(UpdateStatus{UpdateState::Downloading, "1.2.4", 0.01f, std::nullopt}).value(),
            R"({"state":"downloading","version":"1.2.4","progress":0.01,"restartIn":null})");
  EXPECT_EQ(json::to_string(UpdateStatus{UpdateState::Downloading, "1", std::nanf(""), std::nullopt}).value(),
            R"({"state":"downloading","version":"1","progress":null,"restartIn":null})");
  EXPECT_EQ(json::to_string(UpdateStatus{UpdateState::Ready, "1.2.4", std::nullopt, 10u}).value(),
            R"({"state":"ready","version":"1.2.4","progress":null,"restartIn":10})");
}

// A status is sent only when it differs from the last one, and the starting idle status is not
// sent. Traced through: the repeated Checking is dropped; Ready with restartIn 10 and Ready
// without it differ; NaN never compares equal, so both Downloading statuses go out. That gives 1 +
// 2 + 2 = 5, and sent[2] is the Ready without restartIn.
TEST(UpdateStatusEvents, OnePerChange) {
  std::vector<std::string> sent;
  // Updates hands each serialised status to this callback, which keeps them in order.
  Updates updates([&](std::string payload) { sent.push_back(std::move(payload)); });
  EXPECT_EQ(json::to_string(updates.status()).value(),
            R"({"state":"idle","version":null,"progress":null,"restartIn":null})");
  updates.emit_status({UpdateState::Checking, std::nullopt, std::nullopt, std::nullopt});
  updates.emit_status({UpdateState::Checking, std::nullopt, std::nullopt, std::nullopt});
  updates.emit_status({UpdateState::Ready, "1.2.4", std::nullopt, 10u});
  updates.emit_status({UpdateState::Ready, "1.2.4", std::nullopt, std::nullopt});
  updates.emit_status({UpdateState::Downloading, "1.2.4", std::nanf(""), std::nullopt});
  updates.emit_status({UpdateState::Downloading, "1.2.4", std::nanf(""), std::nullopt});  // NaN equals nothing
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], R"({"state":"checking","version":null,"progress":null,"restartIn":null})");
  EXPECT_EQ(sent[2], R"({"state":"ready","version":"1.2.4","progress":null,"restartIn":null})");
}

class InstallId : public ::testing::Test {
 protected:
  InstallId() {
    std::string pattern = (stdfs::temp_directory_path() / "zun-install-id-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~InstallId() override {
    ::chmod(root_.c_str(), 0700);
    stdfs::remove_all(root_);
  }
  std::string file_text(const stdfs::path& dir) {
    std::ifstream in(dir / "install-id");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  stdfs::path root_;
  // With a fixed seed of 7, the ids are the same on every run. The one engine moves on with each
  // call, so later ids differ from earlier ones.
  std::mt19937_64 random_{7};
};

TEST_F(InstallId, AValidOneIsKeptAsWrittenOthersAreReplaced) {
  const auto dir = root_ / "a" / "b" / "Zun";  // missing folders are made
  // When the file is missing, load_install_id makes a 32-digit lowercase hex id, creates the
  // missing folders, writes the id to install-id, and returns it unchanged on the next load.
  const std::string fresh = load_install_id(dir, random_);
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(file_text(dir), fresh);
  EXPECT_EQ(load_install_id(dir, random_), fresh);

  // Uppercase hex followed by a newline still counts as valid. It comes back without the newline
  // but keeps its case.
  std::ofstream(dir / "install-id") << "0123456789ABCDEF0123456789ABCDEF\n";
  EXPECT_EQ(load_install_id(dir, random_), "0123456789ABCDEF0123456789ABCDEF");
  // Too short (31), too long (33) and a non-hex 'g': each is replaced by a new id, and the file is
  // rewritten to match.
  for (const char* bad :
       {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0", "0123456789abcdef0123456789abcdeg"}) {
    std::ofstream(dir / "install-id") << bad;
    const auto replaced = load_install_id(dir, random_);
    EXPECT_NE(replaced, bad);
    EXPECT_EQ(file_text(dir), replaced) << bad;
  }
}

TEST_F(InstallId, AnUnwritableFileGivesAFreshOneEachTime) {
  // A folder named install-id can be neither read nor replaced, so nothing persists and each call
  // makes a new random id.
  stdfs::create_directories(root_ / "install-id");  // a folder in the way: neither read nor replaced
  const auto a = load_install_id(root_, random_);
  const auto b = load_install_id(root_, random_);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(Versions, SemanticPrecedence) {
  struct Row {
    const char* a;
    const char* b;
    int order;
  };
  const Row rows[] = {
      {"1.2.4", "1.2.3", 1},
      {"1.2.3", "1.2.3", 0},
      {"1.10.0", "1.9.9", 1},
      {"2.0.0", "10.0.0", -1},
      {"1.2.3-alpha", "1.2.3", -1},
      {"1.2.3-alpha.1", "1.2.3-alpha", 1},
      {"1.2.3-alpha.beta", "1.2.3-alpha.1", 1},
      {"1.2.3-rc.2", "1.2.3-rc.10", -1},
      {"1.2.3+build.5", "1.2.3", 0},
  };
  // Checking both directions shows that swapping the arguments negates the result. The rows show
  // these rules: parts compare as numbers (10 > 9); a prerelease ranks below its release; an extra
  // prerelease field ranks higher; alphanumeric ranks above numeric; rc.2 < rc.10; build metadata
  // is ignored.
  for (const auto& row : rows) {
    EXPECT_EQ(compare_versions(row.a, row.b), row.order) << row.a << " vs " << row.b;
    EXPECT_EQ(compare_versions(row.b, row.a), -row.order) << row.b << " vs " << row.a;
  }
  // Two or four parts, a leading zero, a non-number, empty text, an empty prerelease or an empty
  // identifier each give no result.
  for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "", "1.2.3-", "1.2.3-a..b"}) {
    EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
  }
}

TEST(Manifests, ThePlatformEntryForThisMachine) {
  auto manifest = json::from_text<Manifest>(R"({"version":"1.2.4","url":"https://x/top","signature":"top",
      "platforms":{"linux-x86_64":{"url":"https://x/plain","signature":"p"},
                   "linux-x86_64-bin":{"url":"https://x/bin","signature":"b"}}})");
  ASSERT_TRUE(manifest) << manifest.error().to_string();
  // For an arch, the lookup tries linux-<arch>-bin, then linux-<arch>, then the top-level url.
  // When none of these exists, there is no package.
  EXPECT_EQ(package_for(*manifest, "x86_64")->url, "https://x/bin");
  manifest->platforms->erase("linux-x86_64-bin");
  EXPECT_EQ(package_for(*manifest, "x86_64")->url, "https://x/plain");
  EXPECT_EQ(package_for(*manifest, "aarch64")->url, "https://x/top");
  manifest->url.reset();
  EXPECT_FALSE(package_for(*manifest, "aarch64"));
  // A manifest without version and signature is refused outright.
  EXPECT_FALSE(json::from_text<Manifest>(R"({"url":"https://x"})"));
}

}  // namespace
}  // namespace zun::desktop::updater
