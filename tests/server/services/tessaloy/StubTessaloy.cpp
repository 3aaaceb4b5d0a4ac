// A stand-in libTessaloy.so that has only a few exports, for the binding's tests.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
std::atomic<int> gFreeCalls{0};
std::atomic<int> gFreeNil{0};
std::atomic<bool> gReleased{false};
std::atomic<int> gBlocked{0};

char* Text(const char* s) {
  char* p = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void DllFreeMem(void* p) {
  ++gFreeCalls;
  if (!p) ++gFreeNil;
  std::free(p);
}

// "block" waits until StubRelease; "nil" answers nil; anything else answers a text that is not JSON.
__attribute__((visibility("default"))) char* ValidateUserEx(const char* data, const char*) {
  const std::string d = data ? data : "";
  if (d == "block") {
    ++gBlocked;
    while (!gReleased) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Text("{\"userid\":7,\"password\":\"K\",\"userinfo\":{\"truename\":\"T\"}}");
  }
  if (d == "nil") return nullptr;
  return Text("not json");
}

__attribute__((visibility("default"))) int32_t GetGlobalID(int32_t type) { return type * 10; }

__attribute__((visibility("default"))) int StubFreeCalls() { return gFreeCalls; }
__attribute__((visibility("default"))) int StubFreeNil() { return gFreeNil; }
__attribute__((visibility("default"))) int StubBlocked() { return gBlocked; }
__attribute__((visibility("default"))) void StubRelease() { gReleased = true; }
// "block" blocks again, counted from 0.
__attribute__((visibility("default"))) void StubRearm() {
  gReleased = false;
  gBlocked = 0;
}
}
