// The tray's menu as a tray host sees it: a private session bus, the stand-in host, a
// virtual X server, and the menu read and clicked over its D-Bus menu interface.

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/async/runtime.h"
#include "desktop/exit_path.h"
#include "desktop/registry.h"
#include "desktop_tray/tray.h"

using namespace std::chrono_literals;
namespace tray = zun::desktop::tray;

namespace {

// A child process started with argv, its first stdout line read.
struct Child {
  // Zero when spawning failed; stop_child skips any pid at or below zero.
  GPid pid = 0;
  std::string first_line;
};

// The argv strings are taken by value so their data() pointers stay valid and writable for the
// spawn; the pointer array ends with nullptr as g_spawn expects. With wait_line false no stdout
// pipe is made and first_line stays empty; otherwise this blocks until the child writes a newline
// or closes stdout.
Child spawn_reading_line(std::vector<std::string> argv, bool wait_line = true) {
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  Child child;
  gint out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, raw.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &child.pid,
                                nullptr, wait_line ? &out : nullptr, nullptr, &error)) {
    // On failure the returned Child has pid 0 and an empty first_line, so the caller's check on
    // first_line also fails.
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
    return child;
  }
  if (wait_line) {
    // The first line is read one byte at a time up to the newline or end of stream; the newline
    // itself is not kept.
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') child.first_line += c;
    close(out);
  }
  return child;
}

void stop_child(GPid pid) {
  // kill with pid 0 would signal this process's whole group, so a child that never started must
  // not reach it.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // The blocking waitpid reaps the child, so each teardown waits until that process has ended.
  waitpid(pid, nullptr, 0);
}

