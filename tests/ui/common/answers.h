// The answers a test gives to the modal windows that a command opens, on either implementation of
// the window framework ("Window" is how it names a window: a widget or a window handle).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace quenlow::gui {

// The answers, in the order the windows are to appear; each answer gets its window.
template <class Window>
class AnswerQueue {
 public:
  using Answer = std::function<void(Window)>;
  explicit AnswerQueue(std::vector<Answer> answers) : FAnswers(answers.begin(), answers.end()) {}

  int Left() const { return static_cast<int>(FAnswers.size()); }
  int Unexpected() const { return FUnexpected; }

 protected:
  // Gives "modal" the next answer. With none left it is counted as unexpected and false is returned:
  // the caller closes it.
  bool AnswerNext(Window modal) {
    if (FAnswers.empty()) {
      ++FUnexpected;
      return false;
    }
    Answer answer = std::move(FAnswers.front());
    FAnswers.pop_front();
    answer(modal);
    return true;
  }

 private:
  std::deque<Answer> FAnswers;
  int FUnexpected = 0;
};

// Every answer was used, and no window came that had none.
template <class Window>
void ExpectAllAnswered(const AnswerQueue<Window>& answers) {
  EXPECT_EQ(answers.Left(), 0) << "an expected window did not appear";
  EXPECT_EQ(answers.Unexpected(), 0) << "an unexpected window appeared";
}

}  // namespace quenlow::gui
