/*
 * Checks how download names are cleaned, numbered, shortened and created inside one folder.
 * download_file_name makes the wanted name safe and trims it, and download_candidate_name adds a "
 * (n)" counter and cuts the result to kMaxFileNameBytes. choose_download_path only looks for the
 * first free candidate, while create_download_file creates it and hands back the path with an open
 * descriptor. The fixture gives each test a fresh Downloads folder under a unique temporary root,
 * so tests can also check that nothing appeared beside it.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/download_path.h"

namespace {

namespace stdfs = std::filesystem;
using namespace zun::model;

class DownloadFolder : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, which is why it gets the string's mutable buffer;
  // Downloads sits inside the unique root so that any escape shows up as a sibling.
  void SetUp() override {
    std::string pattern = (stdfs::temp_directory_path() / "zun-dl-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    folder_ = root_ / "Downloads";
    stdfs::create_directory(folder_);
  }
  // Removes the root along with everything the tests put in or beside Downloads.
  void TearDown() override { stdfs::remove_all(root_); }

  // Existing files hold "old" so a test can tell that a new download did not overwrite them.
  void touch(const std::string& name, const std::string& content = "old") {
    std::ofstream(folder_ / name, std::ios::binary) << content;
  }
  std::string content_of(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  stdfs::path root_;
  stdfs::path folder_;
};

// Forbidden characters become underscores first. Then leading and trailing spaces are stripped
// once, then leading and trailing dots once, and an empty result becomes "file". For example,
// "../../etc/passwd" turns into ".._.._etc_passwd" and then loses its two leading dots.
TEST(DownloadFileName, MakesSafeThenTrimsSpacesThenDots) {
  struct Row {
    std::string wanted;
    std::string want;
  };
  const Row rows[] = {
      {"a/b:c.txt", "a_b_c.txt"},
      {"...", "file"},
      {"   ", "file"},
      {"", "file"},
      {"\xe3\x80\x80\xc2\xa0", "file"},  // ideographic and no-break spaces
      {".profile", "profile"},
      {"notes.", "notes"},
      {"notes .", "notes "},  // the space before the dot stays
      {" . x . ", " x "},     // one pass each: the spaces inside the dots stay
      {"\tname", "_name"},    // a tab is already an underscore when trimming runs
      {"CON", "CON"},
      {"..", "file"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"/", "_"},
  };
  for (const auto& row : rows) EXPECT_EQ(download_file_name(row.wanted), row.want) << row.wanted;
}

// The counter goes before the last dot only, and count 1 leaves the name as it is.
TEST(DownloadCandidateName, NumbersBeforeTheLastExtension) {
  EXPECT_EQ(download_candidate_name("report.pdf", 1), "report.pdf");
  EXPECT_EQ(download_candidate_name("report.pdf", 3), "report (3).pdf");
  EXPECT_EQ(download_candidate_name("README", 2), "README (2)");
  EXPECT_EQ(download_candidate_name("archive.tar.gz", 2), "archive.tar (2).gz");
}

// Names over the limit lose bytes from the stem so that the extension and counter still fit: the
// tenth candidate keeps " (10).txt" at exactly kMaxFileNameBytes.
TEST(DownloadCandidateName, ShortensToTheFileSystemLimitKeepingTheExtension) {
  const std::string long_stem(300, 'a');
  const std::string first = download_candidate_name(long_stem + ".txt", 1);
  EXPECT_EQ(first.size(), kMaxFileNameBytes);
  EXPECT_TRUE(first.ends_with("aaa.txt"));
  const std::string tenth = download_candidate_name(long_stem + ".txt", 10);
  EXPECT_EQ(tenth.size(), kMaxFileNameBytes);
  EXPECT_TRUE(tenth.ends_with("a (10).txt"));

  // Two-byte characters are never split; a cut that ends in spaces or dots drops them.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xc3\xa9";
  const std::string cut = download_candidate_name(wide + ".md", 1);
  EXPECT_LE(cut.size(), kMaxFileNameBytes);
  EXPECT_EQ(cut.size() % 2, 1u);  // whole two-byte characters plus ".md"
  EXPECT_TRUE(cut.ends_with("\xc3\xa9.md"));

  // Here the c's after the last dot are lost entirely and the rest is cut at the limit, leaving
  // only the 253 b's.
  const std::string spaced = download_candidate_name(std::string(253, 'b') + " ." + std::string(100, 'c'), 1);
  EXPECT_EQ(spaced, std::string(253, 'b'));

  // An "extension" too long to be one is cut like the rest of the name.
  const std::string huge_ext = download_candidate_name("x." + std::string(400, 'e'), 2);
  EXPECT_EQ(huge_ext.size(), kMaxFileNameBytes);
  EXPECT_TRUE(huge_ext.ends_with("e (2)"));
}

// Candidates are checked from count 1 upward: report.pdf and report (2).pdf exist, so 3 is the
// first free count.
TEST_F(DownloadFolder, ChoosesTheFirstFreeNumberedName) {
  touch("report.pdf");
  touch("report (2).pdf");
  touch("README");
  touch("archive.tar.gz");
  EXPECT_EQ(choose_download_path(folder_, "report.pdf"), folder_ / "report (3).pdf");
  EXPECT_EQ(choose_download_path(folder_, "README"), folder_ / "README (2)");
  EXPECT_EQ(choose_download_path(folder_, "archive.tar.gz"), folder_ / "archive.tar (2).gz");
  EXPECT_EQ(choose_download_path(folder_, "fresh.txt"), folder_ / "fresh.txt");
  // Only looks: nothing was created.
  EXPECT_FALSE(stdfs::exists(folder_ / "report (3).pdf"));
}

// The new file is written through the returned descriptor, and the older files still read "old",
// so neither was overwritten or truncated.
TEST_F(DownloadFolder, CreatesTheFileWithoutTouchingExistingOnes) {
  touch("report.pdf");
  touch("report (2).pdf");
  auto created = create_download_file(folder_, "report.pdf");
  ASSERT_TRUE(created.has_value()) << created.error().to_string();
  EXPECT_EQ(created->path, folder_ / "report (3).pdf");
  ASSERT_EQ(::write(created->fd.get(), "new", 3), 3);
  // Closes the descriptor before the contents are read back through a separate stream.
  created->fd.reset();
  EXPECT_EQ(content_of(folder_ / "report (3).pdf"), "new");
  EXPECT_EQ(content_of(folder_ / "report.pdf"), "old");
  EXPECT_EQ(content_of(folder_ / "report (2).pdf"), "old");
}

// The link's target does not exist, yet the name still counts as taken; had creation gone through
// the link, outside.txt would now exist.
TEST_F(DownloadFolder, ADanglingLinkCountsAsTakenAndIsNeverFollowed) {
  const auto outside = root_ / "outside.txt";
  stdfs::create_symlink(outside, folder_ / "x.txt");
  EXPECT_EQ(choose_download_path(folder_, "x.txt"), folder_ / "x (2).txt");
  auto created = create_download_file(folder_, "x.txt");
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->path, folder_ / "x (2).txt");
  EXPECT_FALSE(stdfs::exists(outside));
}

// Each hostile name, including a run of 600 dots and one with a NUL byte, must become a regular
// file directly in the folder, and afterwards the root may hold nothing but Downloads.
TEST_F(DownloadFolder, NothingEscapesTheFolder) {
  const std::string wanted[] = {"..",        ".",           "../evil", "../../etc/passwd",    "/abs/path",
                                "a/../../b", "..\\..\\win", "sub/",    std::string(600, '.'), std::string("\0/x", 3)};
  for (const std::string& name : wanted) {
    auto created = create_download_file(folder_, name);
    ASSERT_TRUE(created.has_value()) << name << ": " << created.error().to_string();
    EXPECT_EQ(created->path.parent_path(), folder_) << name;
    EXPECT_TRUE(stdfs::is_regular_file(created->path)) << name;
  }
  std::set<std::string> outside;
  for (const auto& entry : stdfs::directory_iterator(root_)) outside.insert(entry.path().filename().string());
  EXPECT_EQ(outside, std::set<std::string>{"Downloads"});
}

// Two creates of the same over-long name: the first is cut to the limit, and the second still fits
// its counter before ".bin".
TEST_F(DownloadFolder, ALongNameIsShortenedAndCreated) {
  const std::string wanted = std::string(400, 'L') + ".bin";
  auto first = create_download_file(folder_, wanted);
  auto second = create_download_file(folder_, wanted);
  ASSERT_TRUE(first.has_value()) << first.error().to_string();
  ASSERT_TRUE(second.has_value()) << second.error().to_string();
  EXPECT_EQ(first->path.filename().string().size(), kMaxFileNameBytes);
  EXPECT_TRUE(second->path.filename().string().ends_with(" (2).bin"));
}

// Eight threads create the same name at once, and each must succeed with a file of its own, so the
// set holds eight distinct paths including same.txt and same (8).txt.
TEST_F(DownloadFolder, SimultaneousDownloadsOfOneNameNeverShareAFile) {
  constexpr int kThreads = 8;
  std::vector<stdfs::path> paths(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto created = create_download_file(folder_, "same.txt");
      if (created) paths[i] = created->path;
    });
  }
  for (auto& t : threads) t.join();
  const std::set<stdfs::path> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  // A default-constructed path would mean that thread's create failed.
  EXPECT_EQ(distinct.count(stdfs::path()), 0u);
  EXPECT_TRUE(distinct.contains(folder_ / "same.txt"));
  EXPECT_TRUE(distinct.contains(folder_ / "same (8).txt"));
}

// A missing folder must end the search with the no-such-file error rather than be read as a taken
// name and counted past.
TEST_F(DownloadFolder, AMissingFolderIsAnErrorNotALoop) {
  auto created = create_download_file(folder_ / "gone", "a.txt");
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
