// The files this run saved: which paths name them, which still exist, which are programs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "downloads/downloads.h"

namespace zun::desktop::downloads {
namespace {

// Creates a unique directory under the system temp directory and removes it, with all its
// contents, on destruction.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zun-downloads-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, so pattern then holds the new path; on
    // failure the path stays empty.
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~ScratchDir() {
    // The error_code overload keeps removal failures from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(PathKey, ComparesComponentsNotText) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  };
  // Repeated or trailing separators and later "." components do not change the key; case,
  // backslashes, ".." and a missing leading slash do.
  const Row rows[] = {
      {"/home/a/Downloads/x.txt", "/home/a/Downloads/x.txt", true},
      {"/home/a/Downloads/x.txt", "/home//a///Downloads/x.txt", true},
      {"/home/a/Downloads/", "/home/a/Downloads", true},
      {"/home/a/./Downloads/x", "/home/a/Downloads/x", true},
      {"./x", "x", false},                     // only later "." components drop
      {"/home/a/../a/x", "/home/a/x", false},  // ".." is not resolved
      {"/home/a/X.txt", "/home/a/x.txt", false},
      {"/home/a\\x.txt", "/home/a/x.txt", false},  // "\" names, it does not separate
      {"home/a", "/home/a", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(path_key(row.a) == path_key(row.b), row.same) << row.a << " vs " << row.b;
  }
}

TEST(BlockedNames, ProgramsAreRecognisedByTheirLastExtension) {
  struct Row {
    const char* name;
    bool blocked;
  };
  // Case, trailing dots or spaces, and invalid UTF-8 before .exe still count as the program
  // extension. An extension in the middle, as in x.exe.txt, does not, and a:b.txt is blocked even
  // though it ends in txt.
  const Row rows[] = {
      {"x.EXE", true},      {"x.exe.", true},     {"x.exe  ", true},    {"a:b.txt", true},
      {".sh", true},        {"x.p\u212Ag", true}, {"x.AppImage", true}, {"start.desktop", true},
      {"tool.DEB", true},   {"s.py", true},       {"a.tar.gz", false},  {"noext", false},
      {"x.exe.txt", false}, {"photo.png", false}, {"", false},          {"\xff\xfe.exe", true},
  };
  for (const auto& row : rows) EXPECT_EQ(is_blocked_file_name(row.name), row.blocked) << row.name;
}

TEST(BlockedNames, ThePageWarnsAboutTheSameList) {
  // Reads the page's source from the source tree and takes the text from "= [" after
  // BLOCKED_EXTENSIONS up to the next ]. It then gathers every single-quoted string in that text.
  std::ifstream in(std::string(ZUN_SOURCE_DIR) + "/web/src/lib/model.ts");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto start = text.find("BLOCKED_EXTENSIONS");
  ASSERT_NE(start, std::string::npos);
  const auto open = text.find("= [", start);
  const auto close = text.find(']', open);
  const std::string list = text.substr(open, close - open);
  std::set<std::string> page;
  const std::regex quoted("'([^']*)'");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted); it != std::sregex_iterator(); ++it) {
    page.insert((*it)[1]);
  }
  const std::set<std::string> native(kBlockedExtensions.begin(), kBlockedExtensions.end());
  // The lists are compared as sets, so order and repeats on either side do not matter.
  EXPECT_EQ(page, native);
}

class CheckDownloaded : public ::testing::Test {
 protected:
  std::filesystem::path saved(const std::string& name) {
    auto path = dir_.path() / name;
    std::ofstream(path) << "content";
    // remember records the path as one this run saved, which check_downloaded then accepts.
    remember(path);
    return path;
  }
  ScratchDir dir_;
};

TEST_F(CheckDownloaded, OnlyFilesThisRunSavedAndStillThereAreAccepted) {
  const auto path = saved("a.txt");
  ASSERT_TRUE(check_downloaded(path.string()));
  // The same path written another way is found.
  EXPECT_TRUE(check_downloaded(dir_.path().string() + "//a.txt"));

  // This file exists but was never remembered, which gives the error on the path field.
  const auto other = dir_.path() / "b.txt";
  std::ofstream(other) << "not ours";
  auto refused = check_downloaded(other.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      model::command_error_json(model::CommandError(refused.error())),
      R"({"code":40000,"message":"invalid request","errors":[{"field":"path","message":"not a file Zun downloaded"}]})");
}

TEST_F(CheckDownloaded, AFileDeletedReplacedByAFolderOrALinkIsGone) {
  // Each path is remembered first, then deleted, turned into a directory or replaced by a symbolic
  // link to another file; all three give "the file is gone".
  const auto deleted = saved("deleted.txt");
  std::filesystem::remove(deleted);
  const auto folder = saved("folder.txt");
  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);
  const auto linked = saved("linked.txt");
  const auto target = dir_.path() / "elsewhere.txt";
  std::ofstream(target) << "x";
  std::filesystem::remove(linked);
  std::filesystem::create_symlink(target, linked);
  for (const auto& path : {deleted, folder, linked}) {
    auto refused = check_downloaded(path.string());
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(model::command_error_json(model::CommandError(refused.error())),
              R"({"code":40000,"message":"invalid request","errors":[{"field":"path","message":"the file is gone"}]})")
        << path;
  }
}

}  // namespace
}  // namespace zun::desktop::downloads
