// A stand-in for the mail server's plugin: appends every call to mail_calls.txt beside itself.
#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {
// Appends each MailUser call as two UTF-8 lines, access code then XML, to a file in the folder
// this library was loaded from, where a test can read what the server sent.
std::string ToUtf8(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) {
    char32_t c = *s;
    // A surrogate pair becomes one code point and the increment skips its second half: D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (*++s - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int MailUser(const char16_t* accessCode, const char16_t* xml) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&MailUser), &info) || !info.dli_fname) return 0;
  std::string path = info.dli_fname;
  // With no slash in the path, rfind gives npos and npos + 1 wraps to 0, so the file lands in the
  // working directory.
  path = path.substr(0, path.rfind('/') + 1) + "mail_calls.txt";
  FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return 0;
  std::fprintf(f, "%s\n%s\n", ToUtf8(accessCode).c_str(), ToUtf8(xml).c_str());
  std::fclose(f);
  return 1;
}
