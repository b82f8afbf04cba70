// The session commands through the real dispatcher, against the fake chat service, with the
// session kept in a real keyring (keyring_session.sh).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client_support.h"
#include "desktop/commands.h"
#include "desktop/registry.h"
#include "session/session.h"

namespace zun::desktop {
namespace {

using namespace std::chrono_literals;
using client_core::ClientEvent;
using client_core::ClientEventKind;
using client_core::StoredSession;
using fixtures::ChatServer;
using fixtures::Fault;

// Drives the session commands (login, register, check_availability, session_restore, set_status,
// logout) through the desktop dispatcher. Each test checks what the page receives, what the fake
// chat service logged, what the keyring holds and what the client core did. Every call goes
// through start, which wires the registry once with the client and the recording viewers, builds a
// CommandCall whose reply fulfils a promise, and hands it to invoke_handler; invoke then waits up
// to twenty seconds for that answer. Answer keeps the ok flag and the raw JSON text, and its
// helpers parse that text so tests can compare single members in their written form. The stored
// and store helpers call client() before reaching the storage, because the storage comes with the
// client. The tests share the fixture's server, gateway and event queue, so most clear the
// server's logs or drain events before the step they judge.
struct Answer {
  bool ok = false;
  std::string text;

  // Throws instead of returning an empty value, so a test that expects JSON fails loudly with the
  // offending text in the message.
  json::Value value() const {
    auto parsed = json::parse(text);
    if (!parsed) throw std::runtime_error("not JSON: " + text);
    return std::move(*parsed);
  }
  // Answers the member written back out as JSON, so strings keep their quotes and numbers do not:
  // a username bea compares as "bea", and a code compares as 10004. A missing key yields the
  // marker <absent>, so absence can be asserted with the same comparison. A member the writer
  // cannot write yields <unwritable>.
  std::string member(std::string_view key) const {
    const json::Value v = value();
    const json::Value* m = v.find(key);
    if (m == nullptr) return "<absent>";
    return json::to_string(*m).value_or("<unwritable>");
  }
};

// Counts close_all calls so the logout tests can check that the open viewers were closed once per
// logout.
class RecordingViewers final : public Viewers {
 public:
  void close_all() override { ++closed; }
  std::atomic<int> closed{0};
};

class SessionCommandsTest : public client_core::testing::ClientTest {
 protected:
  // Registers only the session command group, so any other command name makes start throw no
  // handler.
  SessionCommandsTest() { add_session_commands(handlers_); }

  // Wiring waits for the first call, so a test can prepare storage or the server before client()
  // builds the client that goes into the registry. The wired_ flag keeps the same types from being
  // managed twice when a test calls wire itself before start.
  void wire() {
    if (wired_) return;
    wired_ = true;
    registry_.manage(std::make_shared<client_core::Client>(client()));
    registry_.manage<Viewers>(viewers_);
  }

  // Starts the call through the dispatcher; the answer comes later.
  std::future<Answer> start(std::string name, std::string args) {
    wire();
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    // The reply holds the promise through a shared pointer, so the promise outlives this frame and
    // the handler may answer after start has returned.
    CommandCall call{std::move(name), CallArgs(std::move(args)), CommandReply([promise](bool ok, std::string json) {
                       promise->set_value({ok, std::move(json)});
                     })};
    // A false return means the dispatcher has no such command, so there is no answer to wait for
    // and the test fails at once.
    if (!invoke_handler(handlers_, registry_, rt_, call)) throw std::runtime_error("no handler");
    return future;
  }

  Answer invoke(std::string name, std::string args = "{}") {
    auto future = start(std::move(name), std::move(args));
    // Twenty seconds bounds a handler that never replies, so the test fails with no answer instead
    // of blocking forever.
    if (future.wait_for(20s) != std::future_status::ready) throw std::runtime_error("no answer");
    return future.get();
  }

  // Goes through the JSON writer so that spaces and quotes in the values are escaped just as the
  // page would send them; value() assumes the writer succeeds for these plain strings.
  static std::string login_args(const std::string& url, const std::string& user, const std::string& password) {
    return json::to_string(json::Value(json::Object{{"serverUrl", json::Value(url)},
                                                    {"username", json::Value(user)},
                                                    {"password", json::Value(password)}}))
        .value();
  }