// One private bus, one X server and the stand-in host for the whole binary.
class TrayWorld : public ::testing::Environment {
 public:
  void SetUp() override {
    // --print-address=1 makes dbus-daemon write its address to stdout, which becomes first_line.
    Child bus = spawn_reading_line({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    bus_pid = bus.pid;
    ASSERT_FALSE(bus.first_line.empty());
    // Set before GTK, the tray and the host connect, so all of them use this private bus through
    // g_bus_get_sync or the inherited environment.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.first_line.c_str(), 1);
    // Xvfb writes the display number to the descriptor it is given.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string fd = std::to_string(fds[1]);
    // The forked child keeps only the write end and hands its number to Xvfb; if exec fails,
    // _exit(127) ends it without running the test binary's exit handlers.
    xvfb_pid = fork();
    if (xvfb_pid == 0) {
      close(fds[0]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent drops its write end so the read below sees end of stream when Xvfb exits or fails
    // to start, instead of blocking forever.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty());
    // Xvfb wrote a bare number such as 99, so DISPLAY becomes ":99".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // Started after both variables are set, so the host inherits the bus address and the display.
    host_pid = spawn_reading_line({ZUN_TRAY_HOST}).pid;
    // Keeps GTK from reaching for an accessibility bus that this private session does not run.
    setenv("NO_AT_BRIDGE", "1", 1);
    // gtk_init_check returns false rather than aborting when no display can be opened.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override {
    // Stopped in reverse order of starting: host, then X server, then bus.
    stop_child(host_pid);
    stop_child(xvfb_pid);
    stop_child(bus_pid);
  }
  GPid bus_pid = 0, host_pid = 0;
  pid_t xvfb_pid = 0;
};

// Registered during static initialisation so SetUp runs once before the first test; gtest owns the
// environment.
const auto* const kWorld = ::testing::AddGlobalTestEnvironment(new TrayWorld);

// Runs the main context until check holds or the limit passes.
bool spin_until(const std::function<bool()>& check, std::chrono::milliseconds limit = 10s) {
  // The check runs before each round, so a condition that already holds returns at once; a check
  // that is always false turns this into a timed wait of exactly the limit, which several tests
  // use to let late events arrive.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // FALSE makes each iteration non-blocking; the inner loop drains everything pending, then the
    // short sleep avoids a busy spin.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The voice side of the client core: records each call and publishes the resulting
// voice status back to the tray, as the event forwarding does, from a runtime thread.
class FakeVoice final : public tray::TrayVoice {
 public:
  // The change and the published status happen before the coroutine's first co_return, on the
  // runtime's worker thread.
  boost::asio::awaitable<void> set_self_mute(bool muted) override {
    publish("mute", muted, [&] {
      mute_ = muted;
      if (!muted) deaf_ = false;  // clearing self mute clears self deafen
    });
    co_return;
  }
  boost::asio::awaitable<void> set_self_deafen(bool deafened) override {
    publish("deafen", deafened, [&] { deaf_ = deafened; });
    co_return;
  }
  // Seeds the state without recording a call or publishing anything.
  void set_state(bool mute, bool deaf) {
    std::lock_guard lock(mutex_);
    mute_ = mute;
    deaf_ = deaf;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::pair<bool, bool> state() {
    std::lock_guard lock(mutex_);
    return {mute_, deaf_};
  }
  // Weak so the voice never keeps the tray alive; each test assigns it after the tray is built.
  std::weak_ptr<tray::Tray> tray;

 private:
  // The call is recorded and the state changed under the lock, the state copied, and the tray told
  // outside the lock, since show_voice_state only posts to the main context.
  void publish(const char* which, bool value, const std::function<void()>& apply) {
    bool mute, deaf;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::string(which) + (value ? " true" : " false"));
      apply();
      mute = mute_;
      deaf = deaf_;
    }
    if (auto t = tray.lock()) t->show_voice_state(mute, deaf);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
  bool mute_ = false, deaf_ = false;
};

// One top-level menu entry from GetLayout: its dbusmenu id and its properties by name.
struct Entry {
  int id;
  std::map<std::string, GVariant*> props;
  std::string text(const std::string& key) const {
    auto it = props.find(key);
    // A missing key reads as the empty string; a present one must hold a string.
    return it == props.end() ? "" : g_variant_get_string(it->second, nullptr);
  }
  int number(const std::string& key, int fallback = -1) const {
    auto it = props.find(key);
    // A missing key gives the fallback, -1 unless the caller picks another.
    return it == props.end() ? fallback : g_variant_get_int32(it->second);
  }
};

class TrayMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    // One worker thread runs every tray_toggle the tray spawns.
    runtime = std::make_unique<zun::async::Runtime>(zun::async::RuntimeOptions{.worker_threads = 1, .name = "t"});
    runtime->start();
    exit = std::make_unique<zun::desktop::ExitPath>(
        *runtime, registry,
        [this](int) {
          // Counts how often the exit work starts, so two quit clicks can be checked to start it
          // once.
          ++exit_tasks;
          return true;
        },
        [](int) {});
    icon_dir = std::filesystem::temp_directory_path() / ("zun-tray-test-" + std::to_string(getpid()));
    tray::TrayConfig config;
    config.runtime = runtime.get();
    // Reads the member at call time, so a test that replaces voice or sets it to null changes what
    // the next click reaches; a null voice casts to a null TrayVoice.
    config.voice = [this] { return std::static_pointer_cast<tray::TrayVoice>(voice); };
    config.focus_main = [this] { ++shows; };
    config.request_exit = [this] { exit->request_exit(); };
    config.icon_dir = icon_dir;
    auto built = tray::build_tray(std::move(config));
    ASSERT_TRUE(built) << built.error().message;
    the_tray = *built;
    voice->tray = the_tray;
    GError* error = nullptr;
    // A second connection of its own, so calls reach the tray from another sender on the bus, as a
    // tray host's would.
    host = g_dbus_connection_new_for_address_sync(
        getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(host, nullptr) << error->message;
    // The process-wide session connection; its unique name is where the indicator's item and menu
    // answer, and the unref drops only the reference taken here.
    GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    item_bus = g_dbus_connection_get_unique_name(own);
    g_object_unref(own);
    // Long enough for the tray to offer the icon again when its first offer was lost.
    ASSERT_TRUE(spin_until([&] { return the_tray->host_present(); }, 30s)) << "the host never took the item";
    // The item's Menu property is the object path where the dbusmenu interface is exported.
    GVariant* menu_path = item_property("Menu");
    menu = g_variant_get_string(menu_path, nullptr);
    g_variant_unref(menu_path);
  }

  void TearDown() override {
    // The tray lives as long as the process in the program; here the runtime stops first.
    runtime->stop();
    runtime->join();
    if (host != nullptr) g_object_unref(host);
    // Each test process writes its icon under its own pid-named folder, removed here.
    std::filesystem::remove_all(icon_dir);
  }

  // A call from the host's side, with the main context running so the tray can answer.
  GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* args) {
    GVariant* reply = nullptr;
    bool done = false;
    struct Wait {
      GVariant** reply;
      bool* done;
    } wait{&reply, &done};
    g_dbus_connection_call(
        host, item_bus.c_str(), path.c_str(), interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          GError* error = nullptr;
          *w->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (error != nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
          }
          *w->done = true;
        },
        &wait);
    EXPECT_TRUE(spin_until([&] { return done; }));
    return reply;
  }

  GVariant* item_property(const char* name) {
    // Properties.Get wraps the value as (v); the caller receives the unboxed value and owns it.
    GVariant* reply = call("/org/ayatana/NotificationItem/main", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (reply == nullptr) return nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    g_variant_unref(reply);
    return boxed;
  }

  std::vector<Entry> layout() {
    const char* none[] = {nullptr};
    // Parent 0 is the root, depth -1 asks for the whole tree and the empty array asks for every
    // property; the reply is (u(ia{sv}av)).
    GVariant* reply = call(menu, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, none));
    std::vector<Entry> entries;
    if (reply == nullptr) return entries;
    // Child 1 is the root node and its child 2 the array of boxed entries, each again (ia{sv}av);
    // only this top level is read.
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      Entry entry;
      g_variant_get_child(child, 0, "i", &entry.id);
      GVariant* props = g_variant_get_child_value(child, 1);
      GVariantIter iter;
      g_variant_iter_init(&iter, props);
      const gchar* key;
      GVariant* value;
      while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) entry.props[key] = value;  // kept for the test
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // The D-Bus menu id of the entry with this label.
  int id_of(const std::string& label) {
    for (const auto& e : layout())
      if (e.text("label") == label) return e.id;
    ADD_FAILURE() << "no entry " << label;
    return -1;
  }

  void click(int id) {
    // A dbusmenu click: entry id, the "clicked" event, an int32 0 as data and timestamp 0.
    GVariant* reply = call(menu, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply != nullptr) g_variant_unref(reply);
  }

  // The two marks as the host reads them: {mute, deafen}.
  std::pair<int, int> marks() {
    // -1 means no entry with that label; a missing toggle-state reads as 0, unchecked.
    int mute = -1, deafen = -1;
    for (const auto& e : layout()) {
      if (e.text("label") == "Mikrofonu kapat") mute = e.number("toggle-state", 0);
      if (e.text("label") == "Sesi kapat") deafen = e.number("toggle-state", 0);
    }
    return {mute, deafen};
  }

  bool marks_become(int mute, int deafen) {
    return spin_until([&] { return marks() == std::pair{mute, deafen}; });
  }

  // Shows a voice state the way the event forwarding does, off the main thread.
  void show_from_elsewhere(bool mute, bool deaf) {
    // The thread is joined at once, so the captures stay valid; the marks change only on a later
    // spin of the main context.
    std::thread([&] { the_tray->show_voice_state(mute, deaf); }).join();
  }

  zun::desktop::Registry registry;
  std::unique_ptr<zun::async::Runtime> runtime;
  std::unique_ptr<zun::desktop::ExitPath> exit;
  std::shared_ptr<FakeVoice> voice = std::make_shared<FakeVoice>();
  std::shared_ptr<tray::Tray> the_tray;
  std::filesystem::path icon_dir;
  GDBusConnection* host = nullptr;
  std::string item_bus;
  std::string menu;
  std::atomic<int> exit_tasks{0};
  int shows = 0;
};

// The icon folder must hold zun.png, and of the six entries only the two voice items are check
// marks, unchecked at start.
TEST_F(TrayMenu, TheIconNamesItselfAndTheMenuHoldsTheSixEntries) {
  GVariant* id = item_property("Id");
  GVariant* title = item_property("Title");
  GVariant* icon = item_property("IconName");
  GVariant* theme = item_property("IconThemePath");
  EXPECT_STREQ(g_variant_get_string(id, nullptr), "main");
  EXPECT_STREQ(g_variant_get_string(title, nullptr), "Zun");
  EXPECT_STREQ(g_variant_get_string(icon, nullptr), "zun");
  EXPECT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::path(g_variant_get_string(theme, nullptr)) / "zun.png"));
  for (GVariant* v : {id, title, icon, theme}) g_variant_unref(v);

