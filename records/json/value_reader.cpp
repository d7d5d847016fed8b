// Reading declared types from a parsed value (nlohmann::json): command
// arguments, replies first taken as free values, and the members that the
// text reader buffers for a tagged union. Failures have no position.
#include <string>

#include "records/json/detail/internal.hpp"

namespace varnex::json::detail {
namespace {

using nlohmann::json;

// Walks a parsed JSON value and a runtime Type description side by side and stores what it finds
// through untyped pointers. read switches on the kind and calls itself for elements, while records
// and tagged unions go through read_members for objects and read_elements for arrays. A mismatch
// leaves as a thrown Failure, which read_value turns into a returned error and the other entry
// points let pass. What was stored before a failure stays in out, so a failed read can leave it
// half filled.
class ValueReader {
 public:
  explicit ValueReader(bool may_move) : may_move_(may_move) {}

  void read(const json& v, const Type& type, void* out) {
    switch (type.kind) {
      case Kind::text:
        if (!v.is_string()) fail(invalid_type(describe(v), "a string"));
        *static_cast<std::string*>(out) = take_string(v);
        return;
      case Kind::u64:
      case Kind::usize:
      case Kind::u32:
      case Kind::i64: read_integer(v, type, out); return;
      case Kind::flag:
        if (!v.is_boolean()) fail(invalid_type(describe(v), "a boolean"));
        *static_cast<bool*>(out) = v.get<bool>();
        return;
      case Kind::free:
        // With may_move_ set the source loses its contents despite the const reference: the json
        // taken here is left null. The caller's value must therefore not be a const object, nor be
        // needed afterwards, even if the read fails further on.
        if (may_move_) {
          *static_cast<json*>(out) = std::move(const_cast<json&>(v));
        } else {
          *static_cast<json*>(out) = v;
        }
        return;
      case Kind::optional:
        // Null is caught before the element type sees it, so an optional free value given null
        // ends up empty and does not hold a JSON null.
        if (v.is_null()) {
          type.clear(out);
        } else {
          read(v, *type.element, type.add(out));
        }
        return;
      case Kind::list:
        if (!v.is_array()) fail(invalid_type(describe(v), "a sequence"));
        // Cleared only after the kind check, so a value of the wrong kind leaves the old elements
        // alone, while an array replaces them instead of adding to them.
        type.clear(out);
        for (const auto& item : v) read(item, *type.element, type.add(out));
        return;
      case Kind::map:
        if (!v.is_object()) fail(invalid_type(describe(v), "a map"));
        type.clear(out);
        for (const auto& [key, item] : v.get_ref<const json::object_t&>()) {
          read(item, *type.element, type.add_key(out, std::string(key)));
        }
        return;
      case Kind::enumeration: read_enum(v, *type.enumeration, out); return;
      case Kind::record: read_record(v, *type.record, out, nullptr); return;
      case Kind::tagged: read_union(v, *type.tagged, out); return;
    }
  }

  // Reads members by name in whatever order they come. Unknown names are ignored, and an absent
  // field that is not required keeps what out already held, which is how a record's member
  // initialisers act as defaults.
  template <class It>
  void read_members(It begin, It end, const RecordDecl& decl, void* out, std::string_view skip) {
    std::uint64_t seen = 0;
    std::size_t hint = 0;
    for (auto it = begin; it != end; ++it) {
      const std::string& key = it->first;
      // An empty skip means that nothing is skipped; without the first test a member whose name is
      // empty would be dropped before the lookup.
      if (!skip.empty() && key == skip) continue;
      const int i = find_field(decl, key, hint);
      if (i < 0) continue;
      // One bit per field in a 64-bit mask, so a record read by name can have at most 64 fields.
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) fail(duplicate_field(key));
      seen |= bit;
      hint = static_cast<std::size_t>(i) + 1;
      const FieldDecl& f = decl.fields[i];
      read(it->second, *f.type, f.member(out));
    }
    for (std::size_t i = 0; i < decl.count; ++i) {
      const FieldDecl& f = decl.fields[i];
      if ((seen >> i) & 1) continue;
      if (f.presence == Presence::required) fail(missing_field(f.key));
    }
  }

  // Reads fields by position. Unlike the reading by name, an optional field needs its element
  // here, and only defaulted ones may be missing at the end: for required, optional, defaulted,
  // one element fails with length 1 and two are enough. Surplus elements are an error. The union
  // in within only affects the error text.
  void read_elements(const json* items, std::size_t n, const RecordDecl& decl, void* out,
                     const UnionDecl* within) {
    for (std::size_t i = 0; i < decl.count; ++i) {
      const FieldDecl& f = decl.fields[i];
      if (i >= n) {
        for (std::size_t j = i; j < decl.count; ++j) {
          if (decl.fields[j].presence != Presence::defaulted) fail(invalid_length(j, length_text(decl, within)));
        }
        return;
      }
      read(items[i], *f.type, f.member(out));
    }
    if (n > decl.count) fail(invalid_length(n, "fewer elements in array"));
  }

