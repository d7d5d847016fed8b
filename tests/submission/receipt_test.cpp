// The receipt's two written forms and get_receipt's reading of the file.
#include <gtest/gtest.h>

#include <functional>

#include "diagnostics/ipc_error.hpp"
#include "submission/submit_fixture.hpp"
#include "support/fifo.hpp"

namespace varnex::submission {
namespace {

using testing_support::golden;
using testing_support::put;
using testing_support::SubmitFixture;

// The members not set here keep their defaults, which the written forms show as null for
// server_receipt_hash and scenario_version, 0 for event_count and false for already_submitted.
Receipt sample_receipt() {
  Receipt r;
  r.submission_id = "sub-1";
  r.sha256 = "0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a";
  r.title = "Billing fix";
  r.submitted_at = "2026-12-15T10:00:00+00:00";
  r.file_count = 3;
  r.scenario_id = "Billing fix";
  r.platform_receipt_id = "sub-1";
  return r;
}

TEST(ReceiptForms, TheFileIsIndentedInDeclaredOrderAndTheResultCompact) {
  EXPECT_EQ(write_receipt_file(sample_receipt()), golden("submission/golden/receipt.json"));
  EXPECT_EQ(receipt_to_json(sample_receipt()),
            R"({"submission_id":"sub-1","sha256":"0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a",)"
            R"("server_receipt_hash":null,"title":"Billing fix","submitted_at":"2026-12-15T10:00:00+00:00",)"
            R"("file_count":3,"event_count":0,"already_submitted":false,"scenario_id":"Billing fix",)"
            R"("scenario_version":null,"platform_receipt_id":"sub-1"})");
}

class GetReceipt : public ::testing::Test, protected SubmitFixture {};

TEST_F(GetReceipt, ReadsTheFileAsTheRecordLayerDoes) {
  // The compact form with its optional values null. Several differently written files below have
  // to read back to exactly this text.
  const std::string bare =
      R"({"submission_id":"sub-1","sha256":"h","server_receipt_hash":null,"title":null,"submitted_at":"t",)"
      R"("file_count":3,"event_count":1,"already_submitted":false,"scenario_id":null,"scenario_version":null,)"
      R"("platform_receipt_id":null})";
  struct Case {
    const char* name;
    std::string file;
    std::string answer;  // the compact result, or the Io text
    bool ok;
  };
  // The columns in the error texts count characters up to where the reader stopped. The file
  // without file_count is 99 characters long and fails at its closing brace; the repeated sha256
  // fails at column 42, the closing quote of the second key, before its value is read.
  const std::vector<Case> cases = {
      {"optional values null", bare, bare, true},
      {"optional values missing",
       R"({"file_count":3,"submission_id":"sub-1","sha256":"h","submitted_at":"t","event_count":1,"already_submitted":false})",
       bare, true},
      {"the array of eleven values", R"(["sub-1","h",null,null,"t",3,1,false,null,null,null])", bare, true},
      {"an unknown member is ignored",
       R"({"submission_id":"sub-1","extra":{"x":[1]},"sha256":"h","submitted_at":"t","file_count":3,"event_count":1,"already_submitted":false})",
       bare, true},
      {"the golden file", golden("submission/golden/receipt.json"), receipt_to_json(sample_receipt()), true},
      {"no file_count",
       R"({"submission_id":"sub-1","sha256":"h","submitted_at":"t","event_count":1,"already_submitted":false})",
       "missing field `file_count` at line 1 column 99", false},
      {"a member twice", R"({"submission_id":"a","sha256":"h","sha256":"h"})",
       "duplicate field `sha256` at line 1 column 42", false},
      {"a count as text", R"({"file_count":"3"})", R"(invalid type: string "3", expected u64 at line 1 column 17)", false},
      {"ten values", R"(["sub-1","h",null,null,"t",3,1,false,null,null])",
       "invalid length 10, expected struct Receipt with 11 elements at line 1 column 47", false},
      // A value that is no record names the receipt with its length.
      {"a number", "5", "invalid type: integer `5`, expected struct Receipt with 11 elements at line 1 column 1",
       false},
      {"a text", R"("x")", R"(invalid type: string "x", expected struct Receipt with 11 elements at line 1 column 3)",
       false},
      {"null", "null", "invalid type: null, expected struct Receipt with 11 elements at line 1 column 4", false},
      {"not JSON", "{", "EOF while parsing an object at line 1 column 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the file of the one before, so a single session serves them all.
    put(receipt_path(root()), c.file);
    auto read = get_receipt(core.state);
    if (c.ok) {
      ASSERT_TRUE(read) << error_message(read.error());
      // Comparing the compact form checks the values that were read whatever the file's member
      // order, spacing or array form.
      EXPECT_EQ(receipt_to_json(*read), c.answer);
    } else {
      ASSERT_FALSE(read);
      // A damaged receipt is reported under the same kind as a failed read; only the text tells
      // them apart.
      EXPECT_EQ(read.error().kind(), ErrorKind::Io);
      EXPECT_EQ(read.error().text(), c.answer);
    }
  }
}

// What is no receipt file is named at once: a FIFO is not waited on, and a
// huge file is refused by its size instead of read whole.
TEST_F(GetReceipt, SomethingElseInTheReceiptsPlaceIsNamed) {
  const auto path = receipt_path(root());
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string text;
  };
  // The cap itself is still allowed: 1048576 bytes are read and 1048577 are refused. resize_file
  // needs an existing file and fills the added length with zero bytes, so " " grown to the cap has
  // its space at column 1 and a zero byte at column 2, where the parser stops.
  const std::vector<Case> cases = {
      {"a FIFO", [&] { testing_support::plant_fifo(path); }, "receipt.json is a FIFO, not a regular file"},
      {"a folder", [&] { std::filesystem::create_directory(path); }, "Is a directory (os error 21)"},
      {"one byte over the cap",
       [&] {
         put(path, "");
         std::filesystem::resize_file(path, kReceiptFileMaxBytes + 1);
       },
       "receipt.json is larger than 1048576 bytes"},
      // At the cap it is read, and is then no JSON.
      {"at the cap",
       [&] {
         put(path, " ");
         std::filesystem::resize_file(path, kReceiptFileMaxBytes);
       },
       "expected value at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The place is emptied first because the plants differ in type: a folder or FIFO left by one
    // case would get in the way of the next. The parent is then made again if need be.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path.parent_path());
    c.plant();
    // Run under a deadline so that a read stuck on the FIFO shows as a failed expectation instead
    // of hanging the test program.
    auto read = testing_support::within_deadline(path, [&] { return get_receipt(core.state); });
    EXPECT_TRUE(read.in_time) << "get_receipt waited on the file";
    ASSERT_FALSE(read.value);
    EXPECT_EQ(read.value.error().kind(), ErrorKind::Io);
    EXPECT_EQ(read.value.error().text(), c.text);
  }
}

// Each step takes away one more thing the call needs and checks which lack is reported, which
// fixes the order of the checks.
TEST_F(GetReceipt, AsksForTheSignInFirstThenTheWorkspaceThenTheFile) {
  auto missing = get_receipt(core.state);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError::io("No such file or directory (os error 2)"));

  put(receipt_path(root()), receipt_to_json(sample_receipt()));
  // The fixture's user source returns this optional, so emptying it signs the user out for the
  // next call. A readable receipt is in place at this point, and the sign-in is still asked for.
  user.reset();
  auto signed_out = get_receipt(core.state);
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), AppError::auth("Sign in to view your receipt"));
  EXPECT_EQ(into_ipc_error(signed_out.error(), nullptr)["code"], "auth_required");
  // With the file gone as well the answer stays the same, so a signed-out caller does not learn
  // whether a receipt exists.
  std::filesystem::remove(receipt_path(root()));
  EXPECT_EQ(get_receipt(core.state).error(), AppError::auth("Sign in to view your receipt"));

  user = "user-1";
  // Signed in again but with default session fields there is no workspace to look in. The receipt
  // file is also missing here, and the session's error comes first.
  core.state.update([](session::SessionFields& f) { f = session::SessionFields{}; });
  EXPECT_EQ(get_receipt(core.state).error(), AppError::no_session());
}

}  // namespace
}  // namespace varnex::submission
