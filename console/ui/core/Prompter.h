#pragma once
// Prompter: how the console shows its message boxes, so that tests can answer them.
// Main thread.
#include <string>

namespace corlane {

class Prompter {
 public:
  virtual ~Prompter() = default;
  /// An information box with OK.
  virtual void Information(const std::string& Title, const std::string& Text) = 0;
  /// A question with OK and Cancel: true for OK.
  virtual bool Confirm(const std::string& Title, const std::string& Text) = 0;
};

/// The prompter the console's forms use (set by the program, or by a test).
Prompter& ConsolePrompter();
/// Not owned; nil restores the built-in one that answers nothing (OK to every question).
void SetConsolePrompter(Prompter* P);

}  // namespace corlane
