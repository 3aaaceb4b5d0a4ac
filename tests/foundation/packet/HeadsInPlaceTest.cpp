// Heads read in place from the heads line against the same heads read from the JSON tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packet/HeadsInPlace.h"
#include "packet/IMPacket.h"
#include "sys/RefCounted.h"

namespace {

// Holds the reads that work directly on the heads text to the answers a parsed JSON tree gives for
// the same text. CheckAgainstTree sends one text through the tree, the in-place readers and a
// packet, and TreeNames derives from the tree what HeadInPlaceNames ought to report. An in-place
// reader may decline by returning false, so the table test also demands a minimum number of
// answers. The remaining tests cover a short text read without a tree, and a packet whose heads
// change after its text was set.
struct TTreeNames {
  size_t Count = 0;
  std::string Sole;
};

// Only string elements count, and Sole survives only when there is exactly one.
// [1,null,["u9"],{"a":"u8"},"u1",true] gives 1 and "u1", because nested strings are not elements
// of this array. A missing head or one that is not an array gives 0 and an empty Sole.
TTreeNames TreeNames(const TJson& Heads, const std::string& Name) {
  TTreeNames out;
  const auto it = Heads.find(Name);
  if (it == Heads.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string() && ++out.Count == 1) out.Sole = v.get<std::string>();
  // Sole was filled at the first string, so a second one has to empty it again: ["u1","u2"] ends
  // as 2 and "".
  if (out.Count != 1) out.Sole.clear();
  return out;
}

// Every in-place read that answers agrees with the tree; returns how many answered.
int CheckAgainstTree(const std::string& Text) {
  const TJson tree = ParseJson(Text);
  const bool plain = PlainHeadsText(Text);
  // The implication runs one way: {"Flag":1.5} is an object in the tree, yet its text is not
  // plain.
  EXPECT_TRUE(!plain || tree.is_object()) << Text;
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  p->SetHeadsText(Text);
  EXPECT_EQ(p->HeadsIsValid(), tree.is_object()) << Text;
  // These checks must come before HeadsObject below, which builds the tree and drops the kept
  // text.
  EXPECT_EQ(p->HeadsText().empty(), !plain) << Text;
  int answered = 0;
  if (plain) {
    // No plain text in the table has a head named "x", so that name exercises the absent case.
    for (const std::string name : {"Flag", "Bodys", "groups", "Content-Encoding", "x"}) {
      EXPECT_EQ(HeadInPlaceFound(Text, name), tree.contains(name)) << Text << " " << name;
      // n starts at 0 while the default is 7, so a reader that answers for an absent head without
      // writing the default is caught.
      int32_t n = 0;
      if (HeadInPlaceInt(Text, name, 7, n)) {
        ++answered;
        EXPECT_EQ(n, JsonInt(tree, name, 7)) << Text << " " << name;
      }
      size_t count = 0;
      std::string_view sole;
      // A false result is no failure here; it only leaves the answer to the tree and is not
      // counted.
      if (HeadInPlaceNames(Text, name, count, sole)) {
        ++answered;
        const TTreeNames want = TreeNames(tree, name);
        EXPECT_EQ(count, want.Count) << Text << " " << name;
        EXPECT_EQ(std::string(sole), want.Sole) << Text << " " << name;
      }
    }
  }
  const TJson* built = p->HeadsObject();
  if (tree.is_object()) {
    EXPECT_TRUE(built && *built == tree) << Text;
    EXPECT_EQ(p->HeadsAsString(), JsonToAscii(tree)) << Text;
  } else {
    EXPECT_EQ(built, nullptr) << Text;
  }
  EXPECT_TRUE(p->HeadsText().empty()) << "the tree replaces the text: " << Text;
  return answered;
}

}  // namespace