  std::optional<StoredSession> stored() {
    client();  // the storage comes with the client
    // run blocks on the asynchronous load. A storage error becomes an exception, while an empty
    // optional means that no session is stored.
    auto loaded = run(storage_->load_session());
    if (!loaded) throw std::runtime_error(loaded.error().to_string());
    return std::move(*loaded);
  }

  void store(std::string url, std::optional<model::User> user, std::string token = "") {
    client();
    // An empty token means the seeded user's token, so restore tests store a session that the fake
    // service accepts.
    if (token.empty()) token = user_.token;
    auto saved =
        run(storage_->save_session(StoredSession{std::move(url), Secret<std::string>(token), std::move(user)}));
    if (!saved) throw std::runtime_error(saved.error().to_string());
  }

  // The seeded user as the service describes it.
  model::User ann() {
    // Fetches the user with a separate REST client carrying the seeded token, outside the command
    // path, so the session under test is untouched. The request still lands in the server log,
    // which is why callers clear the logs afterwards.
    const client_core::Rest rest(server_.base_url(), Secret<std::string>(user_.token),
                                 *client_core::make_http_client(settings()));
    auto me = run(rest.request_json<model::User>(http::Method::Get, "/v1/users/@me"));
    if (!me) throw std::runtime_error(me.error().to_string());
    return std::move(*me);
  }

  // Counts every request the service logged since the last clear_logs; tests use it to prove that
  // a command sent nothing.
  std::size_t sent_count() const { return server_.request_log().size(); }

