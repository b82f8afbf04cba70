// protoc-gen-zun: writes, for each .proto file, plain C++ structs and one descriptor
// table per message and enumeration for the generic codec of duzerev_protocol.
//
//   protoc --plugin=protoc-gen-zun=<this>
//   --zun_out=package=duzerev,namespace=zun.duzerev.proto,prefix=duzerev_protocol:<dir>
//
// Package `package` maps to `namespace`, sub-packages to nested namespaces; headers are
// included as "<prefix>/<file stem>.h". Enumeration values are written with their
// enumeration's name as an UPPER_SNAKE prefix (proto3 scoping); the C++ enumerators and
// the rendering drop that prefix and use CamelCase. Oneof variants render under the
// CamelCase of their field names. A field option (zun.secret) marks a field whose value
// never renders.

#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
using pb::Descriptor;
using pb::EnumDescriptor;
using pb::FieldDescriptor;
using pb::FileDescriptor;
using pb::OneofDescriptor;

constexpr int kSecretOption = 50001;

struct Params {
  std::string package = "duzerev";
  std::string ns = "zun::duzerev::proto";
  std::string prefix = "duzerev_protocol";
};

std::string stem_of(const std::string& proto_name) {
  std::string s = proto_name;
  if (const auto slash = s.rfind('/'); slash != std::string::npos) s = s.substr(slash + 1);
  if (s.size() > 6 && s.ends_with(".proto")) s.resize(s.size() - 6);
  return s;
}