  const auto entries = layout();
  ASSERT_EQ(entries.size(), 6u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"standard", "Zun'yı aç"},  {"separator", ""}, {"standard", "Mikrofonu kapat"},
      {"standard", "Sesi kapat"}, {"separator", ""}, {"standard", "Zun'dan çık"}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // dbusmenu omits "type" for ordinary items, so an absent type counts as standard.
    const std::string type = e.text("type").empty() ? "standard" : e.text("type");
    EXPECT_EQ(type, expected[i].first) << i;
    EXPECT_EQ(e.text("label"), expected[i].second) << i;
    EXPECT_EQ(e.props.count("shortcut"), 0u) << "accelerator on entry " << i;
    // An absent "enabled" property means enabled.
    EXPECT_NE(e.props.count("enabled") ? g_variant_get_boolean(e.props.at("enabled")) : TRUE, FALSE) << i;
    const bool check = i == 2 || i == 3;
    EXPECT_EQ(e.text("toggle-type"), check ? "checkmark" : "") << i;
    if (check) {
      EXPECT_EQ(e.number("toggle-state", 0), 0) << i;
    }
  }
}

struct ClickCase {
  const char* name;
  bool mute_before, deaf_before;
  const char* label;
  std::vector<std::string> calls;
  bool mute_after, deaf_after;
};

