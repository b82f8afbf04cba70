/*
 * Turns a wanted download name into a file name that is allowed on disk and does not clash with
 * entries already in the folder. download_file_name replaces unsafe characters, trims white space
 * and outer dots, and falls back to "file" when nothing is left. download_candidate_name adds "
 * (n)" before the last extension for n of 2 and up, and cuts the stem so the whole name stays
 * within kMaxFileNameBytes. choose_download_path probes each candidate with lstat.
 * create_download_file instead lets exclusive creation decide, and moves to the next n when the
 * name is taken.
 */
#include "model/download_path.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/utf8.h"
#include "model/file_names.h"
#include "model/text_trim.h"

namespace zun::model {
namespace {

inline constexpr std::string_view kFallbackName = "file";
// A longer "extension" is just part of a long name and may be cut like the rest.
inline constexpr std::size_t kMaxKeptExtensionBytes = 32;

std::string_view trim_dots(std::string_view text) {
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

// Repeats white-space trimming and trailing-dot removal until a pass removes nothing, because
// removing dots can expose more white space: "a . ." becomes "a . ", then "a ", then "a".
std::string_view trim_end_of_cut(std::string_view text) {
  for (;;) {
    const std::size_t before = text.size();
    text = trim_white_space(text);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    if (text.size() == before) return text;
  }
}

// lstat does not follow links, so a dangling symbolic link still counts as a taken name.
bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string download_file_name(std::string_view wanted) {
  const std::string safe = make_safe_file_name(wanted);
  const std::string_view trimmed = trim_dots(trim_white_space(safe));
  return trimmed.empty() ? std::string(kFallbackName) : std::string(trimmed);
}

std::string download_candidate_name(std::string_view name, unsigned n) {
  // Only the last dot starts the extension, so "a.tar.gz" keeps ".gz" and n=2 gives "a.tar
  // (2).gz".
  const std::size_t dot = name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  // For n=1 the name is unchanged; n=3 turns "report.pdf" into "report (3).pdf".
  const std::string suffix = n <= 1 ? std::string() : fmt::format(" ({})", n);

  if (stem.size() + suffix.size() + extension.size() <= kMaxFileNameBytes) {
    return fmt::format("{}{}{}", stem, suffix, extension);
  }
  if (extension.size() > kMaxKeptExtensionBytes) {
    stem = name;
    extension = {};
  }
  // The stem gets only the bytes left after the suffix and the extension. White space and dots at
  // the cut end are trimmed so the suffix or extension does not follow a dot.
  std::string_view cut = trim_end_of_cut(utf8::cut(stem, kMaxFileNameBytes - suffix.size() - extension.size()));
  if (cut.empty()) cut = kFallbackName;
  return fmt::format("{}{}{}", cut, suffix, extension);
}

std::filesystem::path choose_download_path(const std::filesystem::path& folder, std::string_view wanted) {
  const std::string name = download_file_name(wanted);
  for (unsigned n = 1;; ++n) {
    auto candidate = folder / download_candidate_name(name, n);
    if (!entry_exists(candidate)) return candidate;
  }
}

Result<DownloadFile, fs::FsError> create_download_file(const std::filesystem::path& folder, std::string_view wanted) {
  const std::string name = download_file_name(wanted);
  for (unsigned n = 1;; ++n) {
    auto candidate = folder / download_candidate_name(name, n);
    // Exclusive creation makes the check and the create a single step, so a file appearing after a
    // probe cannot be overwritten; only file_exists moves on to the next n, and any other error
    // ends the search.
    auto created = fs::create_new_file(candidate);
    if (created) return DownloadFile{std::move(candidate), std::move(*created)};
    if (created.error().code != std::errc::file_exists) return std::unexpected(created.error());
  }
}

}  // namespace zun::model
