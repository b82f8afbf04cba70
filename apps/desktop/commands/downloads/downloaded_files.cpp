/*
 * Keeps a process-wide set of normalised path keys for the files saved in this run, guarded by one
 * mutex, and checks paths against it before anything acts on them. remember and remembered both
 * pass the path through path_key, so "/a//./b/" and "/a/b" meet on one key. check_downloaded adds
 * a fresh lstat to that membership test. is_blocked_file_name and downloads_folder are standalone
 * helpers for naming and placing saved attachments.
 */
#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "downloads/downloads.h"

namespace zun::desktop::downloads {
namespace {

struct DownloadedFiles {
  std::mutex mutex;
  std::unordered_set<std::string> keys;
};

// A function-local static, initialised once on first use even across threads; remember and
// remembered share it.
DownloadedFiles& downloaded_files() {
  static DownloadedFiles files;
  return files;
}

}  // namespace

std::string path_key(std::string_view path) {
  // The leading slash is kept so an absolute and a relative spelling never share a key. Trace
  // "/a//./b/": key "/", then parts "", "a", "", ".", "b" give "/a/b".
  std::string key = path.starts_with('/') ? "/" : "";
  bool first = true;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty()) continue;
    // A leading "." survives: "./x" keys as "./x", not "x".
    if (part == "." && !first) continue;
    if (!first) key.push_back('/');
    key.append(part);
    first = false;
  }
  return key;
}

void remember(const std::filesystem::path& path) {
  auto key = path_key(path.native());
  auto& files = downloaded_files();
  std::lock_guard lock(files.mutex);
  files.keys.insert(std::move(key));
}

bool remembered(std::string_view path) {
  const auto key = path_key(path);
  auto& files = downloaded_files();
  std::lock_guard lock(files.mutex);
  return files.keys.contains(key);
}

Result<std::filesystem::path, model::ClientError> check_downloaded(std::string_view path) {
  const char* refusal = nullptr;
  const std::string text(path);
  struct stat info {};
  // lstat runs only for remembered paths, and it does not follow links, so a symbolic link fails
  // S_ISREG.
  if (!remembered(path)) {
    refusal = "not a file Zun downloaded";
  } else if (::lstat(text.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    refusal = "the file is gone";
  }
  // Built in place: through a std::unexpected temporary, g++ 12 warns of the error's text as
  // uninitialised (a false positive).
  using Checked = Result<std::filesystem::path, model::ClientError>;
  if (refusal != nullptr) return Checked(std::unexpect, model::ClientError::validation("path", refusal));
  return std::filesystem::path(text);
}

bool is_blocked_file_name(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  // The explicit length is needed because a string_view is not null-terminated; invalid bytes are
  // replaced so g_utf8_strdown gets valid UTF-8.
  std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())),
                                                  g_free);
  std::unique_ptr<gchar, decltype(&g_free)> lower(g_utf8_strdown(valid.get(), -1), g_free);
  const std::string_view folded(lower.get());
  if (folded.find(':') != std::string_view::npos) return true;
  // Only the last extension counts: "report.pdf.exe" is blocked, "a.exe.txt" is not.
  const auto dot = folded.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = folded.substr(dot + 1);
  return std::find(kBlockedExtensions.begin(), kBlockedExtensions.end(), extension) != kBlockedExtensions.end();
}

std::optional<std::filesystem::path> downloads_folder() {
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // An unset or empty folder gives nullopt.
  if (folder == nullptr || folder[0] == '\0') return std::nullopt;
  return std::filesystem::path(folder);
}

}  // namespace zun::desktop::downloads
