/*
 * Keeps one program-wide prompter pointer that starts at a silent built-in object and is never
 * null, so forms can ask without checking.
 */
#include "console/ui/core/Prompter.h"

namespace corlane {

namespace {
class TSilentPrompter : public Prompter {
 public:
  void Information(const std::string&, const std::string&) override {}
  bool Confirm(const std::string&, const std::string&) override { return true; }
};
TSilentPrompter GSilent;
Prompter* GPrompter = &GSilent;
}  // namespace

Prompter& ConsolePrompter() { return *GPrompter; }
void SetConsolePrompter(Prompter* P) { GPrompter = P ? P : &GSilent; }

}  // namespace corlane
