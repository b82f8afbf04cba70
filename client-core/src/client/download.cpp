// Saving an attachment of the signed-in server into a folder: streamed into a file created
// exclusively, which is removed again when anything fails.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/fs/unique_fd.h"
#include "client_core/client.h"
#include "model/download_path.h"

namespace zun::client_core {
namespace {

constexpr std::chrono::seconds kDownloadLimit{600};

// A segment that is "." or "..", also when its dots are written %2e: the server or a proxy
// could resolve it and serve something outside the attachments.
bool is_dot_segment(std::string_view segment) {
  std::string decoded;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' &&
        (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
      decoded.push_back('.');
      i += 2;
    } else {
      decoded.push_back(segment[i]);
    }
  }
  return decoded == "." || decoded == "..";
}

bool has_dot_segment(std::string_view rest) {
  rest = rest.substr(0, rest.find_first_of("?#"));
  while (true) {
    const auto slash = rest.find('/');
    if (is_dot_segment(rest.substr(0, slash))) return true;
    if (slash == std::string_view::npos) return false;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

bool is_attachment_url(std::string_view base_url, std::string_view url) {
  if (url.size() <= base_url.size() || !url.starts_with(base_url) || url[base_url.size()] != '/') return false;
  return !has_dot_segment(url.substr(base_url.size() + 1));
}

boost::asio::awaitable<RestResult<std::filesystem::path>> ClientInner::download_attachment(
    std::string url, std::string filename, std::filesystem::path folder) {
  auto session = rest();
  if (!session) co_return std::unexpected(std::move(session.error()));
  const Rest& rest = session->first;
  if (!is_attachment_url(rest.base_url(), url)) {
    co_return std::unexpected(ClientError::protocol("not an attachment of this server"));
  }
  auto file = model::create_download_file(folder, filename);
  if (!file) co_return std::unexpected(ClientError::storage(file.error().code.message()));
  const std::filesystem::path path = file->path;
  const int fd = file->fd.get();

  std::error_code write_error;
  http::Request request;
  request.url = std::move(url);
  request.timeout = kDownloadLimit;
  request.follow_redirects = false;
  request.sink = [fd, &path, &write_error](std::string_view chunk) -> std::expected<void, std::string> {
    if (auto written = fs::write_all(fd, chunk, path); !written) {
      write_error = written.error().code;
      return std::unexpected(written.error().code.message());
    }
    return {};
  };
  auto answer = co_await rest.http().send(std::move(request));
  RestResult<std::filesystem::path> outcome = path;
  if (write_error) {
    outcome = std::unexpected(ClientError::storage(write_error.message()));
  } else if (!answer) {
    outcome = std::unexpected(ClientError::network(answer.error().message));
  } else if (answer->status < 200 || answer->status > 299) {
    // The body of a refusal is not read: the error says only what the status says.
    outcome = std::unexpected(ClientError::api(model::ApiError::from_response(answer->status, std::nullopt)));
  } else if (::close(file->fd.release()) != 0) {
    outcome = std::unexpected(ClientError::storage(std::error_code(errno, std::generic_category()).message()));
  }
  if (!outcome) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  co_return outcome;
}

}  // namespace zun::client_core
