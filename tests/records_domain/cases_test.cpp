/*
 * Runs each table case's reader on its input and compares texts.
 */
#include "cases.hpp"

namespace records_test {

TEST_P(RecordCases, ReadsAsThePageGetsIt) {
  const Case& c = GetParam();
  EXPECT_EQ(c.outcome(c.input), c.expected) << c.input;
}

}  // namespace records_test
