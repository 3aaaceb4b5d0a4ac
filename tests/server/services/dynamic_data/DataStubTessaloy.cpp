// A stand-in libTessaloy.so for the dynamic data service's tests: the data exports answer
// texts made from their arguments, count their calls and keep their last argument.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {
// Guards the two maps and gAnswer, because the exports write them while a test polls StubCalls and
// StubLast from its own thread.
std::mutex gLock;
std::map<std::string, int> gCalls;
std::map<std::string, std::string> gLast;
std::string gAnswer;  // StubCalls/StubLast answer buffer
using TCallback = void (*)(const char*, const void*, int32_t, const char*);
// Read in dbhandle without gLock, hence atomic. It is null until SetDbHandleCallback is called,
// and until then dbhandle records the call but answers nothing.
std::atomic<TCallback> gCallback{nullptr};

// Count and argument change under one lock, so a reader who has seen the new count then finds the
// argument of that call or of a later one.
void Note(const char* Name, const std::string& Arg) {
  std::lock_guard g(gLock);
  ++gCalls[Name];
  gLast[Name] = Arg;
}
// The copy, with its closing zero byte, belongs to the caller, who gives it back through
// DllFreeMem. malloc here and free there must stay a pair.
char* Text(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}
/// "tree" texts: company 0 answers nil; company 1024 and 2000 answer that many bytes.
char* Sized(int32_t n, const std::string& Small) {
  // The two sizes let a test ask for a text at the 1024-byte mark and one clearly above it.
  if (n == 1024 || n == 2000) return Text(std::string(static_cast<size_t>(n), 'x'));
  return Text(Small);
}
}  // namespace

// C linkage keeps the names unmangled and default visibility exports them, so that dlsym finds
// each function by its plain name.
#define STUB extern "C" __attribute__((visibility("default")))

STUB void DllFreeMem(void* p) { std::free(p); }
STUB char* GetCompanysAndViews(int32_t user, const char*) {
  Note("GetCompanysAndViews", std::to_string(user));
  return user == 0 ? nullptr : Text("cv:" + std::to_string(user));
}
STUB char* GetViewsDetail(int32_t view, const char*) {
  Note("GetViewsDetail", std::to_string(view));
  return Text("view:" + std::to_string(view));
}
STUB char* GetCompanyTree(int32_t company, int32_t view, const char*) {
  Note("GetCompanyTree", std::to_string(company) + ":" + std::to_string(view));
  // Checked after Note, so a request that gets null still counts as a call.
  if (company == 0) return nullptr;
  return Sized(company, "tree:" + std::to_string(company) + ":" + std::to_string(view));
}
STUB char* GetDeptEmployee(const char* dept, int32_t company, int32_t view, const char*) {
  Note("GetDeptEmployee", std::string(dept) + ":" + std::to_string(company) + ":" + std::to_string(view));
  return Text("emp:" + std::string(dept));
}
STUB char* GetEmployeesByDeptEID(const char* data, const char*) {
  Note("GetEmployeesByDeptEID", data);
  return Text(data);
}
STUB char* GetFriendsDetail(const char* data, const char*) {
  Note("GetFriendsDetail", data);
  return Text(std::string("detail:") + data);
}
STUB char* OfflineMessagePickUp(const char* data, const char*) {
  Note("OfflineMessagePickUp", data);
  return Text("[]");
}
STUB void OfflineMessageConfirm(const char* data, const char*) { Note("OfflineMessageConfirm", data); }
STUB int32_t OfflineMessageStore(const char*, const char*) {
  Note("OfflineMessageStore", "");
  return 1;
}
STUB int32_t GetGlobalID(int32_t type) { return type * 10; }
STUB int32_t GetUserTotal(const char*) { return 42; }
STUB void RefreshUserCache(const char*) { Note("RefreshUserCache", ""); }
STUB void SetDbHandleCallback(TCallback cb) { gCallback = cb; }
// Answers {"ResponseNo":200,"heads":<the request's heads>} with the content echoed, or 1024
// bytes for "requesttype" "Big"; "Silent" gets no answer.
STUB void dbhandle(const char* heads, const void* data, int32_t size, const char* context) {
  const std::string h = heads ? heads : "";
  // Noted before the early return, so a "Silent" request or one without a callback is still
  // counted.
  Note("dbhandle", h);
  // Loaded once, so the pointer tested for null is the one called below.
  TCallback cb = gCallback.load();
  if (!cb || h.find("\"Silent\"") != std::string::npos) return;
  const std::string reply = "{\"ResponseNo\":200,\"heads\":" + h + "}";
  if (h.find("\"Big\"") != std::string::npos) {
    // reply and big are locals: the callback runs inside this call and must take what it needs
    // before it returns.
    const std::string big(1024, 'y');
    cb(reply.c_str(), big.data(), 1024, context);
  } else {
    cb(reply.c_str(), data, size, context);
  }
}

// operator[] adds a zero for a name not called yet, so this read can change the map and needs the
// lock too.
STUB int StubCalls(const char* name) {
  std::lock_guard g(gLock);
  return gCalls[name];
}
// The text lives in gAnswer after the lock is released, but the next StubLast call overwrites it,
// so callers copy it at once.
STUB const char* StubLast(const char* name) {
  std::lock_guard g(gLock);
  gAnswer = gLast[name];
  return gAnswer.c_str();
}
