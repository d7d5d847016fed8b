// The writer: appends a declared value to one growing text in the compact or
// the indented style, and builds free values from records.
#include <charconv>

#include "records/json/detail/internal.hpp"

namespace varnex::json {

// Produces JSON text piece by piece, with each value, key and opening bracket passing through here
// first to get its separator. Three pieces of state decide it: a value after a key gets nothing,
// one at depth 0 gets nothing, and others get a comma unless they are first, plus a line break and
// indent in the indented style. The writer does not check nesting, so callers must pair begin with
// end and follow each key with one value. write drives it from a Type description, and build_value
// makes the same walk into a json tree.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (style_ == Style::compact) {
    if (!first_) out_.push_back(',');
  } else {
    out_ += first_ ? "\n" : ",\n";
    out_.append(2 * static_cast<std::size_t>(depth_), ' ');
  }
  first_ = false;
}

// The separator belongs to the enclosing level, so it is written before the depth goes up and
// first_ is reset for the new one.
void JsonWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  ++depth_;
  first_ = true;
}

void JsonWriter::close(char bracket) {
  --depth_;
  // The depth is already lowered, which lines the bracket up with the line that opened it. An
  // empty container still has first_ set and stays on one line as {} or [].
  if (!first_ && style_ == Style::indented) {
    out_.push_back('\n');
    out_.append(2 * static_cast<std::size_t>(depth_), ' ');
  }
  out_.push_back(bracket);
  // No stack of first_ flags is needed: a container just closed is itself an item of its parent,
  // so the next sibling needs a comma. In compact [[],1] this line is what puts the comma before
  // 1.
  first_ = false;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

// The key takes the comma and indent for the whole member, and after_key_ then keeps the value
// from adding its own; without it the compact text would read {"a":,1}. Two keys in a row would
// lose the separator between them.
void JsonWriter::key(std::string_view name) {
  before_value();
  detail::append_escaped(out_, name);
  out_ += style_ == Style::compact ? ":" : ": ";
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::unsigned_number(std::uint64_t value) {
  before_value();
  // The largest value, 18446744073709551615, has 20 digits, so the conversion always fits and its
  // error code needs no check.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::signed_number(std::int64_t value) {
  before_value();
  // The longest case is -9223372036854775808 with 20 characters, so 24 are enough here too.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::float_number(double value) {
  before_value();
  detail::append_float(out_, value);
}

void JsonWriter::string(std::string_view value) {
  before_value();
  // A long text (a file's) is sized first, so the output grows once to what
  // it holds instead of doubling past it beside its old copy; with room for
  // the rest of a record after it, which would otherwise double it at once.
  constexpr std::size_t kSizedFrom = 64 << 10;
  constexpr std::size_t kRoomAfter = 4 << 10;
  if (value.size() >= kSizedFrom) {
    // With 1000 bytes already written and a text that takes 70000, this reserves 1000 + 70000 +
    // 4096 = 75096.
    out_.reserve(out_.size() + static_cast<std::size_t>(json_string_bytes(value)) + kRoomAfter);
  }
  detail::append_escaped(out_, value);
}

namespace detail {
namespace {

using nlohmann::json;

// Recurses as deep as the value is nested. JSON text has no form for two of the kinds: a discarded
// value is written as null, and binary data as an array of numbers, so the bytes 1 and 255 become
// [1,255].
void write_free(JsonWriter& w, const json& v) {
  using V = json::value_t;
  switch (v.type()) {
    case V::null:
    case V::discarded: w.null(); return;
    case V::boolean: w.boolean(v.get<bool>()); return;
    case V::number_unsigned: w.unsigned_number(v.get<std::uint64_t>()); return;
    case V::number_integer: w.signed_number(v.get<std::int64_t>()); return;
    case V::number_float: w.float_number(v.get<double>()); return;
    case V::string: w.string(v.get_ref<const std::string&>()); return;
    case V::array:
      w.begin_array();
      for (const auto& item : v) write_free(w, item);
      w.end_array();
      return;
    case V::object:
      w.begin_object();
      for (const auto& [k, item] : v.get_ref<const json::object_t&>()) {
        w.key(k);
        write_free(w, item);
      }
      w.end_object();
      return;
    case V::binary:
      w.begin_array();
      for (auto byte : v.get_binary()) w.unsigned_number(byte);
      w.end_array();
      return;
  }
}

// All three conditions are needed: an absent optional without omit_absent is still written as
// null, and a present one that holds a JSON null is kept. Text and tree both ask here, so they
// leave out the same members.
bool left_out(const FieldDecl& f, const void* member) {
  return f.omit_absent && f.type->kind == Kind::optional && f.type->size(member) == 0;
}

const void* member_of(const FieldDecl& f, const void* record) {
  // The accessor only forms the member's address; nothing is written through it.
  return f.member(const_cast<void*>(record));
}

// Writes no brackets, so that a tagged union can put its tag in the same object ahead of the
// fields.
void write_fields(JsonWriter& w, const RecordDecl& decl, const void* value) {
  for (std::size_t i = 0; i < decl.count; ++i) {
    const FieldDecl& f = decl.fields[i];
    const void* m = member_of(f, value);
    if (left_out(f, m)) continue;
    w.key(f.key);
    write(w, *f.type, m);
  }
}

// The callback given to each captures nothing and gets one untyped pointer, so the writer and
// element type travel in this struct. It lives on the caller's stack for the length of that call.
struct MapWriteContext {
  JsonWriter* writer;
  const Type* element;
};

// The caller must have made out an object already; otherwise a record whose fields are all left
// out would not become {}. The tree sorts its keys, whereas write_fields keeps the declared order.
void build_fields(json& out, const RecordDecl& decl, const void* value) {
  for (std::size_t i = 0; i < decl.count; ++i) {
    const FieldDecl& f = decl.fields[i];
    const void* m = member_of(f, value);
    if (left_out(f, m)) continue;
    build_value(out[std::string(f.key)], *f.type, m);
  }
}

struct MapBuildContext {
  json* out;
  const Type* element;
};

}  // namespace

void write(JsonWriter& w, const Type& type, const void* value) {
  switch (type.kind) {
    case Kind::text: w.string(*static_cast<const std::string*>(value)); return;
    case Kind::u64:
    // Both kinds are read as 64 bits, so a usize member must have that width. The u32 case needs
    // its own read, or it would take in the bytes after the member.
    case Kind::usize: w.unsigned_number(*static_cast<const std::uint64_t*>(value)); return;
    case Kind::u32: w.unsigned_number(*static_cast<const std::uint32_t*>(value)); return;
    case Kind::i64: w.signed_number(*static_cast<const std::int64_t*>(value)); return;
    case Kind::flag: w.boolean(*static_cast<const bool*>(value)); return;
    case Kind::free: write_free(w, *static_cast<const json*>(value)); return;
    case Kind::optional:
      if (const void* inner = type.get(value, 0)) {
        write(w, *type.element, inner);
      } else {
        w.null();
      }
      return;
    case Kind::list: {
      w.begin_array();
      const std::size_t n = type.size(value);
      for (std::size_t i = 0; i < n; ++i) write(w, *type.element, type.get(value, i));
      w.end_array();
      return;
    }
    case Kind::map: {
      w.begin_object();
      MapWriteContext context{&w, type.element};
      type.each(
          value,
          [](void* c, const std::string& key, const void* item) {
            auto* ctx = static_cast<MapWriteContext*>(c);
            ctx->writer->key(key);
            write(*ctx->writer, *ctx->element, item);
          },
          &context);
      w.end_object();
      return;
    }
    case Kind::enumeration: w.string(type.enumeration->texts[type.enumeration->get(value)]); return;
    case Kind::record:
      w.begin_object();
      write_fields(w, *type.record, value);
      w.end_object();
      return;
    // The tag and the fields share one flat object, such as {"kind":"a","x":1}, the form that
    // read_union accepts. An alternative must not declare a field under the tag's key, or the name
    // would appear twice.
    case Kind::tagged: {
      const UnionDecl& u = *type.tagged;
      const std::size_t alt = u.index(value);
      w.begin_object();
      w.key(u.tag_key);
      w.string(u.alts[alt].tag);
      write_fields(w, *u.alts[alt].record, u.get(value));
      w.end_object();
      return;
    }
  }
}

void build_value(json& out, const Type& type, const void* value) {
  switch (type.kind) {
    case Kind::text: out = *static_cast<const std::string*>(value); return;
    case Kind::u64:
    case Kind::usize: out = *static_cast<const std::uint64_t*>(value); return;
    case Kind::u32: out = *static_cast<const std::uint32_t*>(value); return;
    case Kind::i64: out = *static_cast<const std::int64_t*>(value); return;
    case Kind::flag: out = *static_cast<const bool*>(value); return;
    case Kind::free: out = *static_cast<const json*>(value); return;
    case Kind::optional:
      if (const void* inner = type.get(value, 0)) {
        build_value(out, *type.element, inner);
      } else {
        out = nullptr;
      }
      return;
    case Kind::list: {
      out = json::array();
      const std::size_t n = type.size(value);
      // The reference from emplace_back holds only until the array grows again, so each element is
      // built completely before the next is added.
      for (std::size_t i = 0; i < n; ++i) build_value(out.emplace_back(), *type.element, type.get(value, i));
      return;
    }
    case Kind::map: {
      // Assigned even when there are no entries, so that an empty map becomes {} and not whatever
      // out held before.
      out = json::object();
      MapBuildContext context{&out, type.element};
      type.each(
          value,
          [](void* c, const std::string& key, const void* item) {
            auto* ctx = static_cast<MapBuildContext*>(c);
            build_value((*ctx->out)[key], *ctx->element, item);
          },
          &context);
      return;
    }
    case Kind::enumeration: out = std::string(type.enumeration->texts[type.enumeration->get(value)]); return;
    case Kind::record:
      out = json::object();
      build_fields(out, *type.record, value);
      return;
    case Kind::tagged: {
      const UnionDecl& u = *type.tagged;
      const std::size_t alt = u.index(value);
      out = json::object();
      out[std::string(u.tag_key)] = std::string(u.alts[alt].tag);
      build_fields(out, *u.alts[alt].record, u.get(value));
      return;
    }
  }
}

}  // namespace detail
}  // namespace varnex::json