TEST(HeadsInPlace, ReadsAgreeWithTheTree) {
  struct TCase {
    std::string Text;
    bool Plain;
  };
  // Plain states what PlainHeadsText accepts, not what is valid JSON. Depth includes the outer
  // object: 62 brackets inside it make 63 levels and pass, 63 make 64 and are refused.
  const std::vector<TCase> cases = {
      {R"({"Bodys":["u1"]})", true},
      {R"( { "Bodys" : [ "u1" ] , "Flag" : 0 } )", true},
      {R"({"Bodys":["u1","u2"],"groups":["g"]})", true},
      {R"({"Bodys":["u1"],"Bodys":["u2","u3"]})", true},  // the last one wins
      {R"({"Bodys":["u1","u2"],"Bodys":["u3"]})", true},
      {R"({"Bodys":"u1"})", true},  // not an array
      {R"({"Bodys":[1,null,["u9"],{"a":"u8"},"u1",true]})", true},
      {R"({"Bodys":["u\u0031"]})", true},  // an escaped element: the tree decides
      {R"({"Bodys":["a\"b"],"groups":["g\\"]})", true},
      {R"({"Bod\u0079s":["u1"]})", false},  // an escaped name: the tree decides
      {R"({"Bodys":["u1"],"x\n":1})", false},
      {R"({"Flag":null,"Bodys":["u1"]})", true},
      {R"({"Flag":-0,"Bodys":["u1"]})", true},
      {R"({"Flag":2,"Flag":0})", true},
      {R"({"Flag":"0","Bodys":["u1"]})", true},
      {R"({"Flag":1.5})", false},
      {R"({"Flag":1e3})", false},
      {R"({"Flag":123456789012})", true},
      {R"({"Flag":-2147483649})", true},
      {R"({"Flag":true})", true},
      {R"({"Flag":01})", false},
      {R"({"groups":[],"Bodys":[]})", true},
      {R"({"groups":[7],"Bodys":["u1"]})", true},
      {R"({"Content-Encoding":"ZIP"})", true},
      {"{\"Bodys\":[\"caf\xC3\xA9\"]}", false},  // raw UTF-8: the tree decides
      {"{\"Bodys\":[\"\xFF\"]}", false},
      {R"({"Bodys":["u1"]} x)", false},
      {R"({"Bodys":["u1"],})", false},
      {R"({"Bodys":["u1"])", false},
      {R"(["u1"])", false},
      {R"("text")", false},
      {R"({})", true},
      {R"({"a":"\ud800"})", false},
      {R"({"a":"\ud83d\ude00"})", true},
      {R"({"a":)" + std::string(70, '[') + std::string(70, ']') + "}", false},
      {"{\"a\":" + std::string(62, '[') + std::string(62, ']') + "}", true},
      {"{\"a\":" + std::string(63, '[') + std::string(63, ']') + "}", false},
  };
  int answered = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(PlainHeadsText(c.Text), c.Plain) << c.Text;
    answered += CheckAgainstTree(c.Text);
  }
  // The 22 plain texts, five names and two readers allow at most 220 answers. Without this floor,
  // readers that declined everything would pass.
  EXPECT_GT(answered, 100);
}

TEST(HeadsInPlace, TheCommonMessageIsReadInPlace) {
  const std::string text = R"({"Bodys":["u100123"]})";
  // Starts at 9 so that the expected 0 can only come from the default for the absent Flag.
  int32_t flag = 9;
  size_t count = 0;
  std::string_view sole;
  ASSERT_TRUE(HeadInPlaceInt(text, "Flag", 0, flag));
  EXPECT_EQ(flag, 0);
  ASSERT_TRUE(HeadInPlaceNames(text, "Bodys", count, sole));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(sole, "u100123");
  size_t escapedCount = 0;
  EXPECT_FALSE(HeadInPlaceNames(R"({"Bodys":["u\u0031"]})", "Bodys", escapedCount, sole));
}

TEST(HeadsInPlace, ChangedHeadsAreWrittenFromTheTree) {
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  p->SetHeadsText(R"({"Bodys":["u1"],"Content-Encoding":""})");
  // Without this the later check for an empty text would prove nothing about the change.
  ASSERT_FALSE(p->HeadsText().empty());
  // Heads() hands out the tree for writing; from here on the original text would be out of date.
  p->Heads()["Flag"] = 3;
  EXPECT_TRUE(p->HeadsText().empty());
  EXPECT_EQ(p->HeadsAsString(), R"({"Bodys":["u1"],"Content-Encoding":"","Flag":3})");
  p->SetHeadsText(R"({"x":1})");
  // Replacing the heads outright must also drop the text set just before, or "x" would still be
  // written.
  p->SetHeads(NewJsonObject());
  EXPECT_TRUE(p->HeadsText().empty());
  EXPECT_EQ(p->HeadsAsString(), "{}");
}
