// Fields a record inherits: declared in the record's own table, read and
// written like its own, also when the base does not start the record.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "records/json/json.hpp"

namespace varnex::testing_records {
namespace {

struct Shared {
  std::string name;
  std::optional<std::uint32_t> count;
};

// Something ahead of the shared base, so that it stands at an offset.
struct Ahead {
  std::uint64_t filler[3] = {7, 8, 9};
};

struct Inheriting : Ahead, Shared {
  std::string own;
};
constexpr auto json_declaration(json::tag<Inheriting>) {
  using R = Inheriting;
  return json::record<R>("Inheriting", json::field<&R::own>("own", json::required),
                         json::field<&R::name, R>("name", json::required),
                         json::field<&R::count, R>("count", json::optional));
}

// The same record with the fields its own, under the same name.
struct Flat {
  std::string own;
  std::string name;
  std::optional<std::uint32_t> count;
};
constexpr auto json_declaration(json::tag<Flat>) {
  using R = Flat;
  return json::record<R>("Inheriting", json::field<&R::own>("own", json::required),
                         json::field<&R::name>("name", json::required),
                         json::field<&R::count>("count", json::optional));
}

TEST(InheritedFields, AreWrittenInTheDeclaredOrder) {
  Inheriting value;
  value.own = "o";
  value.name = "n";
  value.count = 5;
  EXPECT_EQ(json::to_json_text(value), R"({"own":"o","name":"n","count":5})");
  value.count.reset();
  EXPECT_EQ(json::to_json_text(value), R"({"own":"o","name":"n","count":null})");
  EXPECT_EQ(json::to_json_value(value), nlohmann::json::parse(R"({"own":"o","name":"n","count":null})"));
}

TEST(InheritedFields, AreReadFromTextAndFromAValue) {
  for (const std::string text : {R"({"count":3,"name":"n","own":"o"})", R"(["o","n",3])"}) {
    SCOPED_TRACE(text);
    for (const auto& read : {json::read_json<Inheriting>(text),
                             json::read_json<Inheriting>(nlohmann::json::parse(text))}) {
      ASSERT_TRUE(read) << read.error().display();
      EXPECT_EQ(read->own, "o");
      EXPECT_EQ(read->name, "n");
      EXPECT_EQ(read->count, 3u);
      EXPECT_EQ(read->filler[0], 7u);
      EXPECT_EQ(read->filler[2], 9u);
    }
  }
}

TEST(InheritedFields, FailLikeTheRecordsOwn) {
  for (const std::string text : {R"({"own":"o"})", R"({"own":"o","name":"n","name":"m"})", R"({"own":"o","name":1})",
                                 R"({"own":"o","name":"n","count":-1})", R"(["o"])", R"(7)"}) {
    SCOPED_TRACE(text);
    auto inheriting = json::read_json<Inheriting>(text);
    auto flat = json::read_json<Flat>(text);
    ASSERT_FALSE(inheriting);
    ASSERT_FALSE(flat);
    EXPECT_EQ(inheriting.error(), flat.error());
  }
}

}  // namespace
}  // namespace varnex::testing_records