 private:
  std::string take_string(const json& v) {
    const auto& s = v.get_ref<const std::string&>();
    if (may_move_) return std::move(const_cast<std::string&>(s));
    return s;
  }

  void read_integer(const json& v, const Type& type, void* out) {
    // The unsigned test must come first, because is_number_integer is also true for unsigned
    // numbers and 18446744073709551615 would be read as -1. A float such as 3.0 matches neither
    // test and is refused.
    if (v.is_number_unsigned()) {
      store_unsigned(type, v.get<std::uint64_t>(), out);
    } else if (v.is_number_integer()) {
      store_signed(type, v.get<std::int64_t>(), out);
    } else {
      fail(invalid_type(describe(v), type_text(type)));
    }
  }

  // Takes the variant as a text or as an object whose single key names it: "a" and {"a": null}
  // give the same result. The name is looked up before the payload is checked, so an unknown name
  // is reported first.
  void read_enum(const json& v, const EnumDecl& decl, void* out) {
    const std::string* text = nullptr;
    if (v.is_string()) {
      text = &v.get_ref<const std::string&>();
    } else if (v.is_object()) {
      if (v.size() != 1) fail(invalid_value("map", "map with a single key"));
      text = &v.begin().key();
    } else {
      fail(invalid_type(describe(v), "string or map"));
    }
    const int i = find_text(decl.texts, decl.count, *text);
    if (i < 0) fail(unknown_variant(*text, decl.texts, decl.count));
    if (v.is_object() && !v.begin()->is_null()) fail(invalid_type(describe(*v.begin()), "unit"));
    decl.set(out, static_cast<std::size_t>(i));
  }

  void read_record(const json& v, const RecordDecl& decl, void* out, const UnionDecl* within) {
    if (v.is_object()) {
      const auto& obj = v.get_ref<const json::object_t&>();
      read_members(obj.begin(), obj.end(), decl, out, {});
    } else if (v.is_array()) {
      const auto& arr = v.get_ref<const json::array_t&>();
      read_elements(arr.data(), arr.size(), decl, out, within);
    } else {
      fail(invalid_type(describe(v), type_error_text(decl, within)));
    }
  }

  std::size_t read_tag(const json& v, const UnionDecl& decl) {
    if (!v.is_string()) fail(invalid_type(describe(v), "variant identifier"));
    return find_alternative(decl, v.get_ref<const std::string&>());
  }

  // The whole value is at hand, so the tag may stand anywhere in an object; in an array it must be
  // the first element, and ["a", 1, 2] reads 1 and 2 into the first two fields of that
  // alternative. A missing tag or one that is not a string fails before emplace, so out is still
  // untouched then.
  void read_union(const json& v, const UnionDecl& decl, void* out) {
    if (v.is_object()) {
      const auto& obj = v.get_ref<const json::object_t&>();
      const auto tag = obj.find(std::string(decl.tag_key));
      if (tag == obj.end()) fail(missing_field(decl.tag_key));
      const std::size_t alt = read_tag(tag->second, decl);
      read_members(obj.begin(), obj.end(), *decl.alts[alt].record, decl.emplace(out, alt), decl.tag_key);
    } else if (v.is_array()) {
      const auto& arr = v.get_ref<const json::array_t&>();
      if (arr.empty()) fail(missing_field(decl.tag_key));
      const std::size_t alt = read_tag(arr[0], decl);
      read_elements(arr.data() + 1, arr.size() - 1, *decl.alts[alt].record, decl.emplace(out, alt), &decl);
    } else {
      fail(invalid_type(describe(v), std::string("internally tagged enum ") + std::string(decl.name)));
    }
  }

  bool may_move_;
};

}  // namespace

void read_from_value(const json& value, const Type& type, void* out, bool may_move) {
  ValueReader(may_move).read(value, type, out);
}

// The alternative is already chosen, so no tag is looked for or skipped here. The reader may move,
// which leaves the buffered members spent after the call.
void read_variant_members(Members& members, const UnionDecl& decl, std::size_t alt, void* out) {
  ValueReader(true).read_members(members.begin(), members.end(), *decl.alts[alt].record,
                                 decl.emplace(out, alt), {});
}

void read_variant_elements(std::vector<json>& elements, const UnionDecl& decl, std::size_t alt, void* out) {
  ValueReader(true).read_elements(elements.data(), elements.size(), *decl.alts[alt].record,
                                  decl.emplace(out, alt), &decl);
}

// Only Failure becomes a result; other exceptions, such as a failed allocation, still reach the
// caller.
std::optional<JsonReadError> read_value(const json& value, const Type& type, void* out, bool may_move) {
  try {
    read_from_value(value, type, out, may_move);
  } catch (Failure& f) {
    return JsonReadError{std::move(f.message), std::nullopt};
  }
  return std::nullopt;
}

}  // namespace varnex::json::detail