  CommandHandlers handlers_;
  Registry registry_;
  // Shared with the registry, so the handlers' close_all calls show up in the test's counter.
  std::shared_ptr<RecordingViewers> viewers_ = std::make_shared<RecordingViewers>();
  bool wired_ = false;
};

// --- login and register

TEST_F(SessionCommandsTest, LoginTrimsTheUserNameKeepsThePasswordAndAnswersTheSessionInfo) {
  // The password has spaces around it on purpose: the body check below proves the password goes
  // out untouched while only the user name is trimmed.
  server_.add_user({.username = "bea", .password = " pw-1234 "});
  server_.clear_logs();
  // The URL carries a trailing slash and the user name is padded with spaces; the answer's
  // serverUrl is expected without the slash.
  const Answer a = invoke("login", login_args(server_.base_url() + "/", "  bea  ", " pw-1234 "));
  ASSERT_TRUE(a.ok) << a.text;
  auto logins = requests("POST", "/v1/auth/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].body, R"({"username":"bea","password":" pw-1234 "})");
  // Login is sent without credentials of its own, so no authorization header may go out.
  EXPECT_EQ(logins[0].headers.count("authorization"), 0u);
  EXPECT_EQ(a.member("username"), R"("bea")");
  EXPECT_EQ(a.member("serverUrl"), '"' + server_.base_url() + '"');
  EXPECT_EQ(a.member("user"), "<absent>");  // flat, not nested
  // Neither the word token nor the stored token itself may appear in the answer, so the secret
  // never reaches the page.
  EXPECT_EQ(a.text.find("token"), std::string::npos);
  ASSERT_TRUE(client()->session_user());
  auto kept = stored();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->token.expose().empty());
  EXPECT_EQ(a.text.find(kept->token.expose()), std::string::npos);
  // The gateway connection starts after the answer, so it is polled for.
  EXPECT_TRUE(eventually([&] { return gateway_.running.load() == 1; }));
}

TEST_F(SessionCommandsTest, InvalidServerUrlsFailBeforeAnythingIsSent) {
  struct Case {
    std::string url;
    std::string message;
  };
  // Every row fails URL validation with code 10004. The blank URL and the spaces-only URL share
  // the empty message, which shows the URL is trimmed before it is checked.
  const std::vector<Case> cases = {
      {"ftp://x", "invalid server URL: unsupported scheme ftp"},
      {"", "invalid server URL: empty"},
      {"   ", "invalid server URL: empty"},
      {"https://u:p@x", "invalid server URL: credentials in the URL"},
  };
  server_.clear_logs();
  for (const auto& c : cases) {
    // Both commands go through the same URL validation, so each bad URL is tried against login and
    // against check_availability.
    for (const char* command : {"login", "check_availability"}) {
      const std::string args = std::string(command) == "login"
                                   ? login_args(c.url, "ann", "password")
                                   : R"({"serverUrl":")" + c.url + R"(","username":"a","email":"b"})";
      const Answer a = invoke(command, args);
      EXPECT_FALSE(a.ok) << command << " " << c.url;
      EXPECT_EQ(a.member("code"), "10004") << c.url;
      EXPECT_EQ(a.member("message"), '"' + c.message + '"') << c.url;
    }
  }
  // Across all eight calls the service received nothing and no session was started.
  EXPECT_EQ(sent_count(), 0u);
  EXPECT_FALSE(client()->session_user());
}

TEST_F(SessionCommandsTest, ASchemelessAddressIsReachedOverHttps) {
  // The plain-text service refuses the TLS handshake: what matters is that https was tried.
  const std::string hostport = server_.base_url().substr(std::string("http://").size());
  server_.clear_logs();
  const Answer a = invoke("login", login_args(hostport, "ann", "password"));
  EXPECT_FALSE(a.ok);
  // 10001 is the code for a failed connection, as the server-down restore row also shows. No login
  // request reached the plain-text handler, so https was attempted.
  EXPECT_EQ(a.member("code"), "10001") << a.text;
  EXPECT_TRUE(requests("POST", "/v1/auth/login").empty());
}

TEST_F(SessionCommandsTest, AWrongPasswordWhileSignedInKeepsTheSessionLiveAndStored) {
  ASSERT_TRUE(invoke("login", login_args(server_.base_url(), "ann", "password")).ok);
  // The generation identifies the live session; a failed second sign-in must leave it unchanged.
  const auto generation = client()->current_generation();
  const Answer a = invoke("login", login_args(server_.base_url(), "ann", "wrong"));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.member("code"), "40100") << a.text;
  EXPECT_EQ(client()->current_generation(), generation);
  ASSERT_TRUE(stored());
  // The failed login does not end the existing session on the server either.
  EXPECT_TRUE(requests("POST", "/v1/auth/logout").empty());
}

TEST_F(SessionCommandsTest, SigningInElsewhereLogsOutOfTheFirstServer) {
  // A second service on its own address gives a different server to sign in to.
  auto other = ChatServer::start();
  ASSERT_TRUE(other);
  other->add_user({.username = "cem"});
  ASSERT_TRUE(invoke("login", login_args(server_.base_url(), "ann", "password")).ok);
  // The first session's token is read before the switch, so the logout check below can match it.
  const std::string first_token = stored()->token.expose();
  const Answer a = invoke("login", login_args(other->base_url(), "cem", "password"));
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.member("serverUrl"), '"' + other->base_url() + '"');
  auto logouts = requests("POST", "/v1/auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  // The logout carries the first session's token, so the old session was ended on its own server
  // before the new one took its place.
  EXPECT_EQ(logouts[0].headers["authorization"], "Bearer " + first_token);
  EXPECT_EQ(stored()->server_url, other->base_url());
  EXPECT_TRUE(eventually([&] { return gateway_.running.load() == 1; }));
  // Two generations were started, one for each sign-in, yet only one gateway is running at the
  // end.
  EXPECT_EQ(gateway_.generations.size(), 2u);
}

TEST_F(SessionCommandsTest, AnAnswerThatIsNoAuthResponseChangesNothing) {
  // A body that is not JSON and an empty object are both rejected as something other than an auth
  // response, with code 10005. Each fault fires only once.
  for (auto body : {Fault::Body::NotJson, Fault::Body::EmptyObject}) {
    server_.inject_fault("POST /v1/auth/login", Fault::status_with(200, body), 1);
    const Answer a = invoke("login", login_args(server_.base_url(), "ann", "password"));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.member("code"), "10005") << a.text;
    EXPECT_TRUE(a.member("message").starts_with("\"unexpected server response: ")) << a.text;
    // Nothing is stored and no session starts, even though the HTTP status was 200.
    EXPECT_FALSE(stored());
    EXPECT_FALSE(client()->session_user());
  }
}

