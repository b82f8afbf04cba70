/*
 * Runs one update check and schedules the next. A check takes the permit, asks the endpoint for a
 * manifest, downloads a newer package into a hidden file beside the executable, verifies its
 * minisign signature and signed version, and records it as the pending update. Each failure is
 * logged, reported as "error" and ends the check, and the permit is released on every exit.
 * Statuses reach the page through Updates::emit_status, with download progress in steps of 5%. A
 * check that finishes early in the run, with voice idle and no deferral, starts a countdown and
 * then calls the configured install with a restart. check_loop repeats checks on a randomized
 * schedule.
 */
#include "desktop_updater/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "base/fs/unique_fd.h"
#include "base/log.h"
#include "base/url/url.h"
#include "desktop_updater/manifest.h"
#include "desktop_updater/minisign.h"
#include "model/client_identification.h"

namespace zun::desktop::updater {
namespace {

// The limit for the manifest request, and the longest a download may go without receiving data.
constexpr std::chrono::seconds kRequestTimeout{30};
// A package download has no limit of its own: a slow link must be able to finish it.
constexpr std::chrono::hours kDownloadLimit{12};

auto logger() { return zun::log::logger("zun_desktop::updater"); }

// Suspends the coroutine on a timer of its own executor, without blocking the thread.
boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

UpdateStatus status_of(UpdateState state, std::optional<std::string> version = std::nullopt,
                       std::optional<float> progress = std::nullopt,
                       std::optional<std::uint32_t> restart_in = std::nullopt) {
  return UpdateStatus{state, std::move(version), progress, restart_in};
}

// Encodes a query value. Letters, digits and - . _ * stay as they are, a space becomes +, and any
// other byte becomes %XX in upper-case hex, so "a b/c" becomes "a+b%2Fc".
std::string form_encode(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// A newer version from the manifest, together with the package chosen for this machine's arch.
struct Offer {
  std::string version;
  PlatformEntry package;
};

// The manifest's offer when it is newer than the running version; nullopt when nothing is.
boost::asio::awaitable<Result<std::optional<Offer>, TextError>> ask_for_update(const CheckConfig& config,
                                                                               std::string url) {
  using Outcome = Result<std::optional<Offer>, TextError>;
  http::Request request;
  request.url = std::move(url);
  request.headers.push_back({"Accept", "application/json"});
  request.timeout = kRequestTimeout;
  auto answer = co_await config.http.send(std::move(request));
  if (!answer) co_return Outcome(std::unexpect, TextError{answer.error().message});
  // 204 No Content means the server offers nothing, which is treated the same as up to date.
  if (answer->status == 204) co_return std::optional<Offer>();
  if (answer->status < 200 || answer->status > 299) {
    co_return Outcome(std::unexpect, TextError{fmt::format("HTTP {}", answer->status)});
  }
  auto manifest = json::from_text<Manifest>(answer->body);
  if (!manifest) co_return Outcome(std::unexpect, TextError{"unreadable manifest: " + manifest.error().to_string()});
  // Equal or older versions are not offered. Running 1.2.0 with a manifest of 1.2.0 gives zero,
  // and 1.2.0-beta gives a negative order; neither makes an offer.
  const auto order = compare_versions(manifest->version, config.running_version);
  if (!order) co_return Outcome(std::unexpect, TextError{"not a version: " + manifest->version});
  if (*order <= 0) co_return std::optional<Offer>();
  // The package is chosen only once the version is known to be newer, so a manifest without a
  // package for this arch fails only when it offers an update.
  auto package = package_for(*manifest, config.arch);
  if (!package) co_return Outcome(std::unexpect, package.error());
  co_return std::optional<Offer>(Offer{manifest->version, std::move(*package)});
}

// A hidden name with 16 random hex digits, so repeated downloads are unlikely to share a file
// name.
std::string random_name() { return fmt::format(".zun-update-{:016x}", random_below(~0ull)); }

// Downloads into a new 0700 file beside the executable and verifies it; the file's path.
// Nothing is left behind on failure.
boost::asio::awaitable<Result<std::filesystem::path, TextError>> download(const CheckConfig& config, Updates& updates,
                                                                          const Offer& offer) {
  using Outcome = Result<std::filesystem::path, TextError>;
  // The key and signature are decoded and parsed before any file is created, so a bad key or
  // signature leaves nothing on disk.
  auto key_text = base64_decode(config.public_key);
  auto key = key_text ? parse_public_key(*key_text) : Result<PublicKey, TextError>(std::unexpect, key_text.error());
  if (!key) co_return Outcome(std::unexpect, TextError{"the update key is not usable: " + key.error().message});
  auto signature_text = base64_decode(offer.package.signature);
  auto signature = signature_text ? parse_signature(*signature_text)
                                  : Result<Signature, TextError>(std::unexpect, signature_text.error());
  if (!signature) co_return Outcome(std::unexpect, signature.error());

  auto path = config.package_dir / random_name();
  auto file = fs::create_new_file(path, 0700);
  if (!file) co_return Outcome(std::unexpect, TextError{file.error().to_string()});
  // Shared by reference with the callbacks below. It lives on the coroutine frame for the whole
  // send.
  struct Progress {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    int last_step = -1;
    std::string failure;
  } progress;
  const int fd = file->get();
  http::Request request;
  request.url = offer.package.url;
  request.headers.push_back({"Accept", "application/octet-stream"});
  request.timeout = kDownloadLimit;
  request.stall_limit = kRequestTimeout;
  request.on_length = [&progress](std::optional<std::uint64_t> length) { progress.total = length; };
  const std::uint64_t cap = config.max_package_bytes;
  // A chunk is refused, with the reason kept in progress.failure, when the announced length or the
  // running total exceeds the cap, or when more data arrives than was announced.
  request.sink = [&, fd, cap](std::string_view chunk) -> std::expected<void, std::string> {
    if (progress.total && *progress.total > cap) return std::unexpected(progress.failure = "the package is too large");
    progress.received += chunk.size();
    if (progress.received > cap) return std::unexpected(progress.failure = "the package is too large");
    if (progress.total && progress.received > *progress.total) {
      return std::unexpected(progress.failure = "the package is longer than announced");
    }
    if (auto written = fs::write_all(fd, chunk, path); !written) {
      return std::unexpected(progress.failure = written.error().to_string());
    }
    // Progress is reported in twentieths. With 1000 bytes announced and 260 received, the fraction
    // is 0.26 and the step is 5, and a status is sent only when the step changes. Without an
    // announced length the step stays 0, so only the first chunk reports, and it carries no
    // fraction.
    std::optional<float> fraction;
    int step = 0;
    if (progress.total) {
      fraction =
          static_cast<float>(progress.received) / static_cast<float>(std::max<std::uint64_t>(*progress.total, 1));
      step = static_cast<int>(std::min(*fraction * 20.0f, 2'000'000'000.0f));
    }
    if (step != progress.last_step) {
      progress.last_step = step;
      updates.emit_status(status_of(UpdateState::Downloading, offer.version, fraction));
    }
    return {};
  };
  auto answer = co_await config.http.send(std::move(request));
  std::optional<std::string> failure;
  // When the sink refused a chunk, its own reason is reported rather than whatever the send
  // returned after it.
  if (!progress.failure.empty()) {
    failure = progress.failure;
  } else if (!answer) {
    failure = answer.error().message;
  } else if (answer->status < 200 || answer->status > 299) {
    failure = fmt::format("HTTP {}", answer->status);
  } else if (::fsync(fd) != 0) {
    failure = "cannot write the package";
  }
  if (!failure) {
    if (auto verified = verify_file(*key, *signature, path); !verified) {
      failure = verified.error().message;
    } else if (const auto version = signed_version(signature->trusted_comment); version != offer.version) {
      failure = version.empty() ? "the signature names no version"
                                : fmt::format("the signature is for version {}, not {}", version, offer.version);
    }
  }
  // Every failure after the file was created removes it; an error from the removal itself is
  // ignored.
  if (failure) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    co_return Outcome(std::unexpect, TextError{*failure});
  }
  co_return path;
}

}  // namespace

// Builds <server>/v1/updates/stable/<os word>/<arch>/<version>, parses it and requires https. The
// install id is appended after serialization, form-encoded, as the only query parameter.
Result<std::string, TextError> endpoint_url(const CheckConfig& config, const std::optional<std::string>& install_id) {
  std::string text = fmt::format("{}/v1/updates/stable/{}/{}/{}", config.server_url, model::kOsWord, config.arch,
                                 config.running_version);
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::unexpected(TextError{parsed.error().message});
  if (parsed->scheme() != "https") return std::unexpected(TextError{"the update endpoint must be https"});
  std::string out = parsed->serialize();
  if (install_id) out += "?installId=" + form_encode(*install_id);
  return out;
}

boost::asio::awaitable<void> check(std::shared_ptr<Updates> updates, std::shared_ptr<const CheckConfig> config) {
  // The permit is taken without waiting: if a check is already running, this call returns at once
  // and sends no status.
  if (!updates->try_begin_check()) co_return;
  // Releases the permit on every return after this point.
  struct Permit {
    Updates& updates;
    ~Permit() { updates.end_check(); }
  } permit{*updates};
  // If an update is already pending, the check ends without reporting anything.
  if (updates->pending()) co_return;
  updates->emit_status(status_of(UpdateState::Checking));

  std::optional<std::string> install_id;
  // Without a data folder the request carries no install id. The generator is used only when a new
  // id must be made.
  if (auto dir = config->data_dir ? config->data_dir() : std::nullopt) {
    std::mt19937_64 random{std::random_device{}()};
    install_id = load_install_id(*dir, random);
  }
  auto url = endpoint_url(*config, install_id);
  if (!url) {
    logger()->info("update check failed: {}", url.error().message);
    updates->emit_status(status_of(UpdateState::Error));
    co_return;
  }
  auto offered = co_await ask_for_update(*config, std::move(*url));
  if (!offered) {
    logger()->info("update check failed: {}", offered.error().message);
    updates->emit_status(status_of(UpdateState::Error));
    co_return;
  }
  // A success holding nullopt means the endpoint offered nothing newer.
  if (!*offered) {
    updates->emit_status(status_of(UpdateState::UpToDate));
    co_return;
  }
  const Offer offer = std::move(**offered);
  logger()->info("update {} found, downloading", offer.version);
  auto package = co_await download(*config, *updates, offer);
  if (!package) {
    logger()->warn("update {}: download or verification failed: {}", offer.version, package.error().message);
    updates->emit_status(status_of(UpdateState::Error));
    co_return;
  }
  // Once an update is pending, later checks end at once until the install takes it.
  updates->set_pending(PendingUpdate{offer.version, *package});

  // The time since the Updates record was made decides the start-up install. With a 120 s window,
  // a package ready at 90 s starts the countdown, while one ready at 130 s is only reported as
  // ready.
  const auto since_start = std::chrono::duration_cast<std::chrono::seconds>(updates->now() - updates->started());
  const bool at_startup =
      since_start < config->startup_window && (!config->voice_idle || config->voice_idle()) && !updates->deferred();
  // restartIn is reported as 10 only while a countdown runs; otherwise it is null.
  updates->emit_status(status_of(UpdateState::Ready, offer.version, std::nullopt,
                                 at_startup ? std::optional<std::uint32_t>(10) : std::nullopt));
  if (!at_startup) co_return;
  co_await sleep_for(config->countdown);
  // A deferral, or a voice channel joined during the wait, calls the countdown off. The status is
  // kept with restartIn cleared, and it is sent only if it still had a restartIn.
  if (updates->deferred() || (config->voice_idle && !config->voice_idle())) {
    auto current = updates->status();
    if (current.restart_in) {
      current.restart_in.reset();
      updates->emit_status(current);
    }
    co_return;
  }
  logger()->info("installing the update at startup");
  // Without an install function, the countdown ends with the update still pending.
  if (config->install) co_await config->install(true);
}

std::chrono::seconds first_check_delay() { return std::chrono::seconds(5); }

// Three hours plus a random 0 to 1199 s: random(1200) returning 300 gives 11100 s.
std::chrono::seconds next_check_delay(std::uint64_t (*random)(std::uint64_t)) {
  return std::chrono::seconds(10800 + random(1200));
}

// Each wait starts only after the previous check has finished, including its download and any
// countdown, because check is awaited.
boost::asio::awaitable<void> check_loop(std::shared_ptr<Updates> updates, std::shared_ptr<const CheckConfig> config) {
  co_await sleep_for(first_check_delay());
  for (;;) {
    co_await check(updates, config);
    co_await sleep_for(next_check_delay(random_below));
  }
}

}  // namespace zun::desktop::updater
