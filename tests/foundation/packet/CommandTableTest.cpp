// TCommandTable: rows in order, exact lookup, the unknown handler, a repeated command.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "packet/CommandTable.h"

namespace {
// Each handler logs its name and argument in Calls, so a test can check which one ran, in what
// order and with what value.
struct TService {
  std::vector<std::string> Calls;
  void OnHEAT(int n) { Calls.push_back("HEAT " + std::to_string(n)); }
  void OnMSG(int n) { Calls.push_back("MSG " + std::to_string(n)); }
  void OnUnknownCommand(int n) { Calls.push_back("? " + std::to_string(n)); }
};

// Lets a table for a derived class mix its own handlers with those inherited from the base.
struct TDerived : TService {
  void OnExtra(int n) { Calls.push_back("extra " + std::to_string(n)); }
};

using TTextTable = TCommands<TService, std::string, int>;

// Returns the message of the runtime_error that Make raises, or "no raise", which then shows up in
// the failed comparison. An exception of another type passes through and fails the test.
std::string RaiseText(const auto& Make) {
  try {
    Make();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no raise";
}
}  // namespace

TEST(CommandTable, DispatchesByExactNameAndSendsTheRestToTheUnknownHandler) {
  const TTextTable t({{"HEAT", &TService::OnHEAT}, {"MSG", &TService::OnMSG}}, &TService::OnUnknownCommand);
  TService s;
  struct TCase {
    std::string Cmd;
    bool Known;
  };
  // Letter case and trailing spaces count, and an empty name is simply unknown. Dispatch returns
  // false for these even though the unknown handler runs, hence the three "? 1" entries below.
  for (const TCase& c : {TCase{"HEAT", true}, {"MSG", true}, {"heat", false}, {"HEAT ", false}, {"", false}})
    EXPECT_EQ(t.Dispatch(s, c.Cmd, 1), c.Known) << c.Cmd;
  EXPECT_EQ(s.Calls, (std::vector<std::string>{"HEAT 1", "MSG 1", "? 1", "? 1", "? 1"}));
  EXPECT_EQ(t.Names(), (std::vector<std::string>{"HEAT", "MSG"}));
  EXPECT_TRUE(t.Has("MSG"));
  EXPECT_FALSE(t.Has("msg"));
  EXPECT_EQ(t.Find("HEAT")->Handler, &TService::OnHEAT);
  EXPECT_EQ(t.Find("LOGIN"), nullptr);
}

TEST(CommandTable, WithoutAnUnknownHandlerAnUnknownCommandIsIgnored) {
  // The larger command comes first on purpose of the check on Names() below: it gives 1025, 1, the
  // order of the rows and not a sorted one.
  const TCommands<TDerived, int, int> t({{1025, &TDerived::OnExtra}, {1, &TService::OnHEAT}});
  TDerived s;
  EXPECT_TRUE(t.Dispatch(s, 1, 7));
  EXPECT_FALSE(t.Dispatch(s, 2, 7));
  EXPECT_TRUE(t.Dispatch(s, 1025, 8));
  EXPECT_EQ(s.Calls, (std::vector<std::string>{"HEAT 7", "extra 8"}));
  EXPECT_EQ(t.Names(), (std::vector<int>{1025, 1}));
}

TEST(CommandTable, ARepeatedCommandRaisesAtConstruction) {
  EXPECT_EQ(RaiseText([] {
              TTextTable t({{"HEAT", &TService::OnHEAT}, {"MSG", &TService::OnMSG}, {"HEAT", &TService::OnMSG}});
            }),
            "TIMServerPacketDisptachor RegisterProcess Error Cmd:HEAT");
  // Repeating the very same handler is refused too, and a numeric command appears in the message
  // as decimal text.
  EXPECT_EQ(RaiseText([] {
              TCommands<TService, int, int> t({{130, &TService::OnHEAT}, {130, &TService::OnHEAT}});
            }),
            "TIMServerPacketDisptachor RegisterProcess Error Cmd:130");
}

TEST(CommandTable, RowsMayCarryFieldsOfTheirOwn) {
  // Form is an extra field that the table keeps with the row and hands back through Find, while
  // Dispatch still calls Handler.
  struct TRow {
    std::string Name;
    char Form;
    void (TService::*Handler)(int);
  };
  const TCommandTable<TRow> t({{"HEAT", 'E', &TService::OnHEAT}, {"MSG", 'N', &TService::OnMSG}});
  EXPECT_EQ(t.Find("MSG")->Form, 'N');
  EXPECT_EQ(t.Rows().front().Name, "HEAT");
  TService s;
  EXPECT_TRUE(t.Dispatch(s, "MSG", 3));
  EXPECT_EQ(s.Calls, std::vector<std::string>{"MSG 3"});
}
