// The organisation dialog's core: the checks of typed names, the requests, and the edit a
// department's new name and place make.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/BoxCore.h"
#include "console/ui/core/CommonObj.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"

using namespace corlane;

namespace {
// Calls the organisation dialog's core functions directly, with no window and no server. Load
// builds a small model in memory, and results are flattened to text for comparison: Dump writes a
// request as command, heads, state and session, and Bms writes departments as a list of ids. The
// order of JSON keys is therefore part of what is checked. Table-driven tests take their rows from
// the method of the same name ending in _data, which Qt Test runs first.
QString Dump(const TRequest& R) {
  return QString::fromStdString(R.Cmd + " " + R.Heads.dump() + " " + std::to_string(R.State) + " " + R.Session.dump());
}

/// Company 2 "c" with top departments 01 "A", 02 "B", 03 "C", and 0101 "A1" under 01.
void Load(TOrgModel& M) {
  // Company 3 gets no departments: it stands for an empty child list and for a company name
  // already taken.
  AddCompanies(M, {{2, "c"}, {3, "d"}});
  // Parents are listed before their children, and the last number is the place among siblings.
  for (const TDeptItem& d :
       std::vector<TDeptItem>{{"01", "", "A", 1}, {"02", "", "B", 2}, {"03", "", "C", 3}, {"0101", "01", "A1", 1}})
    AddDepartment(M, 2, d);
  // Called once all departments are in, before a test looks at the tree.
  TCommonObj::MemTreeInit(M);
}

QString Bms(const std::vector<TDepartment*>& Ds) {
  QStringList out;
  for (const TDepartment* d : Ds) out << QString::fromStdString(d->bm);
  return out.join(',');
}
}  // namespace

class BoxCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void Ids() {
    // Empty entries between or after commas are kept, so "01,02,,03" gives four. An empty text
    // gives no entries at all, not one empty entry, which matches JoinIds of an empty list.
    QCOMPARE(SplitIds("01,02,,03"), (std::vector<std::string>{"01", "02", "", "03"}));
    QCOMPARE(SplitIds(""), std::vector<std::string>{});
    QCOMPARE(SplitIds("01,"), (std::vector<std::string>{"01", ""}));
    QCOMPARE(JoinIds({"01", "02"}), std::string("01,02"));
    QCOMPARE(JoinIds({}), std::string());
  }

  void Children() {
    TOrgModel m;
    Load(m);
    // Only direct children count: 0101 is missing here and appears under 01. A null parent gives
    // an empty list.
    QCOMPARE(Bms(ChildEntries(m, m.Company(2))), QString("01,02,03"));
    QCOMPARE(Bms(ChildEntries(m, m.Department(2, "01"))), QString("0101"));
    QCOMPARE(Bms(ChildEntries(m, m.Company(3))), QString());
    QCOMPARE(Bms(ChildEntries(m, nullptr)), QString());
  }

  void CompanyNames_data() {
    QTest::addColumn<QString>("name");
    // Verdicts travel as int, which QFETCH can read without registering the enum as a metatype.
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("text");
    QTest::newRow("a new name") << "e" << int(TNameCheck::Send) << "";
    QTest::newRow("empty") << "" << int(TNameCheck::Empty) << "";
    // The model already holds "c", but as the name of company 2 itself, so the verdict is
    // Unchanged and not Refused.
    QTest::newRow("unchanged") << "c" << int(TNameCheck::Unchanged) << "";
    QTest::newRow("another company's") << "d" << int(TNameCheck::Refused) << "公司名称：'d' 已经存在！";
  }
  void CompanyNames() {
    QFETCH(QString, name);
    QFETCH(int, verdict);
    QFETCH(QString, text);
    TOrgModel m;
    Load(m);
    const TNameCheck c = CheckCompanyName(m, 2, "c", name.toStdString());
    QCOMPARE(int(c.Verdict), verdict);
    QCOMPARE(QString::fromStdString(c.Text), text);
  }

  void DeptNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("text");
    QTest::newRow("a new name") << "D" << int(TNameCheck::Send) << "";
    QTest::newRow("empty") << "" << int(TNameCheck::Empty) << "";
    QTest::newRow("a sibling's") << "B" << int(TNameCheck::Refused) << "同级部门下部门名称为 'B' 已经存在！";
    QTest::newRow("the parent's") << "P" << int(TNameCheck::Refused) << "添加的部门名称 'P' 和父部门名称相同！";
  }
  void DeptNames() {
    QFETCH(QString, name);
    QFETCH(int, verdict);
    QFETCH(QString, text);
    // The parent's name is passed with blanks around it. Typing "P" is still refused, so the
    // parent's name must be trimmed before the comparison, and the message shows it trimmed.
    const TNameCheck c = CheckDeptName(name.toStdString(), {"A", "B"}, " P ");
    QCOMPARE(int(c.Verdict), verdict);
    QCOMPARE(QString::fromStdString(c.Text), text);
  }

  void Requests_data() {
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("want");
    auto row = [](const char* Name, const TRequest& R, const char* Want) { QTest::newRow(Name) << Dump(R) << QString(Want); };
    row("a company's name", CompanyRenameRequest(2, "e"), R"(EnterPriseEdit {"eid":2,"name":"e"} 0 {"eid":2})");
    // The heads carry eid as text and an empty dept, since the department has no id yet. The
    // parent's number 7 and the entry to stand before, "0101", travel only in the session, for use
    // when the answer comes.
    row("a new department", DeptAddRequest(2, "01", "N", 7, "0101"),
        R"(DepartmentAdd {"dept":"","name":"N","superdept":"01","eid":"2"} 3 {"pdept":7,"before":"0101"})");
    // This request has no session, which dumps as null, and its state is -1.
    row("a department's order", DeptSortRequest(2, "", "02,01"),
        R"(DepartmentSort {"eid":"2","superdept":"","deptlist":"02,01","tag":0} -1 null)");
    // The same values appear twice in different types: eid and tag are text in the heads and
    // numbers in the session.
    row("users out of a department", EmpDeleteRequest("5,4", 2, "01", 0),
        R"(EmployeeDeleteByID {"userid":"5,4","eid":"2","dept":"01","tag":"0"} 1 {"userlist":"5,4","eid":2,"deptid":"01","tag":0})");
  }
  void Requests() {
    QFETCH(QString, got);
    QFETCH(QString, want);
    QCOMPARE(got, want);
  }

  // Department 02 ("B", between 01 and 03 of company 2) renamed or moved.
  void Edits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");  // "" the company, else a department id
    QTest::addColumn<QString>("before");  // "" last
    QTest::addColumn<QString>("want");    // "none": nothing to send; else "name superdept deptlist before"
    auto row = [](const char* Case, const char* Name, const char* Parent, const char* Before, const char* Want) {
      QTest::newRow(Case) << QString(Name) << QString(Parent) << QString(Before) << QString(Want);
    };
    // 03 already follows 02, so "before 03" is the present place.
    row("nothing changed", "B", "", "03", "none");
    // The place goes along, though only a list says the department moved.
    row("renamed only", "B2", "", "03", "B2   03");
    // The four parts are joined by single blanks, so an empty one leaves two blanks together. Here
    // superdept and before are empty, and 02 comes after its siblings 01 and 03.
    row("to the end", "B", "", "", "B  01,03,02 ");
    row("to the front", "B", "", "01", "B  02,01,03 01");
    // Under a new parent the list holds that parent's children: 0101 alone, then 02 added at the
    // end.
    row("under another department", "B", "01", "", "B 01 0101,02 ");
    row("under another, first", "B", "01", "0101", "B 01 02,0101 0101");
  }
  void Edits() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, before);
    QFETCH(QString, want);
    TOrgModel m;
    Load(m);
    TDepartment* dept = m.Department(2, "02");
    TDepartment* orig = m.Company(2);
    TDepartment* to = parent.isEmpty() ? orig : m.Department(2, parent.toStdString());
    std::vector<TDepartment*> siblings;
    // Leaves out the edited department, which is among the children when its parent stays the same
    // and would otherwise be listed twice. For the move to the front this gives 01,03, and the
    // plan puts 02 before 01.
    for (TDepartment* d : ChildEntries(m, to))
      if (d != dept) siblings.push_back(d);
    const TDepartment* pre = before.isEmpty() ? nullptr : m.Department(2, before.toStdString());
    const std::optional<TRequest> r = DeptEditPlan(m, *dept, name.toStdString(), *to, orig, siblings, pre);
    // No request means there is nothing to send, which only the "none" row expects.
    if (!r) {
      QCOMPARE(QString("none"), want);
      return;
    }
    QCOMPARE(r->Cmd, std::string("DepartmentEdit"));
    QCOMPARE(JsonText(r->Heads, "dept"), std::string("02"));
    // pdept is the number of the edited department itself, not that of its new parent.
    QCOMPARE(JsonInt(r->Session, "pdept"), dept->Ref());
    QCOMPARE(QString::fromStdString(JsonText(r->Heads, "name") + " " + JsonText(r->Heads, "superdept") + " " +
                                    JsonText(r->Session, "deptlist") + " " + JsonText(r->Session, "before")),
             want);
  }
};

ORV_CORE_TEST(BoxCoreTest)
#include "BoxCoreTest.moc"