TEST_F(TrayMenu, ClickingAMarkAsksForTheFlippedStateAndTheStatusSetsBothMarks) {
  // Trace of "deafened, mute": with mute and deaf true the marks show 0 and 1; the click flips the
  // mute mark to 1, asking mute true; the state stays true and true, so the marks return to 0 and
  // 1.
  const ClickCase cases[] = {
      {"not muted, mute", false, false, "Mikrofonu kapat", {"mute true"}, true, false},
      {"deafened, mute", true, true, "Mikrofonu kapat", {"mute true"}, true, true},
      {"muted, mute", true, false, "Mikrofonu kapat", {"mute false"}, false, false},
      {"deafened, deafen", true, true, "Sesi kapat", {"deafen false"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh voice per case starts with no calls; the config lambda finds it through the member.
    voice = std::make_shared<FakeVoice>();
    voice->tray = the_tray;
    voice->set_state(c.mute_before, c.deaf_before);
    show_from_elsewhere(c.mute_before, c.deaf_before);
    ASSERT_TRUE(marks_become(c.mute_before && !c.deaf_before, c.deaf_before));
    click(id_of(c.label));
    ASSERT_TRUE(spin_until([&] { return !voice->calls().empty(); }));
    EXPECT_EQ(voice->calls(), c.calls);
    EXPECT_EQ(voice->state(), std::pair(c.mute_after, c.deaf_after));
    // The published status sets both marks, and setting them toggles nothing.
    EXPECT_TRUE(marks_become(c.mute_after && !c.deaf_after, c.deaf_after));
    // A short wait lets any feedback toggle arrive; an unchanged call list shows setting the marks
    // emitted nothing.
    spin_until([] { return false; }, 100ms);
    EXPECT_EQ(voice->calls(), c.calls);
  }
}

TEST_F(TrayMenu, ShowingTheVoiceStateSetsMarksWithoutTogglingVoice) {
  const struct {
    bool mute, deaf;
    int mute_mark, deaf_mark;
  } rows[] = {{true, true, 0, 1}, {true, false, 1, 0}, {false, false, 0, 0}, {false, true, 0, 1}};
  for (const auto& r : rows) {
    show_from_elsewhere(r.mute, r.deaf);
    EXPECT_TRUE(marks_become(r.mute_mark, r.deaf_mark)) << r.mute << r.deaf;
  }
  spin_until([] { return false; }, 200ms);
  EXPECT_TRUE(voice->calls().empty());
}

TEST_F(TrayMenu, ShowBringsMainBackAndQuitTwiceStartsOneExit) {
  click(id_of("Zun'yı aç"));
  EXPECT_TRUE(spin_until([&] { return shows == 1; }));
  const int quit = id_of("Zun'dan çık");
  click(quit);
  // The second quit must not start a second exit; the 200 ms wait below lets a late one show.
  click(quit);
  EXPECT_TRUE(spin_until([&] { return exit_tasks.load() == 1; }));
  spin_until([] { return false; }, 200ms);
  EXPECT_EQ(exit_tasks.load(), 1);
  EXPECT_TRUE(exit->exiting());
}

TEST_F(TrayMenu, TheMiddleClickOnTheIconBringsMainBack) {
  // The tray's secondary activate target is the show item, so this reaches focus_main without the
  // menu.
  GVariant* reply = call("/org/ayatana/NotificationItem/main", "org.kde.StatusNotifierItem", "SecondaryActivate",
                         g_variant_new("(ii)", 0, 0));
  if (reply != nullptr) g_variant_unref(reply);
  EXPECT_TRUE(spin_until([&] { return shows == 1; }));
  EXPECT_TRUE(voice->calls().empty());
}

TEST_F(TrayMenu, AMarkClickedWhileNoClientCoreExistsFlipsBack) {
  voice = nullptr;
  // The click flips the mark to 1; with no voice the tray sets it back to 0 with its handler
  // blocked.
  click(id_of("Mikrofonu kapat"));
  spin_until([] { return false; }, 200ms);
  EXPECT_EQ(marks(), std::pair(0, 0));
}

TEST_F(TrayMenu, UnknownIdsDoNothing) {
  the_tray->on_menu_event("tray.other");
  the_tray->on_menu_event("");
  // A separator clicked over the bus.
  click(layout().at(1).id);
  spin_until([] { return false; }, 200ms);
  EXPECT_EQ(shows, 0);
  EXPECT_EQ(exit_tasks.load(), 0);
  EXPECT_FALSE(exit->exiting());
  EXPECT_TRUE(voice->calls().empty());
  EXPECT_EQ(marks(), std::pair(0, 0));
}

TEST_F(TrayMenu, CloseToTrayNeedsTheFlagAndAHost) {
  // The flag starts on and SetUp waited for the host, so hiding follows the flag alone.
  EXPECT_TRUE(the_tray->close_to_tray());
  EXPECT_TRUE(the_tray->hides_main_on_close());
  the_tray->set_close_to_tray(false);
  EXPECT_FALSE(the_tray->hides_main_on_close());
  the_tray->set_close_to_tray(true);
  EXPECT_TRUE(the_tray->hides_main_on_close());
}

}  // namespace
