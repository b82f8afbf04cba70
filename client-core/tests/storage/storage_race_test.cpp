// Two saves begun one after the other, the first held back until the second has landed:
// what is stored at the end is the second, in the file and in the keyring. Every save runs
// on the blocking pool, never on the caller's thread or a runtime worker.

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "storage_support.h"

namespace zun::client_core::testing {
namespace {

using model::ClientError;

// Rows compare a loaded session against one built here, so only the server and token vary between
// saves, and the user is always sample_user().
StoredSession session_at(const char* server, const char* token) {
  return StoredSession{server, Secret<std::string>(token), sample_user()};
}

// self_deaf is set opposite to self_mute, so muted(true) and muted(false) differ in two fields and
// the final load shows which save landed.
model::Preferences muted(bool mute) {
  model::Preferences p = model::Preferences::defaults();
  p.self_mute = mute;
  p.self_deaf = !mute;
  return p;
}

// Each row parks save a inside the write hook, runs save b to completion, then releases a. The
// check must still find b's state, so a resumed write may not overwrite a later one.
TEST(StorageRace, AnOvertakenSaveNeverLandsLast) {
  if (!TestKeyring::available()) GTEST_SKIP() << "needs keyring_session.sh";
  using Save = std::function<boost::asio::awaitable<Result<void, ClientError>>(FileStorage&)>;
  struct Row {
    const char* name;
    Save a;
    Save b;
    std::function<void(FileStorage&, async::Runtime&)> check;
  };
  const Row rows[] = {
      {"session save, save",
       [](FileStorage& s) { return s.save_session(session_at("https://a.example.org", "token-a")); },
       [](FileStorage& s) { return s.save_session(session_at("https://b.example.org", "token-b")); },
       [](FileStorage& s, async::Runtime& rt) {
         // Both the loaded session and the keyring entry must be b's. If a landed after its
         // release, token-a would show here.
         EXPECT_EQ(value_of(run(rt, s.load_session())),
                   std::optional<StoredSession>(session_at("https://b.example.org", "token-b")));
         EXPECT_EQ(lookup_token(s).out, "token-b");
       }},
      {"session save, clear",
       [](FileStorage& s) { return s.save_session(session_at("https://a.example.org", "token-a")); },
       [](FileStorage& s) { return s.clear_session(); },
       [](FileStorage& s, async::Runtime&) {
         EXPECT_FALSE(stdfs::exists(s.dir() / "session.json"));
         // The clear must win over a's held save: the keyring lookup finds nothing instead of
         // token-a.
         EXPECT_EQ(lookup_token(s).status, 1);
       }},
      {"preferences save, save", [](FileStorage& s) { return s.save_preferences(muted(true)); },
       [](FileStorage& s) { return s.save_preferences(muted(false)); },
       [](FileStorage& s, async::Runtime& rt) { EXPECT_EQ(value_of(run(rt, s.load_preferences())), muted(false)); }},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    // The final thread-name check expects the prefix zun-race-blk-, which carries this runtime's
    // name.
    async::Runtime rt(async::RuntimeOptions{.worker_threads = 1, .name = "race"});
    auto storage = FileStorage::open(model::SettingsLocation{"Zun", tmp.path() / std::to_string(n++)});
    // Ticket 1 is held, so the first save issued after open is the one parked.
    HeldWrite held(1);
    storage->set_write_hook(held.hook());

    // Starts as an error, so if thread a never assigns it, the expectation below fails.
    Result<void, ClientError> a_done = std::unexpected(ClientError::storage("not run"));
    // Save a needs its own thread because run blocks until the coroutine ends, and a cannot end
    // until released.
    std::thread a([&] { a_done = run(rt, row.a(*storage)); });
    // Waiting until a is parked in the hook fixes the order: b always begins after a.
    held.wait_reached();
    const auto b_done = run(rt, row.b(*storage));
    EXPECT_TRUE(b_done) << b_done.error().to_string();
    held.release();
    // Joining before the check guarantees a's write has finished, whether or not it touched
    // anything.
    a.join();
    EXPECT_TRUE(a_done) << a_done.error().to_string();
    row.check(*storage, rt);

    // Each hook call recorded its thread name. Exactly two calls means each save reached the hook
    // once, and both ran on the blocking pool.
    for (const auto& thread : held.threads()) EXPECT_TRUE(thread.starts_with("zun-race-blk-")) << thread;
    EXPECT_EQ(held.threads().size(), 2u);
  }
}

}  // namespace
}  // namespace zun::client_core::testing