TEST_F(SessionCommandsTest, RegisterWritesItsBodyAsTheServiceExpects) {
  struct Case {
    std::string extra;     // more arguments
    std::string expected;  // the body's tail after the password
  };
  // The rows show the inviteCode rule: when it is absent, blank or null it is left out of the
  // body. A real value is trimmed and written after displayName, which goes out as null when it is
  // not given.
  const std::vector<Case> cases = {
      {"", R"("displayName":null})"},
      {R"(,"inviteCode":"   ")", R"("displayName":null})"},
      {R"(,"inviteCode":null)", R"("displayName":null})"},
      {R"(,"inviteCode":" AbC ")", R"("displayName":null,"inviteCode":"AbC"})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    server_.clear_logs();
    // Each row gets a fresh name, new0 to new3. The name is padded with spaces in the arguments
    // and must arrive trimmed; the blank e-mail is trimmed to empty and the password is kept as it
    // is.
    const std::string name = "new" + std::to_string(n++);
    const Answer a = invoke("register", R"({"serverUrl":")" + server_.base_url() + R"(","username":" )" + name +
                                            R"( ","email":"  ","password":" s3cret! ")" + c.extra + "}");
    auto sent = requests("POST", "/v1/auth/register");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"username":")" + name + R"(","email":"","password":" s3cret! ",)" + c.expected);
    (void)a;  // the service judges the blank e-mail; the body is what this row is about
  }
}

TEST_F(SessionCommandsTest, RegisterSignsTheNewUserIn) {
  const Answer a = invoke("register", R"({"serverUrl":")" + server_.base_url() +
                                          R"(","username":"dora","email":"dora@example.test","password":"pw123456"})");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.member("username"), R"("dora")");
  // A display name that was not given comes back as JSON null, not as an absent key.
  EXPECT_EQ(a.member("displayName"), "null");
  ASSERT_TRUE(stored());
}

TEST_F(SessionCommandsTest, ArgumentsThatDoNotReadAreTheFramesBareTexts) {
  // Each row has a missing key or a value of the wrong type. Such arguments fail with a bare JSON
  // string instead of a code object, and nothing is sent before they fail.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"login", R"({"serverUrl":"http://127.0.0.1:9","username":"ann"})"},
      {"login", R"({"serverUrl":"http://127.0.0.1:9","username":7,"password":"x"})"},
      {"register", R"({"serverUrl":"http://127.0.0.1:9","username":"a","email":"e","password":"p","inviteCode":5})"},
      {"check_availability", R"({"serverUrl":"http://127.0.0.1:9","username":"a"})"},
      {"set_status", R"({"status":"away"})"},
      {"set_status", "{}"},
  };
  server_.clear_logs();
  for (const auto& [command, args] : cases) {
    const Answer a = invoke(command, args);
    EXPECT_FALSE(a.ok);
    // as_string is non-null only when the whole answer is a single JSON string.
    EXPECT_TRUE(a.value().as_string() != nullptr) << command << ": " << a.text;
  }
  EXPECT_EQ(sent_count(), 0u);
}

// --- session_restore

TEST_F(SessionCommandsTest, RestoreWhileLiveAnswersTheLiveSessionAndSendsNothing) {
  const Answer in = invoke("login", login_args(server_.base_url(), "ann", "password"));
  server_.clear_logs();
  const Answer a = invoke("session_restore");
  ASSERT_TRUE(a.ok);
  // The restore answer matches the login answer byte for byte, so both are built the same way from
  // the live session.
  EXPECT_EQ(a.text, in.text);
  EXPECT_EQ(sent_count(), 0u);
}

TEST_F(SessionCommandsTest, RestoreWithNothingUsableStoredAnswersNull) {
  // Three cases follow: no session file, an unparsable session file, and a stored session whose
  // keyring entry was removed. Each one answers null with ok true.
  EXPECT_EQ(invoke("session_restore").text, "null");  // nothing stored

  std::filesystem::create_directories(storage_->dir());
  // Writes a corrupt session file straight into the storage directory, without going through the
  // storage API.
  std::ofstream(storage_->dir() / "session.json") << "{not json";
  const Answer unparsable = invoke("session_restore");
  EXPECT_TRUE(unparsable.ok);
  EXPECT_EQ(unparsable.text, "null");

  store(server_.base_url(), std::nullopt);
  const std::string clear =
      "secret-tool clear service " + storage_->service() + " account session profile '" + storage_->profile() + "'";
  // Removes only the keyring secret with secret-tool, so the stored session has no token left to
  // restore.
  ASSERT_EQ(std::system(clear.c_str()), 0);
  const Answer no_entry = invoke("session_restore");
  EXPECT_TRUE(no_entry.ok);
  EXPECT_EQ(no_entry.text, "null");
  EXPECT_EQ(sent_count(), 0u);
  EXPECT_FALSE(client()->session_user());
}

TEST_F(SessionCommandsTest, RestoreWithAStoredUserStartsTheSessionWithoutARequest) {
  const model::User me = ann();
  // The stored URL ends in a slash. The answer gives it without the slash, while the stored value
  // is not rewritten.
  store(server_.base_url() + "/", me);
  server_.clear_logs();
  drain_events();
  const Answer a = invoke("session_restore");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.member("serverUrl"), '"' + server_.base_url() + '"');
  EXPECT_EQ(a.member("id"), '"' + std::to_string(user_.id) + '"');
  // A stored user lets restore start the session with no request at all; the gateway then reports
  // Connecting.
  EXPECT_EQ(sent_count(), 0u);
  EXPECT_TRUE(eventually([&] { return gateway_.running.load() == 1; }));
  EXPECT_EQ(client()->connection().state, model::ConnectionState::Connecting);
  EXPECT_EQ(stored()->server_url, server_.base_url() + "/");  // not written back
}

TEST_F(SessionCommandsTest, RestoreWithoutAUserFetchesIt) {
  store(server_.base_url(), std::nullopt);
  server_.clear_logs();
  const Answer a = invoke("session_restore");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.member("username"), R"("ann")");
  auto fetched = requests("GET", "/v1/users/@me");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].headers["authorization"], "Bearer " + user_.token);
  // The fetched user is used for the answer but is not written back to storage.
  EXPECT_FALSE(stored()->user);  // the fetched user is not stored
}

