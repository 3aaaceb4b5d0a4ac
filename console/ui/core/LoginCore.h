#pragma once
// TLoginCore: the login form's requests and answers. "LogIn", then, for a first login, the
// companies, each company's departments and each company's users (states 0-3), each answer
// parsed off the main thread and entered into the model in slices, the department tree built
// between the two; then the "GetID" of this console's view ids. The form hears where the road
// is (its stages and the gauge's value) and how it ends. A re-login stops at the accepted
// "LogIn" and loads nothing. Owned by its form: a closed form is never called back. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

class TDataModule_GetID;
class TOffThread;
class TOrgModel;
class TOrgTreeModel;
class TSliceRunner;

enum TLoginState : int32_t { lsLogIn = 0, lsCompanies = 1, lsDepartments = 2, lsUsers = 3 };

/// Where a login is: the server has answered "LogIn"; a company's departments are coming; the
/// department tree is being built; it is built; a company's users are coming.
enum class TLoginStage { Answered, Departments, TreeStart, TreeBuilt, Users };

/// The field a refusal of the typed entries points at.
enum TLoginField : int32_t { lfNone, lfCompany, lfUserName, lfHost, lfPort };

/// A check of the typed entries: empty Text when the login may start.
struct TLoginCheck {
  std::string Text;
  TLoginField Field = lfNone;
  bool Ok() const { return Text.empty(); }
};

/// The typed company, administrator, server address and port (trimmed).
TLoginCheck CheckLoginInput(const std::string& Company, const std::string& UserName, const std::string& Host,
                            const std::string& Port);
/// A typed number (decimal, at most 9 digits); Def for anything else.
int32_t LoginNumber(const std::string& Text, int32_t Def);

/// "LogIn" with the password as the server's keys want it (Password as typed).
TRequest LogInRequest(int32_t CompanyId, const std::string& UserName, const std::string& Password);
TRequest CompaniesRequest(int32_t CompanyId);
/// The departments or the users of company Eid, the Index-th of the model's companies.
TRequest DepartmentsRequest(int32_t Eid, size_t Index);
TRequest UsersRequest(int32_t Eid, size_t Index);
/// Whether a "LogIn" answer accepts the login (ResponseNo 200).
bool LogInAccepted(const TJson& AnswerHeads);

class TLoginCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    std::function<void(TLoginStage Stage)> Stage;
    /// The gauge's value (0-100).
    std::function<void(int Value)> Gauge;
    /// The login is accepted (the session is this one's); a first login's load starts after it.
    std::function<void()> Accepted;
    /// The login failed: the text to show; Lost when no answer came (the model is emptied).
    std::function<void(const std::string& Text, bool Lost)> Refused;
    /// Everything is loaded.
    std::function<void()> Loaded;
  };
  TLoginCore(QObject* Owner, TOrgModel& Model, TOrgTreeModel* Tree, TDataModule_GetID* GetID, bool ReLogin, TEvents Events);
  ~TLoginCore() override;

  /// Sends "LogIn" to Host:Port, which the console's requests use from now on (the company,
  /// the administrator and the password as typed).
  void LogIn(const std::string& Host, int32_t Port, int32_t CompanyId, const std::string& UserName, const std::string& Password);
  /// Drops the road under way: no further request, slice or event.
  void Cancel();
  /// Commands sent, in order (for tests and the bench).
  const std::vector<std::string>& Sent() const { return FSent; }

 private:
  void Send(const TRequest& R);
  void LogInAnswer(TIMPacket* Packet);
  void NoAnswer();
  void CompaniesAnswer(TIMPacket* Packet);
  void DepartmentsAnswer(TIMPacket* Packet, TIMPacket* Request);
  void DepartmentsEntered(int32_t Next);
  void SendUsers(size_t Index);
  void UsersAnswer(TIMPacket* Packet, TIMPacket* Request);
  void Loaded();

  TOrgModel& FModel;
  TOrgTreeModel* FTree;
  TDataModule_GetID* FGetID;
  bool FReLogin;
  TEvents FEvents;
  TRequestQueue* FTask;
  TSliceRunner* FSlices;
  TOffThread* FParser;
  int FRun = 0;            // a parse that ends after Cancel enters nothing
  int32_t FCompanyId = 0;  // the company of the login under way
  std::string FUserName;
  std::vector<std::string> FSent;
};

}  // namespace corlane
