/*
 * Checks how Tcommon splits delimited text and turns query results into JSON. The database tests
 * insert two rows, open one result and pass it to both converters in turn, so a result can be read
 * more than once.
 */
#include "DbTestFixture.h"
#include "db/Common.h"
#include "db/QryPool.h"

namespace {

TEST(CommonTest, StringToStringsTrimsOnlyTheLastPart) {
  struct Case {
    const char* text;
    TStringList want;
  };
  // Text without a separator is its own last part, which is why " single " is trimmed while " b "
  // keeps its blanks. Trailing separators yield empty parts.
  const Case cases[] = {
      {"a, b ,c ", {"a", " b ", "c"}},
      {" single ", {"single"}},
      {"", {""}},
      {"a,,", {"a", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Tcommon::StringToStrings(",", c.text), c.want);
  }
}

using CommonDbTest = DbTest;

TEST_F(CommonDbTest, RowsBecomeJsonText) {
  TQryPool qry(*FPool);
  TDbQuery q = qry.Pop();
  q.ExecSQL("INSERT INTO role (roleid, caption, companyid, des) VALUES (?, ?, ?, ?), (?, ?, ?, ?)",
            {int64_t{12}, std::string(" admins "), int64_t{3}, std::string("x"), int64_t{13}, std::string("users"), int64_t{3},
             std::string("y")});
  TDbResult r = q.Open("SELECT roleid, caption FROM role ORDER BY roleid");

  TJson array, last;
  // The array gets one object per row, and the third argument ends up holding the last row; the
  // caption loses its outer blanks.
  Tcommon::getQryInfoToObj(r, array, last);
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(array[0]["roleid"], "12");  // numbers arrive as text
  EXPECT_EQ(array[0]["caption"], "admins");
  EXPECT_EQ(last["roleid"], "13");

  TJson obj = NewJsonObject();
  // Rows are written into the same object under the same column names, so each one overwrites the
  // one before.
  Tcommon::getQryInfoToObjAttr(r, obj);
  EXPECT_EQ(obj["roleid"], "13");  // the last row wins
  EXPECT_EQ(obj["caption"], "users");
}

}  // namespace
