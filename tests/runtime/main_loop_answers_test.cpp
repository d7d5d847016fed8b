#include "runtime/main_loop_answers.hpp"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace varnex::runtime {
namespace {

TEST(MainLoopAnswers, EachIsAnsweredOnceByItsDialogOrByTheClose) {
  MainLoopAnswers<std::string> answers;
  auto chosen = answers.open();
  auto destroyed = answers.open();
  auto never_shown = answers.open();
  ASSERT_TRUE(chosen && destroyed && never_shown);

  // The dialog's choice, then its destroy notice: the choice stands.
  EXPECT_TRUE(answers.answer(chosen->id, "/home/c/project"));
  EXPECT_FALSE(answers.answer(chosen->id, "closed"));
  EXPECT_EQ(chosen->answer.get(), "/home/c/project");

  // Destroyed without a choice: its destroy notice answers.
  EXPECT_TRUE(answers.answer(destroyed->id, "closed"));
  EXPECT_EQ(destroyed->answer.get(), "closed");

  // A waiter whose dialog never came (its work dropped with the main loop)
  // is answered by the close, from another thread.
  std::string waited;
  std::thread waiter([&] { waited = never_shown->answer.get(); });
  answers.close("closed");
  waiter.join();
  EXPECT_EQ(waited, "closed");
  EXPECT_FALSE(answers.answer(never_shown->id, "/late"));
  // Nothing opens once closed: nobody would answer it.
  EXPECT_FALSE(answers.open());
}

}  // namespace
}  // namespace varnex::runtime