TEST_F(SessionCommandsTest, RestoreWithoutAUserFollowsTheServersAnswer) {
  struct Case {
    std::string name;
    std::optional<Fault> fault;  // none: nothing listens at the stored address
    std::string answer;          // the whole answer
    bool kept;
  };
  // Only a proper 401 error body counts as a refused token: it answers null with ok true and
  // clears the stored session. A 401 with no body, a server error, an unreadable user or an
  // unreachable server each answer an error and keep the session.
  const std::vector<Case> cases = {
      {"unauthorized body", Fault::error(401, 40100, "unauthorized"), "null", false},
      // The unknown kind, although its code is the status's: not a refusal of the token.
      {"401 without a body", Fault::status_with(401, Fault::Body::Empty), R"({"code":40100,"message":"Unauthorized"})",
       true},
      {"server error", Fault::error(500, 50000, "boom"), R"({"code":50000,"message":"internal server error"})", true},
      {"user does not read", Fault::status_with(200, Fault::Body::EmptyObject), "", true},
      {"server down", std::nullopt, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows without a fault store an address where nothing listens, port 1 on loopback, so the
    // fetch fails to connect.
    store(c.fault ? server_.base_url() : "http://127.0.0.1:1", std::nullopt);
    if (c.fault) server_.inject_fault("GET /v1/users/@me", *c.fault, 1);
    const Answer a = invoke("session_restore");
    // An empty expected answer means the row's text is checked by code instead, in the two checks
    // below.
    if (!c.answer.empty()) {
      EXPECT_EQ(a.text, c.answer);
    }
    if (c.name == "user does not read") {
      EXPECT_EQ(a.member("code"), "10005") << a.text;
    }
    if (c.name == "server down") {
      EXPECT_EQ(a.member("code"), "10001") << a.text;
    }
    // ok is true only for the refused-token row, whose expected answer is null.
    EXPECT_EQ(a.ok, c.answer == "null");
    EXPECT_EQ(stored().has_value(), c.kept);
    EXPECT_FALSE(client()->session_user());
  }
}

TEST_F(SessionCommandsTest, RestoreWithAnInvalidStoredUrlClearsIt) {
  // An unsupported scheme in storage makes the session unusable: restore answers null, deletes it
  // and sends nothing.
  store("ftp://somewhere", std::nullopt);
  server_.clear_logs();
  const Answer a = invoke("session_restore");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  EXPECT_FALSE(stored());
  EXPECT_EQ(sent_count(), 0u);
}

// --- check_availability

TEST_F(SessionCommandsTest, AvailabilityEncodesTheValuesAndNeverSendsAToken) {
  // The test signs in first, so the checks can show that no token is attached even while a session
  // is live.
  ASSERT_TRUE(invoke("login", login_args(server_.base_url(), "ann", "password")).ok);
  struct Case {
    std::string username, email, query;
  };
  // Values are trimmed and then percent-encoded, dots, hyphens and underscores included. Multibyte
  // UTF-8 is encoded one byte at a time, as %C3%BC shows.
  const std::vector<Case> cases = {
      {" a b ", "x.y@z", "username=a%20b&email=x%2Ey%40z"},
      {"  ", "", "username=&email="},
      {"\xC3\xBC-_", "e", "username=%C3%BC%2D%5F&email=e"},
  };
  for (const auto& c : cases) {
    server_.clear_logs();
    const std::string args = json::to_string(json::Value(json::Object{{"serverUrl", json::Value(server_.base_url())},
                                                                      {"username", json::Value(c.username)},
                                                                      {"email", json::Value(c.email)}}))
                                 .value();
    const Answer a = invoke("check_availability", args);
    ASSERT_TRUE(a.ok) << a.text;
    auto sent = requests("GET", "/v1/auth/availability");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/v1/auth/availability?" + c.query);
    EXPECT_EQ(sent[0].headers.count("authorization"), 0u);
  }
  // An empty object answers both fields as null instead of failing.
  server_.inject_fault("GET /v1/auth/availability", Fault::status_with(200, Fault::Body::EmptyObject), 1);
  const Answer empty =
      invoke("check_availability", R"({"serverUrl":")" + server_.base_url() + R"(","username":"ann","email":"x@y"})");
  EXPECT_EQ(empty.text, R"({"username":null,"email":null})");
  server_.inject_fault("GET /v1/auth/availability", Fault::status_with(200, Fault::Body::NotJson), 1);
  const Answer junk =
      invoke("check_availability", R"({"serverUrl":")" + server_.base_url() + R"(","username":"ann","email":"x@y"})");
  EXPECT_EQ(junk.member("code"), "10005");
  // ann exists on the service, so the username is reported as taken while the unused e-mail is
  // free.
  const Answer taken = invoke("check_availability", R"({"serverUrl":")" + server_.base_url() +
                                                        R"(","username":"ann","email":"free@example.test"})");
  EXPECT_EQ(taken.text, R"({"username":false,"email":true})");
}

