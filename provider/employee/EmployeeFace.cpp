// Face pictures: a new picture under a new name, the old one removed; reading one back.
#include <unistd.h>

#include <cctype>
#include <exception>
#include <filesystem>

#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "db/DbConnection.h"
#include "employee/Employee.h"
#include "log/SysLog.h"

namespace tessaloy {

namespace {
// A dot followed by letters and digits only.
bool IsFileExtension(const std::string& s) {
  // The shortest extension accepted is a dot and one character. ".jpg" passes, ".tar.gz" fails at
  // its second dot, and a suffix with a slash fails too, so it cannot add a directory to the file
  // name.
  if (s.size() < 2 || s[0] != '.') return false;
  for (size_t i = 1; i < s.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(s[i]))) return false;
  return true;
}
}  // namespace

// Runs on the caller's query object, so no second one is taken from the pool. An empty result
// means either an unknown user or a row without a picture.
std::string TEmployee::FaceId(TDbQuery& Query, int64_t UserId) {
  const TDbResult r = Query.Open("SELECT faceid FROM employee WHERE userid = ?", {UserId});
  return r.Empty() ? std::string() : r.Text(0, 0);
}

// Kinds other than 3 give an empty text, which a caller cannot tell from a failed save.
std::string TEmployee::ModifyuserFaceinfo(int64_t UserId, int Kind, const std::string& Suffix, TSharedMemory& Picture) {
  return Kind == 3 ? SaveFacePicture(UserId, Suffix, Picture) : std::string();
}

// The file is written before the row names it, so a failed write leaves the row pointing at the
// old picture.
std::string TEmployee::SaveFacePicture(int64_t UserId, const std::string& Suffix, TSharedMemory& Picture) {
  const std::string name = NewGuidString() + (IsFileExtension(Suffix) ? Suffix : ".jpg");
  const std::string file = *FFiles.FaceFile(name);
  if (!WriteFaceFile(file, Picture)) return {};
  if (!SaveFaceId(UserId, name)) {
    // A picture no row names would never be removed.
    ::unlink(file.c_str());
    return {};
  }
  return name;
}

bool TEmployee::WriteFaceFile(const std::string& FileName, TSharedMemory& Picture) {
  std::error_code ec;
  return ReplaceFile(FileName, Picture.View()) && std::filesystem::exists(FileName, ec);
}

// The row lock makes concurrent changes queue up: if one replaces A by B, the next reads B as its
// old name and removes B, so no picture is skipped.
bool TEmployee::SaveFaceId(int64_t UserId, const std::string& Name) {
  std::string old;
  try {
    TDbQuery q = FQryPool.Pop();
    TDbConnection& c = q.Connection();
    c.StartTransaction();
    const TDbResult r = c.Query("SELECT faceid FROM employee WHERE userid = ? FOR UPDATE", {UserId});
    if (r.Empty()) return false;
    old = r.Text(0, 0);
    c.Execute("UPDATE employee SET faceid = ? WHERE userid = ?", {Name, UserId});
    c.Commit();
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TEmployee.SaveFaceId, error ") + e.what());
    return false;
  }
  // With equal names, the removal below would delete the picture the row now refers to.
  if (old.empty() || old == Name) return true;
  // The old picture goes; one that cannot be removed is recorded for later.
  try {
    auto file = FFiles.FaceFile(old);
    std::error_code ec;
    if (!file || !std::filesystem::exists(*file, ec)) return true;
    // The old file goes only after the commit, because until then the row still names it. From
    // here on errors are just logged, and the result stays true.
    if (!std::filesystem::remove(*file, ec) || ec) {
      TDbQuery q = FQryPool.Pop();
      q.ExecSQL("INSERT INTO emp_face_del (faceid) VALUES (?)", {old});
    }
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TEmployee.SaveFaceId, old picture: ") + e.what());
  }
  return true;
}

// The name is returned even if the file cannot be read; the stream is then not written.
std::string TEmployee::RequestFaceInfo(int64_t UserId, TSharedMemory& Stream) {
  TDbQuery q = FQryPool.Pop();
  const std::string face = FaceId(q, UserId);
  if (face.empty()) return face;
  if (auto file = FFiles.FaceFile(face))
    if (auto bytes = LoadFileBytes(*file)) Stream.Write(*bytes);
  return face;
}

}  // namespace tessaloy
