// The store against the fake chat service: a seeded random run of server-side changes
// (seeding calls and REST routes) whose dispatches the signed-in user's gateway client
// applies to a Store. At checkpoints and at the end the store must equal the service's
// view for that user: GET /v1/guilds/{id} for each guild, and the user, status, DMs and
// relationships of a fresh identify's Ready.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat_server/chat_server.h"
#include "client_core/store.h"
#include "model/gateway_frame.h"
#include "test_client.h"

namespace zun::client_core {
namespace {

namespace fx = zun::fixtures;
using fx::testing::GatewayClient;
using fx::testing::HttpAnswer;
using fx::testing::HttpCall;
using Json = nlohmann::json;
using model::Snowflake;

constexpr std::size_t kChanges = 2000;
constexpr std::size_t kCheckEvery = 500;
constexpr std::size_t kCacheLimit = 20;

constexpr std::uint64_t VIEW = 0x1, SEND = 0x2, HISTORY = 0x4, ATTACH = 0x8, MENTION = 0x40, MANAGE_MESSAGES = 0x80,
                        CONNECT = 0x100, SPEAK = 0x200, MOVE = 0x8000, CREATE_INVITE = 0x200000;

struct Account {
  fx::Id id = 0;
  std::string token;
  std::string name;
};

struct GuildInfo {
  fx::Id id = 0;
  std::size_t owner = 0;  // index into accounts
  std::vector<fx::Id> text, voice, categories;
  std::vector<fx::Id> roles;      // without the everyone role
  std::set<std::size_t> members;  // indexes into accounts, the owner included
};

std::string id_text(fx::Id id) { return std::to_string(id); }

// ---------------------------------------------------------------- normal forms

// Both sides are compared in id order. The service's snapshot may list voice states of
// channels the user cannot see and reports channel permissions without the implied clears
// of the sending and voice flags; the comparison keeps the visible channels' states and
// applies those clears to both sides; it also writes every bit, not the 25 named flags,
// for an owner or administrator. Presences of a snapshot are kept as received and never
// updated by an event, so they are left out.
model::GuildSnapshot normal(model::GuildSnapshot g) {
  constexpr model::Permissions ALL{0x1FFFFFF};
  auto by_id = [](const auto& a, const auto& b) { return a.id < b.id; };
  std::sort(g.channels.begin(), g.channels.end(), by_id);
  std::sort(g.roles.begin(), g.roles.end(), by_id);
  std::sort(g.members.begin(), g.members.end(),
            [](const model::GuildMember& a, const model::GuildMember& b) { return a.user.id < b.user.id; });
  std::set<Snowflake> visible;
  std::set<Snowflake> voice;
  for (const auto& c : g.channels) {
    visible.insert(c.id);
    if (c.kind == model::ChannelKind::Voice) voice.insert(c.id);
  }
  std::erase_if(g.voice_states,
                [&](const model::VoiceState& v) { return !v.channel_id || !visible.contains(*v.channel_id); });
  std::sort(g.voice_states.begin(), g.voice_states.end(),
            [](const model::VoiceState& a, const model::VoiceState& b) { return a.user_id < b.user_id; });
  g.permissions = g.permissions & ALL;
  for (auto& cp : g.channel_permissions) {
    std::uint64_t p = cp.permissions.get() & ALL.get();
    if (!(p & SEND)) p &= ~0x5AULL;
    if (voice.contains(cp.channel_id) && !(p & CONNECT)) p &= ~0xFF00ULL;
    cp.permissions = model::Permissions(p);
  }
  std::sort(g.channel_permissions.begin(), g.channel_permissions.end(),
            [](const auto& a, const auto& b) { return a.channel_id < b.channel_id; });
  g.presences.clear();
  g.presence_version = 0;
  return g;
}

// Recipients are not refreshed by user updates, and a DM's last message id only by the
// DM events, so a DM is compared by its id, recipient ids, owner and name.
std::vector<model::DmChannel> normal(std::vector<model::DmChannel> dms) {
  for (auto& dm : dms) {
    for (auto& r : dm.recipients) r = model::User{r.id};
    dm.last_message_id.reset();
  }
  std::sort(dms.begin(), dms.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return dms;
}

// Presence versions are the service's global counter; the store keeps the one of the last
// update it applied.
std::vector<model::Relationship> normal(std::vector<model::Relationship> relationships) {
  for (auto& r : relationships)
    if (r.presence) r.presence->version = 0;
  std::sort(relationships.begin(), relationships.end(),
            [](const auto& a, const auto& b) { return a.user.id < b.user.id; });
  return relationships;
}

// ---------------------------------------------------------------- the run

class OracleRun {
 public:
  explicit OracleRun(std::uint64_t seed) : rng_(seed), store_(kCacheLimit) {}

  void SetUp() {
    auto started = fx::ChatServer::start();
    ASSERT_TRUE(started) << started.error().to_string();
    server_ = std::make_unique<fx::ChatServer>(std::move(*started));
    port_ = server_->port();
    for (const char* name : {"ayse", "bora", "cem", "deniz", "ece", "fatih"}) {
      fx::UserSpec spec;
      spec.username = name;
      auto seeded = server_->add_user(spec);
      accounts_.push_back(Account{seeded.id, seeded.token, name});
    }
    // Ayşe (0) is the signed-in user. Bora owns two guilds, Ayşe one.
    for (std::size_t owner : {1u, 1u, 0u}) {
      GuildInfo g;
      g.owner = owner;
      g.id = server_->add_guild(accounts_[owner].id, "guild " + std::to_string(guilds_.size()));
      g.members = {owner};
      for (std::size_t m : {0u, 2u, 3u}) {
        if (m == owner) continue;
        server_->add_member(g.id, accounts_[m].id);
        g.members.insert(m);
      }
      guilds_.push_back(g);
    }
    for (auto& g : guilds_) {
      for (int i = 0; i < 2; ++i) g.text.push_back(server_->add_channel(g.id, fx::ChannelSpec{.name = "text"}));
      g.voice.push_back(server_->add_channel(g.id, fx::ChannelSpec{.name = "voice", .kind = fx::ChannelKind::Voice}));
      g.roles.push_back(server_->add_role(g.id, "role", VIEW | SEND | MANAGE_MESSAGES));
    }
    server_->add_relationship(me().id, accounts_[1].id, fx::RelationshipKind::Friend);
    server_->add_relationship(me().id, accounts_[2].id, fx::RelationshipKind::Friend);
    server_->add_dm({me().id, accounts_[1].id});

    // Two friends are online so that their presence can change.
    for (std::size_t f : {1u, 2u}) {
      auto client = std::make_unique<GatewayClient>(port_);
      ASSERT_TRUE(client->connected());
      ASSERT_FALSE(client->identify(accounts_[f].token).is_null());
      friends_[f] = std::move(client);
    }
    mine_ = std::make_unique<GatewayClient>(port_);
    ASSERT_TRUE(mine_->connected());
    ASSERT_FALSE(mine_->identify(me().token).is_null());
    auto ready = model::read_gateway_message(mine_->last_text());
    ASSERT_TRUE(ready && std::holds_alternative<model::Ready>(*ready));
    const auto& r = std::get<model::Ready>(*ready);
    std::vector<model::GuildSnapshot> snapshots;
    while (snapshots.size() < r.guilds.size()) {
      auto frame = mine_->read();
      ASSERT_TRUE(frame) << "no guildCreate after Ready";
      auto message = model::read_gateway_message(mine_->last_text());
      ASSERT_TRUE(message) << message.error().to_string();
      if (auto* d = std::get_if<model::Dispatch>(&*message))
        if (auto* created = std::get_if<model::GuildCreateEvent>(&d->event)) snapshots.push_back(created->payload);
    }
    store_.apply_ready(r.user, r.status, r.dms, r.relationships, std::move(snapshots));
    open_caches();
  }

  void Run() {
    std::size_t done = 0, attempts = 0;
    while (done < kChanges && attempts < kChanges * 6) {
      ++attempts;
      if (!change()) continue;
      ++done;
      ++kinds_[last_kind_];
      sync();
      if (::testing::Test::HasFatalFailure()) return;
      if (done % kCheckEvery == 0) {
        SCOPED_TRACE("after change " + std::to_string(done));
        compare_with_service();
        if (::testing::Test::HasFatalFailure()) return;
        open_caches();
      }
    }
    EXPECT_GE(done, kChanges) << "too many refused changes (" << attempts << " attempts)";
    compare_with_service();
    losing_view_removes_the_channel_and_its_cache();
  }

 private:
  const Account& me() const { return accounts_[0]; }
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  template <class T>
  const T& pick_of(const std::vector<T>& v) {
    return v[pick(v.size())];
  }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

  HttpAnswer rest(const Account& as, const char* method, const std::string& target, const Json& body = nullptr) {
    HttpCall call;
    call.method = method;
    call.target = target;
    call.token = as.token;
    if (!body.is_null()) call.body = body.dump();
    return fx::testing::http_call(port_, call);
  }
  static bool ok(const HttpAnswer& a) { return a.status >= 200 && a.status < 300; }
  static fx::Id id_in(const HttpAnswer& a, const char* key = "id") {
    auto j = a.json();
    return std::stoull(j[key].get<std::string>());
  }

  // Reads the user's gateway up to the answer of a heartbeat sent now, applying every
  // dispatch on the way. The service handles requests and delivers dispatches on one
  // thread in order, so the answer comes after every dispatch of the changes made so far.
  void sync() { drain(*mine_, true); }

  void drain(GatewayClient& client, bool apply) {
    client.send(Json{{"op", "heartbeat"}, {"d", {{"lastSeq", 0}}}});
    for (;;) {
      auto frame = client.read();
      ASSERT_TRUE(frame) << "gateway went quiet";
      const std::string op = (*frame)["op"];
      if (op == "heartbeatAck") return;
      if (op != "dispatch" || !apply) continue;
      auto message = model::read_gateway_message(client.last_text());
      ASSERT_TRUE(message) << message.error().to_string() << "\n" << client.last_text();
      const auto& event = std::get<model::Dispatch>(*message).event;
      ++events_[event.index()];
      store_.apply(event);
    }
  }

  // Overwrites: text channels and categories may lose or regain viewing; voice channels
  // only have their other flags changed, so that their voice states stay visible.
  Json overwrites_for(const GuildInfo& g, bool voice) {
    Json list = Json::array();
    const std::uint64_t bits[] = {SEND, HISTORY, ATTACH, MENTION, CONNECT, SPEAK, MOVE, CREATE_INVITE};
    auto flags = [&] {
      std::uint64_t out = 0;
      for (auto b : bits)
        if (chance(25)) out |= b;
      return out;
    };
    auto add = [&](const char* type, fx::Id target, std::uint64_t allow, std::uint64_t deny) {
      // One overwrite never allows and denies the same flag.
      list.push_back({{"target", {{"type", type}, {"id", id_text(target)}}},
                      {"allow", std::to_string(allow & ~deny)},
                      {"deny", std::to_string(deny)}});
    };
    if (chance(50)) add("role", g.id, flags(), flags() | (!voice && chance(40) ? VIEW : 0));
    for (fx::Id r : g.roles)
      if (chance(30)) add("role", r, flags() | (!voice && chance(50) ? VIEW : 0), flags());
    if (chance(30))
      add("member", me().id, flags() | (!voice && chance(30) ? VIEW : 0), flags() | (!voice && chance(30) ? VIEW : 0));
    return list;
  }

  std::uint64_t role_flags() {
    const std::uint64_t bits[] = {VIEW, SEND, HISTORY, ATTACH, MENTION, MANAGE_MESSAGES, CONNECT, SPEAK, MOVE};
    std::uint64_t out = 0;
    for (auto b : bits)
      if (chance(40)) out |= b;
    return out;
  }

  GuildInfo& pick_guild() { return guilds_[pick(guilds_.size())]; }
  const Account& owner_of(const GuildInfo& g) const { return accounts_[g.owner]; }
  std::vector<fx::Id> all_channels(const GuildInfo& g) const {
    std::vector<fx::Id> out = g.text;
    out.insert(out.end(), g.voice.begin(), g.voice.end());
    out.insert(out.end(), g.categories.begin(), g.categories.end());
    return out;
  }
  std::size_t pick_member(const GuildInfo& g) {
    std::vector<std::size_t> m(g.members.begin(), g.members.end());
    return pick_of(m);
  }

  bool change() {
    GuildInfo& g = pick_guild();
    const Account& owner = owner_of(g);
    last_kind_ = pick(20);
    switch (last_kind_) {
      case 0: {  // create a channel
        const int kind = static_cast<int>(pick(5));
        const bool voice = kind == 3, category = kind == 4;
        Json body = {{"kind", voice      ? "voice"
                              : category ? "category"
                                         : "text"},
                     {"name", "c" + std::to_string(pick(1000))},
                     {"position", static_cast<int>(pick(6)) - 1},
                     {"permissionOverwrites", overwrites_for(g, voice)}};
        auto a = rest(owner, "POST", "/v1/guilds/" + id_text(g.id) + "/channels", body);
        if (!ok(a)) return false;
        (voice ? g.voice : category ? g.categories : g.text).push_back(id_in(a));
        return true;
      }
      case 1:
      case 2: {  // update a channel: position, topic, overwrites
        const bool voice = chance(30) && !g.voice.empty();
        const auto& list = voice ? g.voice : (chance(20) && !g.categories.empty() ? g.categories : g.text);
        if (list.empty()) return false;
        Json body = Json::object();
        if (chance(40)) body["position"] = static_cast<int>(pick(6)) - 1;
        if (chance(30)) body["topic"] = chance(50) ? Json("t" + std::to_string(pick(100))) : Json(nullptr);
        if (chance(30) && !g.categories.empty() && !voice && &list == &g.text)
          body["parentId"] = id_text(pick_of(g.categories));
        body["permissionOverwrites"] = overwrites_for(g, voice);
        return ok(rest(owner, "PATCH", "/v1/channels/" + id_text(pick_of(list)), body));
      }
      case 3: {  // delete a channel, keeping one of each kind
        auto& list = chance(50) ? g.text : chance(50) ? g.voice : g.categories;
        if (list.size() < 2) return false;
        const fx::Id c = pick_of(list);
        if (!ok(rest(owner, "DELETE", "/v1/channels/" + id_text(c)))) return false;
        std::erase(list, c);
        return true;
      }
      case 4: {  // create a role
        if (g.roles.size() > 5) return false;
        auto a = rest(owner, "POST", "/v1/guilds/" + id_text(g.id) + "/roles",
                      Json{{"name", "r" + std::to_string(pick(100))}, {"permissions", std::to_string(role_flags())}});
        if (!ok(a)) return false;
        g.roles.push_back(id_in(a));
        return true;
      }
      case 5: {  // update a role, or the everyone role (which always keeps viewing)
        const bool everyone = chance(30) || g.roles.empty();
        const fx::Id r = everyone ? g.id : pick_of(g.roles);
        Json body = {{"permissions", std::to_string(everyone ? (role_flags() | VIEW | HISTORY) : role_flags())}};
        if (!everyone && chance(30)) body["name"] = "renamed";
        return ok(rest(owner, "PATCH", "/v1/guilds/" + id_text(g.id) + "/roles/" + id_text(r), body));
      }
      case 6: {  // delete a role
        if (g.roles.empty()) return false;
        const fx::Id r = pick_of(g.roles);
        if (!ok(rest(owner, "DELETE", "/v1/guilds/" + id_text(g.id) + "/roles/" + id_text(r)))) return false;
        std::erase(g.roles, r);
        return true;
      }
      case 7:
      case 8: {  // give or take a role, most often the signed-in user's
        if (g.roles.empty()) return false;
        const std::size_t m = chance(60) && g.members.contains(0) ? 0 : pick_member(g);
        return ok(rest(owner, chance(50) ? "PUT" : "DELETE",
                       "/v1/guilds/" + id_text(g.id) + "/members/" + id_text(accounts_[m].id) + "/roles/" +
                           id_text(pick_of(g.roles))));
      }
      case 9: {  // a member joins or is kicked (the signed-in user now and then)
        const std::size_t m = 1 + pick(accounts_.size() - 1);
        const std::size_t who = chance(15) ? 0 : m;
        if (!g.members.contains(who)) {
          server_->add_member(g.id, accounts_[who].id);
          g.members.insert(who);
          return true;
        }
        if (who == g.owner) return false;
        if (!ok(rest(owner, "DELETE", "/v1/guilds/" + id_text(g.id) + "/members/" + id_text(accounts_[who].id))))
          return false;
        g.members.erase(who);
        return true;
      }
      case 10: {  // voice: join, mute, move, disconnect
        if (g.voice.empty()) return false;
        const std::size_t m = pick_member(g);
        const Account& a = accounts_[m];
        switch (pick(4)) {
          case 0:
            return ok(rest(a, "POST", "/v1/channels/" + id_text(pick_of(g.voice)) + "/voice/join"));
          case 1:
            return ok(rest(a, "PATCH", "/v1/guilds/" + id_text(g.id) + "/voice-states/@me",
                           Json{{"selfMute", chance(50)}, {"selfDeaf", chance(50)}}));
          case 2:
            return ok(rest(owner, "POST", "/v1/guilds/" + id_text(g.id) + "/voice-states/" + id_text(a.id) + "/move",
                           Json{{"channelId", id_text(pick_of(g.voice))}}));
          default:
            return ok(rest(owner, "DELETE", "/v1/guilds/" + id_text(g.id) + "/voice-states/" + id_text(a.id)));
        }
      }
      case 11: {  // presence and the chosen status
        static const char* statuses[] = {"online", "idle", "doNotDisturb", "invisible"};
        const char* status = statuses[pick(4)];
        const std::size_t who = pick(3);  // 0: the signed-in user, 1 and 2: the friends online
        if (who == 0) {
          mine_->send(Json{{"op", "updatePresence"}, {"d", {{"status", status}}}});
        } else {
          friends_[who]->send(Json{{"op", "updatePresence"}, {"d", {{"status", status}}}});
          drain(*friends_[who], false);
        }
        return true;
      }
      case 12: {  // DMs: open one, or leave one
        if (chance(60) || dms_.empty()) {
          std::vector<std::string> ids;
          const std::size_t from = chance(50) ? 0 : 1 + pick(accounts_.size() - 1);
          ids.push_back(id_text(me().id));
          ids.push_back(id_text(accounts_[1 + pick(accounts_.size() - 1)].id));
          Json body = {{"recipientIds", ids}};
          if (chance(30)) {
            body["recipientIds"].push_back(id_text(accounts_[1 + pick(accounts_.size() - 1)].id));
            body["name"] = "group";
          }
          auto a = rest(accounts_[from], "POST", "/v1/users/@me/dms", body);
          if (!ok(a)) return false;
          dms_.insert(id_in(a));
          return true;
        }
        std::vector<fx::Id> dms(dms_.begin(), dms_.end());
        const fx::Id dm = pick_of(dms);
        return ok(rest(accounts_[chance(60) ? 0 : 1 + pick(accounts_.size() - 1)], "DELETE",
                       "/v1/users/@me/dms/" + id_text(dm)));
      }
      case 13: {                                                   // relationships
        const std::size_t other = 3 + pick(accounts_.size() - 3);  // the two seeded friends stay
        switch (pick(4)) {
          case 0:
            return ok(rest(me(), "POST", "/v1/users/@me/relationships", Json{{"username", accounts_[other].name}}));
          case 1:
            return ok(rest(accounts_[other], "POST", "/v1/users/@me/relationships", Json{{"username", me().name}}));
          case 2:
            return ok(rest(me(), "PUT", "/v1/users/@me/relationships/" + id_text(accounts_[other].id)));
          default:
            return ok(rest(me(), "DELETE", "/v1/users/@me/relationships/" + id_text(accounts_[other].id)));
        }
      }
      case 14:
      case 15:
      case 16: {  // post a message, in a guild channel or a DM
        const std::size_t m = pick_member(g);
        fx::Id channel = 0;
        if (chance(15) && !dms_.empty()) {
          std::vector<fx::Id> dms(dms_.begin(), dms_.end());
          channel = pick_of(dms);
        } else {
          channel = pick_of(g.text);
        }
        Json body = {{"content", "message " + std::to_string(pick(100000))}};
        if (chance(30)) body["nonce"] = "n" + std::to_string(rng_());
        const std::size_t author = chance(50) ? 0 : m;
        auto a = rest(accounts_[author], "POST", "/v1/channels/" + id_text(channel) + "/messages", body);
        if (!ok(a)) return false;
        messages_.push_back({channel, id_in(a), author});
        return true;
      }
      case 17: {  // edit or delete a message
        if (messages_.empty()) return false;
        const std::size_t i = pick(messages_.size());
        const auto [channel, message, author] = messages_[i];
        const std::string target = "/v1/channels/" + id_text(channel) + "/messages/" + id_text(message);
        if (chance(50)) return ok(rest(accounts_[author], "PATCH", target, Json{{"content", "edited"}}));
        if (!ok(rest(accounts_[author], "DELETE", target))) return false;
        messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
      case 18: {  // someone changes their profile
        const std::size_t who = pick(accounts_.size());
        Json body = {{"displayName", chance(70) ? Json("name " + std::to_string(pick(100))) : Json(nullptr)}};
        return ok(rest(accounts_[who], "PATCH", "/v1/users/@me", body));
      }
      default:  // the guild is renamed
        return ok(
            rest(owner, "PATCH", "/v1/guilds/" + id_text(g.id), Json{{"name", "g" + std::to_string(pick(1000))}}));
    }
  }

  std::optional<std::vector<model::Message>> service_messages(fx::Id channel, std::size_t limit) {
    auto a = rest(me(), "GET", "/v1/channels/" + id_text(channel) + "/messages?limit=" + std::to_string(limit));
    // Reading history takes its own permission; without it the cache cannot be checked.
    if (a.status == 403) return std::nullopt;
    if (!ok(a)) {
      ADD_FAILURE() << "messages of " << channel << ": " << a.status << " " << a.body;
      return std::nullopt;
    }
    auto page = json::from_text<std::vector<model::Message>>(a.body);
    EXPECT_TRUE(page) << page.error().to_string();
    if (!page) return std::nullopt;
    return *page;
  }

  // What the message list does when the page opens a channel: the newest page goes into
  // the cache.
  void open_caches() {
    for (const auto& g : store_.guilds()) {
      for (const auto& c : g.channels) {
        if (c.kind != model::ChannelKind::Text || store_.message_cache(c.id)) continue;
        auto page = service_messages(c.id.get(), kCacheLimit);
        if (!page) continue;
        store_.ensure_message_cache(c.id);
        store_.store_message_page(c.id, std::nullopt, kCacheLimit, *page);
      }
    }
  }

  void compare_with_service() {
    GatewayClient fresh(port_);
    ASSERT_TRUE(fresh.connected());
    ASSERT_FALSE(fresh.identify(me().token).is_null());
    auto message = model::read_gateway_message(fresh.last_text());
    ASSERT_TRUE(message && std::holds_alternative<model::Ready>(*message));
    const auto& ready = std::get<model::Ready>(*message);

    EXPECT_EQ(store_.me(), ready.user);
    EXPECT_EQ(store_.status(), ready.status);
    EXPECT_EQ(json::to_string(normal(store_.dms())).value(), json::to_string(normal(ready.dms)).value());
    EXPECT_EQ(json::to_string(normal(store_.relationships())).value(),
              json::to_string(normal(ready.relationships)).value());

    std::vector<Snowflake> want_guilds, have_guilds;
    for (const auto& g : ready.guilds) want_guilds.push_back(g.id);
    for (const auto& g : store_.guilds()) have_guilds.push_back(g.guild.id);
    std::sort(want_guilds.begin(), want_guilds.end());
    EXPECT_EQ(have_guilds, want_guilds);

    for (Snowflake gid : want_guilds) {
      auto a = rest(me(), "GET", "/v1/guilds/" + id_text(gid.get()));
      ASSERT_TRUE(ok(a)) << a.body;
      auto snapshot = json::from_text<model::GuildSnapshot>(a.body);
      ASSERT_TRUE(snapshot) << snapshot.error().to_string();
      auto held = store_.guild(gid);
      ASSERT_TRUE(held) << "guild " << gid.get() << " missing from the store";
      EXPECT_EQ(json::to_string(normal(*held)).value(), json::to_string(normal(*snapshot)).value())
          << "guild " << gid.get();
    }

    // The index follows the channels; caches exist only for channels the user sees and
    // hold the newest messages of the channel.
    std::set<std::pair<Snowflake, Snowflake>> indexed;
    for (const auto& g : store_.guilds())
      for (const auto& c : g.channels) indexed.emplace(c.id, g.guild.id);
    const auto index = store_.channel_index();
    EXPECT_EQ(std::set(index.begin(), index.end()), indexed);
    for (Snowflake c : store_.cached_channels()) {
      ASSERT_TRUE(store_.guild_of_channel(c));
      auto entry = store_.message_cache(c);
      auto latest = service_messages(c.get(), 100);
      if (!latest) continue;
      std::vector<model::Message> cached(entry->messages.begin(), entry->messages.end());
      ++compared_caches_;
      ASSERT_LE(cached.size(), latest->size());
      std::vector<model::Message> tail(latest->end() - static_cast<std::ptrdiff_t>(cached.size()), latest->end());
      EXPECT_EQ(json::to_string(cached).value(), json::to_string(tail).value()) << "channel " << c.get();
      if (entry->complete) {
        EXPECT_EQ(cached.size(), latest->size()) << "channel " << c.get();
      }
    }
  }

  void losing_view_removes_the_channel_and_its_cache() {
    // A text channel of a guild the user does not own, cached and visible.
    for (const auto& g : guilds_) {
      if (g.owner == 0 || !g.members.contains(0)) continue;
      for (fx::Id c : g.text) {
        if (!store_.message_cache(Snowflake(c))) continue;
        Json body = {{"permissionOverwrites", Json::array({{{"target", {{"type", "member"}, {"id", id_text(me().id)}}},
                                                            {"allow", "0"},
                                                            {"deny", std::to_string(VIEW)}}})}};
        ASSERT_TRUE(ok(rest(owner_of(g), "PATCH", "/v1/channels/" + id_text(c), body)));
        sync();
        auto held = store_.guild(Snowflake(g.id));
        ASSERT_TRUE(held);
        for (const auto& channel : held->channels) EXPECT_NE(channel.id, Snowflake(c));
        for (const auto& cp : held->channel_permissions) EXPECT_NE(cp.channel_id, Snowflake(c));
        EXPECT_FALSE(store_.guild_of_channel(Snowflake(c)));
        EXPECT_FALSE(store_.message_cache(Snowflake(c)));
        compare_with_service();
        return;
      }
    }
    ADD_FAILURE() << "no cached channel of another owner's guild to hide";
  }

  std::mt19937_64 rng_;
  Store store_;
  std::unique_ptr<fx::ChatServer> server_;
  std::uint16_t port_ = 0;
  std::vector<Account> accounts_;
  std::vector<GuildInfo> guilds_;
  std::set<fx::Id> dms_;
  struct Posted {
    fx::Id channel, message;
    std::size_t author;
  };
  std::vector<Posted> messages_;
  std::map<std::size_t, std::unique_ptr<GatewayClient>> friends_;
  std::unique_ptr<GatewayClient> mine_;

 public:
  // What the run did: successful changes by kind, dispatches by event kind.
  std::size_t last_kind_ = 0;
  std::map<std::size_t, std::size_t> kinds_, events_;
  std::size_t compared_caches_ = 0;
};

// A fixed seed; ZUN_ORACLE_SEED replays another run.
std::uint64_t oracle_seed() {
  const char* text = std::getenv("ZUN_ORACLE_SEED");
  return text ? std::strtoull(text, nullptr, 10) : 20261216;
}

TEST(StoreOracleTest, TheStoreFollowsTheServiceThroughTwoThousandChanges) {
  OracleRun run(oracle_seed());
  run.SetUp();
  if (::testing::Test::HasFatalFailure()) return;
  run.Run();
  // The run reached every kind of change and every event the store acts on.
  EXPECT_EQ(run.kinds_.size(), 20u);
  for (auto kind :
       {model::EventKind::MessageCreate,    model::EventKind::MessageUpdate,     model::EventKind::MessageDelete,
        model::EventKind::ChannelCreate,    model::EventKind::ChannelUpdate,     model::EventKind::ChannelDelete,
        model::EventKind::GuildMemberAdd,   model::EventKind::GuildMemberRemove, model::EventKind::GuildMemberUpdate,
        model::EventKind::VoiceStateUpdate, model::EventKind::PresenceUpdate,    model::EventKind::StatusSettingUpdate,
        model::EventKind::UserUpdate,       model::EventKind::GuildCreate,       model::EventKind::GuildUpdate,
        model::EventKind::GuildRoleCreate,  model::EventKind::GuildRoleUpdate,   model::EventKind::GuildRoleDelete,
        model::EventKind::DmCreate,         model::EventKind::DmUpdate,          model::EventKind::DmDelete,
        model::EventKind::RelationshipAdd,  model::EventKind::RelationshipRemove})
    EXPECT_GT(run.events_[static_cast<std::size_t>(kind)], 0u)
        << model::kEventKindNames[static_cast<std::size_t>(kind)];
  EXPECT_GT(run.compared_caches_, 0u);
}

}  // namespace
}  // namespace zun::client_core