std::string upper_snake(const std::string& camel) {
  std::string out;
  for (std::size_t i = 0; i < camel.size(); ++i) {
    const char c = camel[i];
    if (std::isupper(static_cast<unsigned char>(c)) && i > 0 &&
        (std::islower(static_cast<unsigned char>(camel[i - 1])) ||
         std::isdigit(static_cast<unsigned char>(camel[i - 1])))) {
      out += '_';
    }
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// "ONE_SPATIAL_LAYER" and "add_track" -> "OneSpatialLayer", "AddTrack".
std::string camel(const std::string& snake) {
  std::string out;
  bool up = true;
  for (const char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    up = false;
  }
  return out;
}

std::string enum_value_name(const pb::EnumValueDescriptor* v) {
  std::string name = v->name();
  const std::string prefix = upper_snake(v->type()->name()) + "_";
  if (name.starts_with(prefix) && name.size() > prefix.size()) name = name.substr(prefix.size());
  return camel(name);
}

const std::set<std::string>& cpp_keywords() {
  static const std::set<std::string> k = {
      "alignas",     "alignof",   "and",        "and_eq",    "asm",      "auto",         "bitand",
      "bitor",       "bool",      "break",      "case",      "catch",    "char",         "char8_t",
      "char16_t",    "char32_t",  "class",      "compl",     "concept",  "const",        "consteval",
      "constexpr",   "constinit", "const_cast", "continue",  "co_await", "co_return",    "co_yield",
      "decltype",    "default",   "delete",     "do",        "double",   "dynamic_cast", "else",
      "enum",        "explicit",  "export",     "extern",    "false",    "float",        "for",
      "friend",      "goto",      "if",         "inline",    "int",      "long",         "mutable",
      "namespace",   "new",       "noexcept",   "not",       "not_eq",   "nullptr",      "operator",
      "or",          "or_eq",     "private",    "protected", "public",   "register",     "reinterpret_cast",
      "requires",    "return",    "short",      "signed",    "sizeof",   "static",       "static_assert",
      "static_cast", "struct",    "switch",     "template",  "this",     "thread_local", "throw",
      "true",        "try",       "typedef",    "typeid",    "typename", "union",        "unsigned",
      "using",       "virtual",   "void",       "volatile",  "wchar_t",  "while",        "xor",
      "xor_eq"};
  return k;
}

std::string member_name(const std::string& n) { return cpp_keywords().count(n) ? n + "_" : n; }

bool is_secret(const FieldDescriptor* f) {
  const pb::FieldOptions& o = f->options();
  const pb::UnknownFieldSet& u = o.GetReflection()->GetUnknownFields(o);
  for (int i = 0; i < u.field_count(); ++i) {
    if (u.field(i).number() == kSecretOption && u.field(i).type() == pb::UnknownField::TYPE_VARINT) {
      return u.field(i).varint() != 0;
    }
  }
  return false;
}

class Generator final : public pb::compiler::CodeGenerator {
 public:
  std::uint64_t GetSupportedFeatures() const override { return FEATURE_PROTO3_OPTIONAL; }

  bool Generate(const FileDescriptor* file, const std::string& parameter, pb::compiler::GeneratorContext* ctx,
                std::string* error) const override {
    Params p;
    std::vector<std::pair<std::string, std::string>> kv;
    pb::compiler::ParseGeneratorParameter(parameter, &kv);
    for (const auto& [k, v] : kv) {
      if (k == "package") p.package = v;
      else if (k == "namespace") {
        p.ns.clear();
        for (const char c : v) {
          if (c == '.') p.ns += "::";
          else p.ns += c;
        }
      } else if (k == "prefix") p.prefix = v;
      else {
        *error = "unknown parameter " + k;
        return false;
      }
    }
    Run run{p, file, error};
    if (!run.check()) return false;
    const std::string stem = stem_of(file->name());
    const std::string h = run.header();
    if (!error->empty()) return false;
    {
      std::unique_ptr<pb::io::ZeroCopyOutputStream> out(ctx->Open(stem + ".h"));
      pb::io::Printer pr(out.get(), '$');
      pr.PrintRaw(h);
    }
    {
      std::unique_ptr<pb::io::ZeroCopyOutputStream> out(ctx->Open(stem + ".cpp"));
      pb::io::Printer pr(out.get(), '$');
      pr.PrintRaw(run.source());
    }
    return true;
  }

 private:
  struct Run {
    const Params& p;
    const FileDescriptor* file;
    std::string* error;

    std::string ns_of(const FileDescriptor* f) const {
      const std::string& pkg = f->package();
      std::string ns = p.ns;
      if (pkg == p.package) return ns;
      if (pkg.starts_with(p.package + ".")) {
        std::string out;
        for (const char c : pkg.substr(p.package.size() + 1)) {
          if (c == '.') out += "::";
          else out += c;
        }
        return ns + "::" + out;
      }
      return "";
    }
    std::string qualified(const Descriptor* d) const { return "::" + ns_of(d->file()) + "::" + d->name(); }
    std::string qualified(const EnumDescriptor* e) const { return "::" + ns_of(e->file()) + "::" + e->name(); }
    std::string desc_ref(const Descriptor* d) const { return "&::" + ns_of(d->file()) + "::desc::" + d->name(); }
    std::string desc_ref(const EnumDescriptor* e) const { return "&::" + ns_of(e->file()) + "::desc::" + e->name(); }

    bool fail(const std::string& what) const {
      *error = file->name() + ": " + what;
      return false;
    }

    bool supported_type(const FieldDescriptor* f) const {
      switch (f->type()) {
        case FieldDescriptor::TYPE_INT32:
        case FieldDescriptor::TYPE_UINT32:
        case FieldDescriptor::TYPE_INT64:
        case FieldDescriptor::TYPE_UINT64:
        case FieldDescriptor::TYPE_FLOAT:
        case FieldDescriptor::TYPE_BOOL:
        case FieldDescriptor::TYPE_ENUM:
        case FieldDescriptor::TYPE_STRING:
        case FieldDescriptor::TYPE_BYTES:
        case FieldDescriptor::TYPE_MESSAGE:
          return true;
        default:
          return false;
      }
    }

    bool check() const {
      if (file->syntax() != FileDescriptor::SYNTAX_PROTO3) return fail("only proto3 files are supported");
      if (ns_of(file).empty()) return fail("package " + file->package() + " is outside " + p.package);
      for (int i = 0; i < file->message_type_count(); ++i) {
        const Descriptor* d = file->message_type(i);
        if (d->enum_type_count() != 0) return fail(d->name() + ": declare enumerations at file level");
        for (int j = 0; j < d->nested_type_count(); ++j) {
          if (!d->nested_type(j)->options().map_entry()) return fail(d->name() + ": declare messages at file level");
        }
        for (int j = 0; j < d->field_count(); ++j) {
          const FieldDescriptor* f = d->field(j);
          if (!supported_type(f)) return fail(d->name() + "." + f->name() + ": unsupported field type");
          if (f->is_map()) {
            const FieldDescriptor* key = f->message_type()->field(0);
            if (key->type() == FieldDescriptor::TYPE_FLOAT || !supported_type(f->message_type()->field(1))) {
              return fail(d->name() + "." + f->name() + ": unsupported map type");
            }
          }
        }
      }
      return true;
    }

    // ---- names of member types ----

    std::string scalar_type(const FieldDescriptor* f) const {
      switch (f->type()) {
        case FieldDescriptor::TYPE_INT32:
        case FieldDescriptor::TYPE_ENUM:
          return "std::int32_t";
        case FieldDescriptor::TYPE_UINT32:
          return "std::uint32_t";
        case FieldDescriptor::TYPE_INT64:
          return "std::int64_t";
        case FieldDescriptor::TYPE_UINT64:
          return "std::uint64_t";
        case FieldDescriptor::TYPE_FLOAT:
          return "float";
        case FieldDescriptor::TYPE_BOOL:
          return "bool";
        case FieldDescriptor::TYPE_STRING:
          return "std::string";
        case FieldDescriptor::TYPE_BYTES:
          return "::zun::duzerev::proto::Bytes";
        default:
          return qualified(f->message_type());
      }
    }

    std::string kind(const FieldDescriptor* f) const {
      switch (f->type()) {
        case FieldDescriptor::TYPE_INT32:
          return "Kind::Int32";
        case FieldDescriptor::TYPE_UINT32:
          return "Kind::Uint32";
        case FieldDescriptor::TYPE_INT64:
          return "Kind::Int64";
        case FieldDescriptor::TYPE_UINT64:
          return "Kind::Uint64";
        case FieldDescriptor::TYPE_FLOAT:
          return "Kind::Float";
        case FieldDescriptor::TYPE_BOOL:
          return "Kind::Bool";
        case FieldDescriptor::TYPE_ENUM:
          return "Kind::Enum";
        case FieldDescriptor::TYPE_STRING:
          return "Kind::String";
        case FieldDescriptor::TYPE_BYTES:
          return "Kind::ByteArray";
        default:
          return "Kind::Message";
      }
    }

    std::string oneof_type(const OneofDescriptor* o) const {
      std::string t = "std::variant<std::monostate";
      for (int i = 0; i < o->field_count(); ++i) t += ", " + scalar_type(o->field(i));
      return t + ">";
    }

    std::string member_type(const FieldDescriptor* f) const {
      if (f->is_map()) {
        return "std::map<" + scalar_type(f->message_type()->field(0)) + ", " +
               scalar_type(f->message_type()->field(1)) + ">";
      }
      if (f->is_repeated()) return "std::vector<" + scalar_type(f) + ">";
      if (f->type() == FieldDescriptor::TYPE_MESSAGE) return "::zun::duzerev::proto::Box<" + scalar_type(f) + ">";
      if (f->has_optional_keyword()) return "std::optional<" + scalar_type(f) + ">";
      return scalar_type(f);
    }

    // Messages in an order where each one's oneof payloads and map values (held by
    // value) come first; Box and std::vector members need only a declaration.
    std::vector<const Descriptor*> ordered() const {
      std::vector<const Descriptor*> out;
      std::set<const Descriptor*> done;
      std::set<const Descriptor*> visiting;
      std::function<void(const Descriptor*)> visit = [&](const Descriptor* d) {
        if (done.count(d) || d->file() != file) return;
        if (visiting.count(d)) {
          fail(d->name() + ": a oneof or map holds this message by value in a cycle");
          return;
        }
        visiting.insert(d);
        for (int i = 0; i < d->field_count(); ++i) {
          const FieldDescriptor* f = d->field(i);
          if (f->is_map()) {
            const FieldDescriptor* v = f->message_type()->field(1);
            if (v->type() == FieldDescriptor::TYPE_MESSAGE) visit(v->message_type());
          } else if (f->real_containing_oneof() && f->type() == FieldDescriptor::TYPE_MESSAGE) {
            visit(f->message_type());
          }
        }
        visiting.erase(d);
        done.insert(d);
        out.push_back(d);
      };
      for (int i = 0; i < file->message_type_count(); ++i) visit(file->message_type(i));
      return out;
    }

    // ---- header ----

    std::string header() const {
      std::ostringstream h;
      h << "// Generated by protoc-gen-zun from " << file->name() << ". Do not edit.\n#pragma once\n\n"
        << "#include <cstddef>\n#include <cstdint>\n#include <map>\n#include <optional>\n#include <span>\n"
        << "#include <string>\n#include <variant>\n#include <vector>\n\n"
        << "#include \"duzerev_protocol/message.h\"\n";
      for (int i = 0; i < file->dependency_count(); ++i) {
        const FileDescriptor* dep = file->dependency(i);
        if (dep->message_type_count() + dep->enum_type_count() == 0) continue;
        h << "#include \"" << p.prefix << "/" << stem_of(dep->name()) << ".h\"\n";
      }
      h << "\nnamespace " << ns_of(file) << " {\n\n";
      for (int i = 0; i < file->enum_type_count(); ++i) {
        const EnumDescriptor* e = file->enum_type(i);
        h << "enum class " << e->name() << " : std::int32_t {\n";
        for (int j = 0; j < e->value_count(); ++j) {
          h << "  " << enum_value_name(e->value(j)) << " = " << e->value(j)->number() << ",\n";
        }
        h << "};\n";
      }
      h << "\nnamespace desc {\n";
      for (int i = 0; i < file->enum_type_count(); ++i) {
        h << "extern const ::zun::duzerev::proto::EnumDesc " << file->enum_type(i)->name() << ";\n";
      }
      for (int i = 0; i < file->message_type_count(); ++i) {
        h << "extern const ::zun::duzerev::proto::MessageDesc " << file->message_type(i)->name() << ";\n";
      }
      const std::string stem = stem_of(file->name());
      h << "std::span<const ::zun::duzerev::proto::MessageDesc* const> file_" << stem << "_messages();\n"
        << "std::span<const ::zun::duzerev::proto::EnumDesc* const> file_" << stem << "_enums();\n"
        << "}  // namespace desc\n\n";
      for (int i = 0; i < file->enum_type_count(); ++i) {
        const EnumDescriptor* e = file->enum_type(i);
        h << "inline const ::zun::duzerev::proto::EnumDesc& enum_descriptor(" << e->name()
          << ") { return desc::" << e->name() << "; }\n";
      }
      h << "\n";
      for (int i = 0; i < file->message_type_count(); ++i) h << "struct " << file->message_type(i)->name() << ";\n";
      for (const Descriptor* d : ordered()) h << "\n" << message_struct(d);
      h << "\n}  // namespace " << ns_of(file) << "\n";
      return h.str();
    }

    std::string message_struct(const Descriptor* d) const {
      std::ostringstream s;
      std::set<const OneofDescriptor*> seen;
      s << "struct " << d->name() << " {\n";
      std::ostringstream getters;
      for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (const OneofDescriptor* o = f->real_containing_oneof()) {
          if (seen.insert(o).second) {
            for (int j = 0; j < o->field_count(); ++j) {
              s << "  static constexpr std::size_t " << camel(o->field(j)->name()) << " = " << j + 1 << ";\n";
            }
            s << "  " << oneof_type(o) << " " << member_name(o->name()) << ";\n";
          }
          continue;
        }
        const std::string name = member_name(f->name());
        s << "  " << member_type(f) << " " << name;
        if (!f->is_repeated() && f->type() != FieldDescriptor::TYPE_MESSAGE && !f->has_optional_keyword() &&
            f->type() != FieldDescriptor::TYPE_STRING && f->type() != FieldDescriptor::TYPE_BYTES) {
          s << "{}";
        }
        s << ";\n";
        if (f->type() == FieldDescriptor::TYPE_ENUM && !f->is_map()) {
          const std::string et = qualified(f->enum_type());
          if (f->is_repeated()) {
            getters << "  " << et << " typed_" << f->name() << "(std::size_t i) const { return "
                    << "::zun::duzerev::proto::enum_from_number<" << et << ">(" << name << "[i]); }\n";
          } else if (f->has_optional_keyword()) {
            getters << "  " << et << " typed_" << f->name() << "() const { return "
                    << "::zun::duzerev::proto::enum_from_number<" << et << ">(" << name << ".value_or(0)); }\n";
          } else {
            getters << "  " << et << " typed_" << f->name() << "() const { return "
                    << "::zun::duzerev::proto::enum_from_number<" << et << ">(" << name << "); }\n";
          }
        }
      }
      s << getters.str();
      s << "  static const ::zun::duzerev::proto::MessageDesc& descriptor() { return desc::" << d->name() << "; }\n";
      s << "  friend bool operator==(const " << d->name() << "&, const " << d->name() << "&) = default;\n";
      s << "};\n";
      return s.str();
    }

    // ---- source ----

    static std::string quoted(const std::string& t) { return "\"" + t + "\""; }

    std::string field_entry(const Descriptor* d, const FieldDescriptor* f) const {
      std::ostringstream s;
      const FieldDescriptor* value = f->is_map() ? f->message_type()->field(1) : f;
      s << "{.name = " << quoted(f->name()) << ", .number = " << f->number() << ", .offset = offsetof(" << d->name()
        << ", " << member_name(f->name()) << "), .kind = " << kind(value) << ", .label = ";
      if (f->is_map()) s << "Label::Map";
      else if (f->is_repeated()) s << "Label::Repeated";
      else if (f->type() == FieldDescriptor::TYPE_MESSAGE) s << "Label::Message";
      else if (f->has_optional_keyword()) s << "Label::Optional";
      else s << "Label::Singular";
      s << ", .secret = " << (is_secret(f) ? "true" : "false");
      if (value->type() == FieldDescriptor::TYPE_MESSAGE) s << ", .message = " << desc_ref(value->message_type());
      if (value->type() == FieldDescriptor::TYPE_ENUM) s << ", .enumeration = " << desc_ref(value->enum_type());
      if (f->is_map()) {
        s << ", .key_kind = " << kind(f->message_type()->field(0))
          << ", .map = &::zun::duzerev::proto::detail::MapOpsFor<" << member_type(f) << ">::ops";
      }
      s << "}";
      return s.str();
    }

    std::string source() const {
      std::ostringstream c;
      const std::string stem = stem_of(file->name());
      c << "// Generated by protoc-gen-zun from " << file->name() << ". Do not edit.\n"
        << "#include \"" << p.prefix << "/" << stem << ".h\"\n\n#include <cstddef>\n\n"
        << "#include \"duzerev_protocol/detail/tables.h\"\n\n"
        << "#pragma GCC diagnostic ignored \"-Winvalid-offsetof\"\n\n"
        << "namespace " << ns_of(file) << " {\n\n"
        << "using ::zun::duzerev::proto::EnumDesc;\nusing ::zun::duzerev::proto::EnumValueDesc;\n"
        << "using ::zun::duzerev::proto::FieldDesc;\nusing ::zun::duzerev::proto::Kind;\n"
        << "using ::zun::duzerev::proto::Label;\nusing ::zun::duzerev::proto::MessageDesc;\n"
        << "using ::zun::duzerev::proto::NumberSlot;\nusing ::zun::duzerev::proto::Slot;\n"
        << "using ::zun::duzerev::proto::VariantDesc;\n\n";
      for (int i = 0; i < file->enum_type_count(); ++i) c << enum_table(file->enum_type(i));
      for (int i = 0; i < file->message_type_count(); ++i) c << message_table(file->message_type(i));
      c << "namespace {\nconstexpr const MessageDesc* kMessages[] = {";
      for (int i = 0; i < file->message_type_count(); ++i) c << "&desc::" << file->message_type(i)->name() << ", ";
      c << "nullptr};\nconstexpr const EnumDesc* kEnums[] = {";
      for (int i = 0; i < file->enum_type_count(); ++i) c << "&desc::" << file->enum_type(i)->name() << ", ";
      c << "nullptr};\n}  // namespace\n\n"
        << "std::span<const MessageDesc* const> desc::file_" << stem << "_messages() { return {kMessages, "
        << file->message_type_count() << "}; }\n"
        << "std::span<const EnumDesc* const> desc::file_" << stem << "_enums() { return {kEnums, "
        << file->enum_type_count() << "}; }\n\n}  // namespace " << ns_of(file) << "\n";
      return c.str();
    }

    std::string enum_table(const EnumDescriptor* e) const {
      std::vector<std::pair<int, std::string>> values;
      for (int j = 0; j < e->value_count(); ++j)
        values.emplace_back(e->value(j)->number(), enum_value_name(e->value(j)));
      std::sort(values.begin(), values.end());
      bool dense = true;
      for (std::size_t j = 0; j < values.size(); ++j) dense = dense && values[j].first == static_cast<int>(j);
      std::ostringstream c;
      c << "namespace {\nconstexpr EnumValueDesc " << e->name() << "_values[] = {";
      for (const auto& [n, name] : values) c << "{" << n << ", " << quoted(name) << "}, ";
      c << "};\n}  // namespace\nconstinit const EnumDesc desc::" << e->name() << "{" << quoted(e->name()) << ", "
        << e->name() << "_values, " << values.size() << ", " << (dense ? "true" : "false") << "};\n\n";
      return c.str();
    }

    std::string message_table(const Descriptor* d) const {
      std::ostringstream c;
      const std::string n = d->name();
      // Declared order, a oneof as one member at its place.
      struct Member {
        const FieldDescriptor* field = nullptr;
        const OneofDescriptor* oneof = nullptr;
        int lowest = 0;
      };
      std::vector<Member> members;
      std::set<const OneofDescriptor*> seen;
      for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (const OneofDescriptor* o = f->real_containing_oneof()) {
          if (!seen.insert(o).second) continue;
          int lowest = o->field(0)->number();
          for (int j = 0; j < o->field_count(); ++j) lowest = std::min(lowest, o->field(j)->number());
          members.push_back({nullptr, o, lowest});
        } else {
          members.push_back({f, nullptr, f->number()});
        }
      }
      c << "namespace {\n";
      for (const Member& m : members) {
        if (!m.oneof) continue;
        c << "constexpr VariantDesc " << n << "_" << m.oneof->name() << "_variants[] = {\n";
        for (int j = 0; j < m.oneof->field_count(); ++j) {
          const FieldDescriptor* f = m.oneof->field(j);
          c << "    {" << f->number() << ", " << quoted(f->name()) << ", " << quoted(camel(f->name())) << ", "
            << kind(f) << ", " << (is_secret(f) ? "true" : "false") << ", "
            << (f->type() == FieldDescriptor::TYPE_MESSAGE ? desc_ref(f->message_type()) : "nullptr") << ", "
            << (f->type() == FieldDescriptor::TYPE_ENUM ? desc_ref(f->enum_type()) : "nullptr") << "},\n";
        }
        c << "};\n";
      }
      if (!members.empty()) {
        c << "constexpr FieldDesc " << n << "_fields[] = {\n";
        for (const Member& m : members) {
          if (m.oneof) {
            c << "    {.name = " << quoted(m.oneof->name()) << ", .offset = offsetof(" << n << ", "
              << member_name(m.oneof->name()) << "), .label = Label::Oneof, .variants = " << n << "_" << m.oneof->name()
              << "_variants, .variant_count = " << m.oneof->field_count()
              << ", .oneof = &::zun::duzerev::proto::detail::OneofOpsFor<" << oneof_type(m.oneof) << ">::ops},\n";
          } else {
            c << "    " << field_entry(d, m.field) << ",\n";
          }
        }
        c << "};\n";
        std::vector<std::size_t> order(members.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return members[a].lowest < members[b].lowest; });
        c << "constexpr std::uint16_t " << n << "_order[] = {";
        for (const std::size_t i : order) c << i << ", ";
        c << "};\n";
      }
      // number -> (member index + 1, variant)
      std::map<int, std::pair<std::size_t, int>> slots;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].oneof) {
          for (int j = 0; j < members[i].oneof->field_count(); ++j)
            slots[members[i].oneof->field(j)->number()] = {i + 1, j};
        } else {
          slots[members[i].field->number()] = {i + 1, 0};
        }
      }
      const int max_number = slots.empty() ? 0 : slots.rbegin()->first;
      const bool dense = !slots.empty() && max_number <= 1024;
      if (dense) {
        c << "constexpr Slot " << n << "_slots[] = {";
        for (int k = 0; k <= max_number; ++k) {
          const auto it = slots.find(k);
          if (it == slots.end()) c << "{0, 0}, ";
          else c << "{" << it->second.first << ", " << it->second.second << "}, ";
        }
        c << "};\n";
      } else if (!slots.empty()) {
        c << "constexpr NumberSlot " << n << "_slots[] = {";
        for (const auto& [k, v] : slots) c << "{" << k << ", {" << v.first << ", " << v.second << "}}, ";
        c << "};\n";
      }
      c << "}  // namespace\n";
      const std::string fields = members.empty() ? "nullptr" : n + "_fields";
      const std::string order = members.empty() ? "nullptr" : n + "_order";
      c << "constinit const MessageDesc desc::" << n << "{" << quoted(n) << ", " << fields << ", " << members.size()
        << ", " << order << ", ";
      if (dense) c << n << "_slots, " << max_number + 1 << ", nullptr, 0, ";
      else if (!slots.empty()) c << "nullptr, 0, " << n << "_slots, " << slots.size() << ", ";
      else c << "nullptr, 0, nullptr, 0, ";
      const std::string q = qualified(d);
      c << "&::zun::duzerev::proto::detail::create<" << q << ">, &::zun::duzerev::proto::detail::destroy<" << q
        << ">, &::zun::duzerev::proto::detail::move_assign<" << q << ">, &::zun::duzerev::proto::detail::list_size<"
        << q << ">, &::zun::duzerev::proto::detail::list_at<" << q << ">, &::zun::duzerev::proto::detail::list_push<"
        << q << ">, &::zun::duzerev::proto::detail::list_pop<" << q << ">};\n\n";
      return c.str();
    }
  };
};

}  // namespace

int main(int argc, char* argv[]) {
  Generator generator;
  return pb::compiler::PluginMain(argc, argv, &generator);
}