// --- set_status

TEST_F(SessionCommandsTest, SetStatusQueuesThePresenceAndPublishesIt) {
  ASSERT_TRUE(invoke("login", login_args(server_.base_url(), "ann", "password")).ok);
  drain_events();
  const Answer a = invoke("set_status", R"({"status":"invisible"})");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  // set_status answers null at once, and the change is published as a gateway event that carries
  // the new setting.
  auto events = events_until(ClientEventKind::Gateway);
  const auto& update = std::get<model::Event>(events.back().value);
  ASSERT_TRUE(std::holds_alternative<model::StatusSettingUpdateEvent>(update));
  EXPECT_EQ(std::get<model::StatusSettingUpdateEvent>(update).payload, model::StatusSetting::Invisible);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(gateway_.mutex);
    // Exactly one presence update reaches the gateway.
    return std::ranges::count(gateway_.commands, client_core::GatewayCommand::Kind::UpdatePresence) == 1;
  }));
  EXPECT_EQ(client()->snapshot().status, model::StatusSetting::Invisible);
  // Every logged request is a login, so set_status made no REST call.
  EXPECT_EQ(sent_count(), requests("POST", "/v1/auth/login").size());  // no REST request
}

TEST_F(SessionCommandsTest, SetStatusSignedOutFailsAndPublishesNothing) {
  client();
  drain_events();
  const Answer a = invoke("set_status", R"({"status":"idle"})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, R"({"code":10003,"message":"not signed in"})");
  // A failed set_status publishes no event.
  EXPECT_TRUE(drain_events().empty());
}

// --- logout

TEST_F(SessionCommandsTest, LogoutFailsQueuedMessagesGoesOfflineAndForgetsTheSession) {
  ASSERT_TRUE(invoke("login", login_args(server_.base_url(), "ann", "password")).ok);
  const std::string token = stored()->token.expose();
  drain_events();
  // Every message send is delayed by two seconds, so the three sends are still queued when logout
  // runs.
  server_.inject_fault("POST /v1/channels/*/messages", Fault::delayed(2s), fixtures::kAlways);
  for (auto text : {"one", "two", "three"}) ASSERT_TRUE(client()->send_message(channel_a_, text, {}));
  const Answer a = invoke("logout");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  auto events = drain_events(1s);
  std::vector<ClientEventKind> kinds;
  for (auto& e : events) kinds.push_back(e.kind());
  ASSERT_GE(kinds.size(), 5u);
  // The order counts: the three queued messages fail first, then the connection goes offline, then
  // the voice state is reported.
  EXPECT_EQ(std::vector<ClientEventKind>(kinds.begin(), kinds.begin() + 5),
            (std::vector<ClientEventKind>{ClientEventKind::MessageFailed, ClientEventKind::MessageFailed,
                                          ClientEventKind::MessageFailed, ClientEventKind::Connection,
                                          ClientEventKind::Voice}));
  EXPECT_EQ(viewers_->closed.load(), 1);
  EXPECT_FALSE(client()->session_user());
  EXPECT_FALSE(stored());
  auto logouts = requests("POST", "/v1/auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].headers["authorization"], "Bearer " + token);
  const std::string lookup = "secret-tool lookup service " + storage_->service() + " account session profile '" +
                             storage_->profile() + "' >/dev/null";
  // secret-tool lookup exits non-zero when no secret matches, which shows the keyring entry is
  // gone.
  EXPECT_NE(std::system(lookup.c_str()), 0);
}

TEST_F(SessionCommandsTest, LogoutWithTheServerDownStillSignsOut) {
  ASSERT_TRUE(invoke("login", login_args(server_.base_url(), "ann", "password")).ok);
  // With the server stopped the logout request cannot reach it, yet the local session is still
  // ended and forgotten.
  server_.stop();
  const Answer a = invoke("logout");
  EXPECT_EQ(a.text, "null");
  EXPECT_FALSE(client()->session_user());
  EXPECT_FALSE(stored());
}

TEST_F(SessionCommandsTest, LogoutSignedOutStillForgetsAStoredSession) {
  store(server_.base_url(), std::nullopt);
  const Answer a = invoke("logout");
  EXPECT_EQ(a.text, "null");
  EXPECT_FALSE(stored());
  EXPECT_EQ(viewers_->closed.load(), 1);
  // With no live session there is no token to end on the server, so no logout request goes out.
  // The stored session and the viewers are still cleared.
  EXPECT_TRUE(requests("POST", "/v1/auth/logout").empty());
}

// --- the session lock

TEST_F(SessionCommandsTest, SignInsAndARestoreStartedTogetherLeaveOneLiveSession) {
  server_.add_user({.username = "eda"});
  // Restore has to fetch the missing user, which makes it a third contender alongside the two
  // logins.
  store(server_.base_url(), std::nullopt);  // the restore has a request to make
  // The restore's fetch is delayed 300ms and every login 200ms, so the three calls overlap.
  server_.inject_fault("GET /v1/users/@me", Fault::delayed(300ms), 1);
  server_.inject_fault("POST /v1/auth/login", Fault::delayed(200ms), fixtures::kAlways);
  wire();
  auto restore = start("session_restore", "{}");
  auto first = start("login", login_args(server_.base_url(), "ann", "password"));
  auto second = start("login", login_args(server_.base_url(), "eda", "password"));
  // All three calls must answer, and all three succeed, whatever order they finish in.
  for (auto* f : {&restore, &first, &second}) ASSERT_EQ(f->wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(first.get().ok);
  EXPECT_TRUE(second.get().ok);
  EXPECT_TRUE(restore.get().ok);
  EXPECT_TRUE(eventually([&] { return gateway_.running.load() == 1; }));
  const auto live = client()->session_user();
  ASSERT_TRUE(live);
  ASSERT_TRUE(stored());
  // Whichever call won, the stored user and the live user must be the same.
  EXPECT_EQ(stored()->user->id, live->user.id);
  // Every session but the live one was told to the server as ended.
  EXPECT_EQ(requests("POST", "/v1/auth/logout").size(), gateway_.generations.size() - 1);
}

// --- the keyring

TEST_F(SessionCommandsTest, ALockedKeyringStillSignsInAndReportsAnError) {
  client();
  // Locks the default secret collection over D-Bus, so saving the token to the keyring fails.
  ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                        "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/aliases/default']\" "
                        ">/dev/null"),
            0);
  drain_events();
  const Answer a = invoke("login", login_args(server_.base_url(), "ann", "password"));
  ASSERT_TRUE(a.ok) << a.text;
  bool error_seen = false;
  // The storage failure shows up as an Error event, while the login itself still succeeds.
  for (auto& e : drain_events(1s)) error_seen = error_seen || e.kind() == ClientEventKind::Error;
  EXPECT_TRUE(error_seen);
  EXPECT_TRUE(client()->session_user());
}

}  // namespace
}  // namespace zun::desktop
