/*
 * Generates a reproducible benchmark corpus from one seed: a JSON array of chat messages and one
 * guild snapshot object, each kept both as model records and as the JSON text written for them.
 * One Rng drives everything, first make_messages and then make_snapshot, and the Emitter draws
 * from it too while writing, so record generation and text writing interleave, and changing the
 * number or order of any draw changes all later output for a seed. Each record type has a make_
 * function and an emit overload; the writer varies escaping, hex case and whether empty or absent
 * keys appear. Sizes are targets: generation stops once the text reaches them.
 */
#include "corpus.h"

#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace zun::bench {
namespace {

using model::Attachment;
using model::AudioProfile;
using model::Channel;
using model::ChannelKind;
using model::ChannelPermissions;
using model::Guild;
using model::GuildMember;
using model::GuildSnapshot;
using model::Member;
using model::Message;
using model::OverwriteTarget;
using model::PermissionOverwrite;
using model::Permissions;
using model::Platform;
using model::PresenceStatus;
using model::PresenceUpdate;
using model::Role;
using model::Snowflake;
using model::Timestamp;
using model::User;
using model::VoiceSettings;
using model::VoiceState;

// splitmix64: the same sequence on every platform, unlike the std distributions.
class Rng {
 public:
  // The state only advances by a fixed constant per call; the two multiply-xorshift rounds mix it
  // into the output.
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Modulo reduction, so n must be nonzero; results lie in [0, n).
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Inclusive at both ends: between(1, 3) returns 1, 2 or 3.
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
  // True for p of the 100 values below(100) can return, e.g. percent(30) is true for 0..29.
  bool percent(unsigned p) { return below(100) < p; }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  std::uint64_t s_;
};

// Words with dotted and dotless i and other non-ASCII letters, so most lines carry multi-byte
// UTF-8 for the writer to handle.
constexpr std::array<std::string_view, 64> kTurkishWords = {
    "merhaba",   "günaydın",   "teşekkürler", "çalışıyorum", "şimdi",    "değil",    "İstanbul",   "ılık",
    "görüşürüz", "toplantı",   "yarın",       "öğleden",     "sonra",    "sunucu",   "güncelleme", "çıktı",
    "kanal",     "ses",        "bağlantı",    "koptu",       "şifre",    "değiştir", "lütfen",     "herkese",
    "selam",     "nasılsınız", "oyun",        "akşam",       "saat",     "dokuzda",  "hazır",      "mısın",
    "ağ",        "gecikme",    "yüksek",      "düşük",       "çok",      "güzel",    "olmuş",      "eline",
    "sağlık",    "Iğdır",      "Çarşamba",    "Şubat",       "Ağustos",  "öneri",    "ekran",      "paylaşımı",
    "açık",      "kapalı",     "müzik",       "şarkı",       "dinliyor", "gülümse",  "özür",       "dilerim",
    "geç",       "kaldım",     "ödev",        "bitti",       "mi",       "evet",     "hayır",      "tamam"};

constexpr std::array<std::string_view, 40> kAsciiWords = {
    "hey",    "ok",     "lol",    "the",     "build",  "is",     "green",  "again",   "merge",   "request",
    "deploy", "server", "ping",   "voice",   "stream", "thanks", "check",  "this",    "link",    "bug",
    "fixed",  "in",     "latest", "release", "who",    "wants",  "to",     "play",    "tonight", "brb",
    "gg",     "nice",   "patch",  "notes",   "are",    "up",     "config", "restart", "please",  "done"};

// Pieces that carry the characters a writer has to escape, and non-BMP code points.
constexpr std::array<std::string_view, 14> kSpecials = {"\"alıntı\"",
                                                        "C:\\Users\\ayşe\\Masaüstü",
                                                        "https://örnek.example/dosya/123",
                                                        "😀",
                                                        "👍",
                                                        "🎉",
                                                        "a\tb",
                                                        "<@1180000000000000001>",
                                                        "```kod```",
                                                        "'tek tırnak'",
                                                        "—",
                                                        "%50 indirim",
                                                        "x < y && y > z",
                                                        "satır\r\nsonu"};

constexpr std::array<std::string_view, 16> kFirstNames = {"Ayşe", "Mehmet", "Zeynep", "Çağrı", "Gökhan", "Şule",
                                                          "Ömer", "İlker",  "Elif",   "Burak", "Özge",   "Tuğba",
                                                          "Can",  "Deniz",  "Ece",    "Barış"};
constexpr std::array<std::string_view, 12> kLastNames = {"Yılmaz", "Kaya",  "Demir",  "Şahin", "Çelik", "Yıldız",
                                                         "Öztürk", "Aydın", "Arslan", "Doğan", "Kılıç", "Güneş"};
// ASCII spellings used only for usernames.
constexpr std::array<std::string_view, 16> kAsciiNames = {"ayse", "mehmet", "zeynep", "cagri", "gokhan", "sule",
                                                          "omer", "ilker",  "elif",   "burak", "ozge",   "tugba",
                                                          "can",  "deniz",  "ece",    "baris"};

// content_type is empty for kinds that get a null contentType; image decides whether width and
// height are set.
struct FileKind {
  std::string_view stem;
  std::string_view extension;
  std::optional<std::string_view> content_type;
  bool image;
};
constexpr std::array<FileKind, 8> kFiles = {{
    {"ekran_görüntüsü", "png", "image/png", true},
    {"IMG", "jpg", "image/jpeg", true},
    {"rapor (son)", "pdf", "application/pdf", false},
    {"şarkı", "mp3", "audio/mpeg", false},
    {"günlük", "log", std::nullopt, false},
    {"tasarım", "webp", "image/webp", true},
    {"notlar", "txt", "text/plain; charset=utf-8", false},
    {"yedek", "zip", "application/zip", false},
}};

constexpr std::array<std::string_view, 8> kChannelNames = {"genel-sohbet", "duyurular",  "oyun-odası",    "müzik",
                                                           "yardım",       "geliştirme", "kuralları-oku", "çay-ocağı"};
constexpr std::array<std::string_view, 8> kRoleNames = {"Yönetici",           "Moderatör", "Üye",     "Müzik Botu",
                                                        "Etkinlik Sorumlusu", "Destekçi",  "Yayıncı", "Çaylak"};

// random_id draws from [base, base + 2·10^17), and message ids count up from base.
constexpr std::uint64_t kSnowflakeBase = 1'100'000'000'000'000'000ULL;
// Timestamp base: edit times are drawn above it and join times below it.
constexpr std::uint64_t kTimeBase = 1'700'000'000'000ULL;

Snowflake random_id(Rng& rng) { return Snowflake(kSnowflakeBase + rng.below(200'000'000'000'000'000ULL)); }

// 32 lowercase hex digits, one time in five prefixed with a_, so the result has 32 or 34
// characters.
std::string hex_hash(Rng& rng) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string h = rng.percent(20) ? "a_" : "";
  for (int i = 0; i < 32; ++i) h.push_back(kHex[rng.below(16)]);
  return h;
}

// A chat line: Turkish-heavy or plain ASCII, with line breaks and the odd special piece.
std::string chat_text(Rng& rng, std::size_t min_words, std::size_t max_words) {
  const bool turkish = rng.percent(60);
  const std::size_t words = rng.between(min_words, max_words);
  std::string s;
  for (std::size_t i = 0; i < words; ++i) {
    // About 6% of separators are line breaks, which the writer must escape.
    if (i != 0) s.push_back(rng.percent(6) ? '\n' : ' ');
    // 4% of words are special pieces carrying quotes, backslashes, control characters or 4-byte
    // code points.
    if (rng.percent(4)) {
      s += rng.pick(kSpecials);
    } else if (turkish ? rng.percent(85) : rng.percent(10)) {
      s += rng.pick(kTurkishWords);
    } else {
      s += rng.pick(kAsciiWords);
    }
  }
  // 30% of lines end in ! or ?, split evenly between the two.
  if (rng.percent(30)) s += rng.percent(50) ? "!" : "?";
  return s;
}

std::string full_name(Rng& rng) {
  std::string s(rng.pick(kFirstNames));
  s += ' ';
  s += rng.pick(kLastNames);
  return s;
}

// ---------------------------------------------------------------- the writer

// Writes JSON the way varied servers do: non-ASCII mostly raw but sometimes as \u
// escapes (surrogate pairs beyond the BMP), "/" sometimes as "\/".
class Emitter {
 public:
  // Writes into out in place; out and rng must outlive the Emitter.
  Emitter(std::string& out, Rng& rng) : out_(out), rng_(rng) {}

  // Keys go through separate(), so a comma precedes every key but the first in an object;
  // after_key_ then stops the value from adding a second separator.
  Emitter& key(std::string_view k) {
    separate();
    out_ += '"';
    out_ += k;
    out_ += "\":";
    after_key_ = true;
    return *this;
  }
  // Calls must nest: each end_ pops the flag pushed by the matching begin_.
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void null() {
    value();
    out_ += "null";
  }
  void boolean(bool b) {
    value();
    out_ += b ? "true" : "false";
  }
  // 24 characters hold any 64-bit value: 20 digits unsigned, or 19 digits plus a sign.
  void u64(std::uint64_t v) {
    value();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
  void i64(std::int64_t v) {
    value();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
  // Ids and permission masks go out as quoted decimal strings, e.g. 42 becomes "42".
  void decimal(std::uint64_t v) {
    value();
    char buf[24];
    out_ += '"';
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    out_ += '"';
  }
  void string(std::string_view text) {
    value();
    out_ += '"';
    // Chosen once per string, so a string escapes all of its slashes or none of them.
    const bool escape_slash = rng_.percent(30);
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {
        escape_ascii(c, escape_slash);
        ++i;
        continue;
      }
      // The sequence length comes from the lead byte: 0xC0..0xDF gives 2, 0xE0..0xEF gives 3, 0xF0
      // and above give 4; the input must be valid UTF-8, since the continuation bytes are read
      // without checks.
      const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (rng_.percent(8)) {
        // Keeps the lead byte's payload bits (mask 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4), and
        // each continuation byte adds 6 bits: for C5 9F, 0x05 << 6 | 0x1F = 0x15F.
        std::uint32_t cp = c & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // Beyond the BMP a surrogate pair is written: U+1F600 becomes 0xF600, high 0xD800 + 0x3D =
        // 0xD83D, low 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
          cp -= 0x10000;
          hex4(0xD800 + (cp >> 10));
          hex4(0xDC00 + (cp & 0x3FF));
        } else {
          hex4(cp);
        }
      } else {
        out_.append(text.substr(i, n));
      }
      i += n;
    }
    out_ += '"';
  }

 private:
  // A container is also a value, so it gets a comma when it follows a sibling; its own flag starts
  // true.
  void open(char c) {
    value();
    out_ += c;
    first_.push_back(true);
  }
  // No value() call: closing never writes a separator.
  void close(char c) {
    out_ += c;
    first_.pop_back();
  }
  // At top level, with no open container, nothing is written.
  void separate() {
    if (!first_.empty()) {
      if (!first_.back()) out_ += ',';
      first_.back() = false;
    }
  }
  void value() {
    if (after_key_) {
      after_key_ = false;
    } else {
      separate();
    }
  }
  void escape_ascii(unsigned char c, bool escape_slash) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        return;
      case '\\':
        out_ += "\\\\";
        return;
      case '\n':
        out_ += "\\n";
        return;
      case '\r':
        out_ += "\\r";
        return;
      case '\t':
        out_ += "\\t";
        return;
      case '\b':
        out_ += "\\b";
        return;
      case '\f':
        out_ += "\\f";
        return;
      case '/':
        out_ += escape_slash ? "\\/" : "/";
        return;
      default:
        if (c < 0x20) {
          hex4(c);
        } else {
          out_ += static_cast<char>(c);
        }
    }
  }
  void hex4(std::uint32_t v) {
    static constexpr char kLower[] = "0123456789abcdef";
    static constexpr char kUpper[] = "0123456789ABCDEF";
    const char* digits = rng_.percent(50) ? kLower : kUpper;
    out_ += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out_ += digits[(v >> shift) & 0xF];
  }

  std::string& out_;
  Rng& rng_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

// These helpers always write the key, with null for an absent value; fields that are left out
// instead are handled at the call site.
void opt_string(Emitter& e, std::string_view k, const std::optional<std::string>& v) {
  e.key(k);
  if (v) {
    e.string(*v);
  } else {
    e.null();
  }
}
void opt_u64(Emitter& e, std::string_view k, std::optional<std::uint64_t> v) {
  e.key(k);
  if (v) {
    e.u64(*v);
  } else {
    e.null();
  }
}
void opt_id(Emitter& e, std::string_view k, const std::optional<Snowflake>& v) {
  e.key(k);
  if (v) {
    e.decimal(v->get());
  } else {
    e.null();
  }
}
// An empty vector still writes the key with [].
void id_list(Emitter& e, std::string_view k, const std::vector<Snowflake>& ids) {
  e.key(k).begin_array();
  for (const auto& id : ids) e.decimal(id.get());
  e.end_array();
}

// ---------------------------------------------------------------- messages

Attachment make_attachment(Rng& rng) {
  const auto& kind = rng.pick(kFiles);
  Attachment a;
  a.id = random_id(rng);
  // The filename is stem_N.ext with N in 1..9999.
  a.filename = std::string(kind.stem) + "_" + std::to_string(rng.between(1, 9999)) + "." + std::string(kind.extension);
  if (kind.content_type) a.content_type = std::string(*kind.content_type);
  // A size in 200..25,000,000, drawn for every kind.
  a.size_bytes = rng.between(200, 25'000'000);
  if (kind.image) {
    a.width = static_cast<std::uint32_t>(rng.between(64, 4096));
    a.height = static_cast<std::uint32_t>(rng.between(64, 4096));
  }
  // 15% of attachments have no url, and emit then leaves the key out.
  if (rng.percent(85)) {
    a.url = "https://cdn.zun.example/attachments/" + std::to_string(a.id.get()) + "/" + a.filename;
  }
  return a;
}

void emit(Emitter& e, const Attachment& a) {
  e.begin_object();
  e.key("id").decimal(a.id.get());
  e.key("filename").string(a.filename);
  opt_string(e, "contentType", a.content_type);
  e.key("sizeBytes").u64(a.size_bytes);
  opt_u64(e, "width", a.width);
  opt_u64(e, "height", a.height);
  if (a.url) e.key("url").string(*a.url);  // never null: left out when absent
  e.end_object();
}

Message make_message(Rng& rng, std::uint64_t& next_id, std::span<const Snowflake> channels,
                     std::span<const Snowflake> authors) {
  Message m;
  // Steps of 1,000,000 to 900,000,000,000 keep ids strictly increasing across messages, starting
  // from kSnowflakeBase.
  next_id += rng.between(1'000'000, 900'000'000'000ULL);
  m.id = Snowflake(next_id);
  // channels and authors must be non-empty, since below() reduces modulo their size.
  m.channel_id = channels[rng.below(channels.size())];
  m.author_id = authors[rng.below(authors.size())];
  const bool long_text = rng.percent(10);
  m.content = long_text ? chat_text(rng, 30, 120) : chat_text(rng, 1, 25);
  // The nonce is a decimal string, not a number.
  if (rng.percent(50)) m.nonce = std::to_string(kSnowflakeBase + rng.below(1ULL << 60));
  if (rng.percent(10)) m.edited_at = Timestamp(kTimeBase + rng.below(100'000'000'000ULL));
  if (rng.percent(15)) {
    const auto n = rng.between(1, 3);
    for (std::uint64_t i = 0; i < n; ++i) m.attachments.push_back(make_attachment(rng));
  }
  if (rng.percent(20)) {
    const auto n = rng.between(1, 4);
    // Mentions come from the author pool and may repeat.
    for (std::uint64_t i = 0; i < n; ++i) m.mentions.push_back(authors[rng.below(authors.size())]);
  }
  return m;
}

void emit(Emitter& e, Rng& rng, const Message& m) {
  e.begin_object();
  e.key("id").decimal(m.id.get());
  e.key("channelId").decimal(m.channel_id.get());
  e.key("authorId").decimal(m.author_id.get());
  e.key("content").string(m.content);
  opt_string(e, "nonce", m.nonce);
  // edited_at is written as its raw number, or as null.
  opt_u64(e, "editedAt", m.edited_at ? std::optional(m.edited_at->get()) : std::nullopt);
  // Some servers leave empty lists out; the records default them.
  if (!m.attachments.empty() || rng.percent(70)) {
    e.key("attachments").begin_array();
    for (const auto& a : m.attachments) emit(e, a);
    e.end_array();
  }
  if (!m.mentions.empty() || rng.percent(70)) id_list(e, "mentions", m.mentions);
  e.end_object();
}

// ---------------------------------------------------------------- the guild snapshot

std::string_view kind_name(ChannelKind k) {
  switch (k) {
    case ChannelKind::Category:
      return "category";
    case ChannelKind::Text:
      return "text";
    case ChannelKind::Voice:
      return "voice";
    case ChannelKind::Announcement:
      return "announcement";
    case ChannelKind::Unknown:
      break;
  }
  return "forum";  // a kind this client does not know: read as Unknown
}
std::string_view profile_name(AudioProfile p) {
  switch (p) {
    case AudioProfile::Voice:
      return "voice";
    case AudioProfile::HdVoice:
      return "hdVoice";
    case AudioProfile::Studio:
      return "studio";
  }
  return "";
}
std::string_view status_name(PresenceStatus s) {
  switch (s) {
    case PresenceStatus::Online:
      return "online";
    case PresenceStatus::Idle:
      return "idle";
    case PresenceStatus::DoNotDisturb:
      return "doNotDisturb";
    case PresenceStatus::Offline:
      return "offline";
  }
  return "";
}
std::string_view platform_name(Platform p) {
  switch (p) {
    case Platform::Windows:
      return "windows";
    case Platform::MacOs:
      return "macos";
    case Platform::Linux:
      return "linux";
    case Platform::Ios:
      return "ios";
    case Platform::Android:
      return "android";
    case Platform::Unknown:
      return "unknown";
  }
  return "";
}

// Keeps the low 25 bits of a draw, mask 0x1FFFFFF.
Permissions random_permissions(Rng& rng) { return Permissions(rng.next() & ((1ULL << 25) - 1)); }

Channel make_channel(Rng& rng, Snowflake guild_id, std::int32_t position, std::span<const Snowflake> categories,
                     std::span<const Snowflake> roles) {
  Channel c;
  c.id = random_id(rng);
  c.guild_id = guild_id;
  // With no categories to hang under yet, the channel becomes a category with no parent.
  if (categories.empty()) {
    c.kind = ChannelKind::Category;
  } else {
    const auto roll = rng.below(100);
    // roll splits 0..99 into 58 text, 30 voice, 10 announcement and 2 unknown.
    c.kind = roll < 58   ? ChannelKind::Text
             : roll < 88 ? ChannelKind::Voice
             : roll < 98 ? ChannelKind::Announcement
                         : ChannelKind::Unknown;
    c.parent_id = categories[rng.below(categories.size())];
  }
  c.name = std::string(rng.pick(kChannelNames)) + "-" + std::to_string(position);
  c.position = position;
  // Half of the non-category channels get a topic.
  if (c.kind != ChannelKind::Category && rng.percent(50)) c.topic = chat_text(rng, 4, 20);
  if (c.kind == ChannelKind::Voice) {
    VoiceSettings v;
    if (rng.percent(60)) v.max_users = static_cast<std::uint32_t>(rng.between(2, 99));
    // The cast maps draws 0..2 onto AudioProfile values.
    v.audio_profile = static_cast<AudioProfile>(rng.below(3));
    v.max_bitrate_kbps = static_cast<std::uint32_t>(rng.pick(std::array<std::uint64_t, 4>{64, 96, 128, 384}));
    v.force_push_to_talk = rng.percent(10);
    c.voice = v;
  }
  // 0 to 4 overwrites; 70% target a role, so roles must be non-empty whenever an overwrite is
  // drawn.
  const auto overwrites = rng.below(5);
  for (std::uint64_t i = 0; i < overwrites; ++i) {
    PermissionOverwrite o;
    o.target = rng.percent(70) ? OverwriteTarget::role(roles[rng.below(roles.size())])
                               : OverwriteTarget::member(random_id(rng));
    o.allow = random_permissions(rng);
    // Clearing the allow bits from deny keeps the two disjoint: allow 0b0110 with a draw of 0b0011
    // gives deny 0b0001.
    o.deny = Permissions(random_permissions(rng).get() & ~o.allow.get());
    c.permission_overwrites.push_back(o);
  }
  return c;
}

void emit(Emitter& e, const Channel& c) {
  e.begin_object();
  e.key("id").decimal(c.id.get());
  e.key("guildId").decimal(c.guild_id.get());
  e.key("kind").string(kind_name(c.kind));
  e.key("name").string(c.name);
  opt_id(e, "parentId", c.parent_id);
  e.key("position").i64(c.position);
  opt_string(e, "topic", c.topic);
  // voice is always present, as an object or as null.
  e.key("voice");
  if (c.voice) {
    e.begin_object();
    opt_u64(e, "maxUsers", c.voice->max_users);
    e.key("audioProfile").string(profile_name(c.voice->audio_profile));
    e.key("maxBitrateKbps").u64(c.voice->max_bitrate_kbps);
    e.key("forcePushToTalk").boolean(c.voice->force_push_to_talk);
    e.end_object();
  } else {
    e.null();
  }
  e.key("permissionOverwrites").begin_array();
  for (const auto& o : c.permission_overwrites) {
    e.begin_object();
    e.key("target").begin_object();
    e.key("type").string(o.target.kind() == model::OverwriteTargetKind::Role ? "role" : "member");
    e.key("id").decimal(o.target.id().get());
    e.end_object();
    e.key("allow").decimal(o.allow.get());
    e.key("deny").decimal(o.deny.get());
    e.end_object();
  }
  e.end_array();
  e.end_object();
}

Role make_role(Rng& rng, Snowflake guild_id, std::int32_t position) {
  Role r;
  r.id = random_id(rng);
  r.guild_id = guild_id;
  // Half the names get the position as a suffix, so names can repeat.
  r.name = std::string(rng.pick(kRoleNames)) + (rng.percent(50) ? " " + std::to_string(position) : "");
  // A 24-bit colour, 0..0xFFFFFF.
  r.color = static_cast<std::uint32_t>(rng.below(0x1000000));
  r.position = position;
  r.permissions = random_permissions(rng);
  r.hoist = rng.percent(30);
  r.mentionable = rng.percent(40);
  return r;
}

void emit(Emitter& e, const Role& r) {
  e.begin_object();
  e.key("id").decimal(r.id.get());
  e.key("guildId").decimal(r.guild_id.get());
  e.key("name").string(r.name);
  e.key("color").u64(r.color);
  e.key("position").i64(r.position);
  e.key("permissions").decimal(r.permissions.get());
  e.key("hoist").boolean(r.hoist);
  e.key("mentionable").boolean(r.mentionable);
  e.end_object();
}

GuildMember make_member(Rng& rng, Snowflake guild_id, Snowflake user_id, std::span<const Snowflake> roles) {
  GuildMember gm;
  gm.member.user_id = user_id;
  gm.member.guild_id = guild_id;
  if (rng.percent(30)) gm.member.nick = full_name(rng);
  // 0 to 5 role ids, drawn with replacement.
  const auto n = rng.below(6);
  for (std::uint64_t i = 0; i < n; ++i) gm.member.role_ids.push_back(roles[rng.below(roles.size())]);
  // Join times fall before kTimeBase.
  gm.member.joined_at = Timestamp(kTimeBase - rng.below(100'000'000'000ULL));
  User& u = gm.user;
  u.id = user_id;
  // The username looks like baris.4071 or ece_12 and is ASCII only.
  u.username = std::string(rng.pick(kAsciiNames)) + (rng.percent(50) ? "." : "_") + std::to_string(rng.below(10000));
  if (rng.percent(70)) u.display_name = full_name(rng);
  if (rng.percent(60)) u.avatar = hex_hash(rng);
  if (rng.percent(10)) u.banner = hex_hash(rng);
  if (rng.percent(25)) u.bio = chat_text(rng, 3, 30);
  u.bot = rng.percent(2);
  return gm;
}

void emit(Emitter& e, Rng& rng, const GuildMember& gm) {
  e.begin_object();
  e.key("member").begin_object();
  e.key("userId").decimal(gm.member.user_id.get());
  e.key("guildId").decimal(gm.member.guild_id.get());
  opt_string(e, "nick", gm.member.nick);
  id_list(e, "roleIds", gm.member.role_ids);
  e.key("joinedAt").u64(gm.member.joined_at.get());
  e.end_object();
  const User& u = gm.user;
  e.key("user").begin_object();
  e.key("id").decimal(u.id.get());
  e.key("username").string(u.username);
  opt_string(e, "displayName", u.display_name);
  opt_string(e, "avatar", u.avatar);
  opt_string(e, "banner", u.banner);
  opt_string(e, "bio", u.bio);
  // A true bot flag is always written; a false one is written half the time and left out
  // otherwise.
  if (u.bot || rng.percent(50)) e.key("bot").boolean(u.bot);
  e.end_object();
  e.end_object();
}

VoiceState make_voice_state(Rng& rng, Snowflake guild_id, Snowflake user_id,
                            std::span<const Snowflake> voice_channels) {
  VoiceState v;
  v.guild_id = guild_id;
  v.user_id = user_id;
  // 10% of users are in no channel and get channelId null.
  if (rng.percent(90)) v.channel_id = voice_channels[rng.below(voice_channels.size())];
  v.self_mute = rng.percent(30);
  v.self_deaf = rng.percent(10);
  v.server_mute = rng.percent(3);
  v.server_deaf = rng.percent(2);
  v.streaming = rng.percent(8);
  if (rng.percent(15)) v.watching.push_back(random_id(rng));
  v.away = rng.percent(5);
  if (rng.percent(5)) v.moved_by = random_id(rng);
  if (rng.percent(70)) v.connection_id = random_id(rng);
  return v;
}

void emit(Emitter& e, const VoiceState& v) {
  e.begin_object();
  e.key("guildId").decimal(v.guild_id.get());
  e.key("userId").decimal(v.user_id.get());
  opt_id(e, "channelId", v.channel_id);
  e.key("selfMute").boolean(v.self_mute);
  e.key("selfDeaf").boolean(v.self_deaf);
  e.key("serverMute").boolean(v.server_mute);
  e.key("serverDeaf").boolean(v.server_deaf);
  e.key("streaming").boolean(v.streaming);
  id_list(e, "watching", v.watching);
  e.key("away").boolean(v.away);
  opt_id(e, "movedBy", v.moved_by);
  // Left out rather than written as null when absent.
  if (v.connection_id) e.key("connectionId").decimal(v.connection_id->get());
  e.end_object();
}

PresenceUpdate make_presence(Rng& rng, Snowflake user_id) {
  PresenceUpdate p;
  p.user_id = user_id;
  // Cast from 0..3 onto PresenceStatus; Offline presences get no platforms.
  p.status = static_cast<PresenceStatus>(rng.below(4));
  p.version = rng.between(1, 5'000'000);
  if (p.status != PresenceStatus::Offline) {
    const auto n = rng.between(1, 2);
    // One or two platforms, possibly the same one twice.
    for (std::uint64_t i = 0; i < n; ++i) p.platforms.push_back(static_cast<Platform>(rng.below(5)));
  }
  return p;
}

void emit(Emitter& e, const PresenceUpdate& p) {
  e.begin_object();
  e.key("userId").decimal(p.user_id.get());
  e.key("status").string(status_name(p.status));
  e.key("version").u64(p.version);
  // The platforms key is left out when there are none.
  if (!p.platforms.empty()) {
    e.key("platforms").begin_array();
    for (const auto pl : p.platforms) e.string(platform_name(pl));
    e.end_array();
  }
  e.end_object();
}

void make_messages(Rng& rng, Corpus& c, std::size_t target) {
  std::vector<Snowflake> channels;
  // The 6 channels and 300 authors are drawn before any message and shared by all messages.
  for (int i = 0; i < 6; ++i) channels.push_back(random_id(rng));
  std::vector<Snowflake> authors;
  for (int i = 0; i < 300; ++i) authors.push_back(random_id(rng));
  std::uint64_t next_id = kSnowflakeBase;
  std::string& out = c.messages_json;
  Emitter e(out, rng);
  e.begin_array();
  // Checked before each message, so the text ends past target by at most one message and the
  // closing bracket.
  while (out.size() < target) {
    c.messages.push_back(make_message(rng, next_id, channels, authors));
    // Each record is emitted right after it is made, so the generation draws and the escaping
    // draws interleave.
    emit(e, rng, c.messages.back());
  }
  e.end_array();
}

void make_snapshot(Rng& rng, Corpus& c, std::size_t target) {
  GuildSnapshot& s = c.snapshot;
  Guild& g = s.guild;
  g.id = random_id(rng);
  g.name = "Türkçe Oyun Topluluğu \"TOT\"";
  g.owner_id = random_id(rng);
  g.plan = model::PlanId::Community;
  g.icon = hex_hash(rng);

  std::vector<Snowflake> role_ids;
  // 80 roles with positions 0..79; their ids feed channel overwrites and member roles.
  for (std::int32_t i = 0; i < 80; ++i) {
    s.roles.push_back(make_role(rng, g.id, i));
    role_ids.push_back(s.roles.back().id);
  }
  std::vector<Snowflake> categories;
  std::vector<Snowflake> voice_channels;
  for (std::int32_t i = 0; i < 180; ++i) {
    // The first 16 channels get no parents and so become categories; later ones hang under one of
    // them.
    const std::span<const Snowflake> parents = i < 16 ? std::span<const Snowflake>() : categories;
    s.channels.push_back(make_channel(rng, g.id, i, parents, role_ids));
    const Channel& ch = s.channels.back();
    if (ch.kind == ChannelKind::Category) categories.push_back(ch.id);
    if (ch.kind == ChannelKind::Voice) voice_channels.push_back(ch.id);
    // Every channel, categories included, gets one channelPermissions entry.
    s.channel_permissions.push_back({ch.id, random_permissions(rng)});
  }
  std::vector<Snowflake> users;
  // 400 user ids: the first 300 get voice states and the first 400 members reuse them, so voice
  // states refer to real members once at least 300 members exist.
  for (int i = 0; i < 400; ++i) users.push_back(random_id(rng));
  for (int i = 0; i < 300; ++i) s.voice_states.push_back(make_voice_state(rng, g.id, users[i], voice_channels));
  s.permissions = random_permissions(rng);
  s.presence_version = 4'200'000;

  // The fixed parts, then members (each with a presence now and then) until the size.
  std::string head;
  // head holds the guild, channels and roles and leaves the outer object open; the rest is spliced
  // on below.
  Emitter he(head, rng);
  he.begin_object();
  he.key("guild").begin_object();
  he.key("id").decimal(g.id.get());
  he.key("name").string(g.name);
  he.key("ownerId").decimal(g.owner_id.get());
  he.key("plan").string("community");
  opt_string(he, "icon", g.icon);
  opt_string(he, "banner", g.banner);
  he.end_object();
  he.key("channels").begin_array();
  for (const auto& ch : s.channels) emit(he, ch);
  he.end_array();
  he.key("roles").begin_array();
  for (const auto& r : s.roles) emit(he, r);
  he.end_array();

  std::string voice;
  Emitter ve(voice, rng);
  ve.begin_array();
  for (const auto& v : s.voice_states) emit(ve, v);
  ve.end_array();
  std::string channel_permissions;
  Emitter ce(channel_permissions, rng);
  ce.begin_array();
  for (const auto& cp : s.channel_permissions) {
    ce.begin_object();
    ce.key("channelId").decimal(cp.channel_id.get());
    ce.key("permissions").decimal(cp.permissions.get());
    ce.end_object();
  }
  ce.end_array();

  std::string members;
  Emitter me(members, rng);
  me.begin_array();
  std::string presences;
  Emitter pe(presences, rng);
  pe.begin_array();
  // The 200 bytes allow for the keys, permissions and presenceVersion appended after the loop,
  // whose text is not written yet.
  const std::size_t fixed = head.size() + voice.size() + channel_permissions.size() + 200;
  // The size is checked before each member; past the 400 pooled ids, members get fresh random ids.
  for (std::size_t i = 0; fixed + members.size() + presences.size() < target; ++i) {
    const Snowflake user_id = i < users.size() ? users[i] : random_id(rng);
    s.members.push_back(make_member(rng, g.id, user_id, role_ids));
    emit(me, rng, s.members.back());
    // 60% of members also get a presence, written into its own array.
    if (rng.percent(60)) {
      s.presences.push_back(make_presence(rng, user_id));
      emit(pe, s.presences.back());
    }
  }
  me.end_array();
  pe.end_array();

  // Key order in the result: guild, channels, roles, members, voiceStates, permissions,
  // channelPermissions, presences, presenceVersion; the final } closes the object head opened.
  std::string& out = c.snapshot_json;
  out = std::move(head);
  out += ",\"members\":";
  out += members;
  out += ",\"voiceStates\":";
  out += voice;
  // Written as a quoted decimal like the Emitter's decimal(), but without going through it.
  out += ",\"permissions\":\"" + std::to_string(s.permissions.get()) + "\"";
  out += ",\"channelPermissions\":";
  out += channel_permissions;
  out += ",\"presences\":";
  out += presences;
  out += ",\"presenceVersion\":" + std::to_string(s.presence_version);
  out += "}";
}

}  // namespace

// Messages are generated before the snapshot from the same Rng, so the snapshot for a seed also
// depends on messages_bytes.
Corpus make_corpus(std::uint64_t seed, std::size_t messages_bytes, std::size_t snapshot_bytes) {
  Corpus c;
  Rng rng(seed);
  make_messages(rng, c, messages_bytes);
  make_snapshot(rng, c, snapshot_bytes);
  return c;
}

}  // namespace zun::bench
