/*
 * Computes MD5 digests as hex text, with one small wrapper around an OpenSSL context doing the
 * work. Strings and streams go through MD5Buffer in one piece, while files are fed in blocks of 64
 * KiB, so their size does not matter for memory. SameSecret stands apart and compares two byte
 * strings.
 */
#include "base/Digest.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/TextUtils.h"
#include "sys/SharedMemory.h"

namespace {
// One digest run: the constructor starts it, Update may follow repeatedly, and HexDigest finishes
// the context, so it is called once per object.
struct Md5 {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  Md5() {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 init failed");
  }
  void Update(const void* p, size_t n) { EVP_DigestUpdate(ctx.get(), p, n); }
  std::string HexDigest() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    return BytesToHex(std::string_view(reinterpret_cast<char*>(md), len));
  }
};
}  // namespace

std::string MD5Buffer(const void* Data, size_t Length) {
  Md5 m;
  m.Update(Data, Length);
  return m.HexDigest();
}

std::string MD5String(std::string_view Text) { return MD5Buffer(Text.data(), Text.size()); }

std::string MD5File(const std::string& FileName) {
  struct stat st {};
  // A failed stat gives an empty result, whereas a file that is found but cannot be opened throws.
  if (::stat(FileName.c_str(), &st) != 0) return {};
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
  Md5 m;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data came; it is simply repeated.
      if (errno == EINTR) continue;
      ::close(fd);
      throw std::runtime_error("Cannot read file \"" + FileName + "\"");
    }
    if (n == 0) break;
    m.Update(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return m.HexDigest();
}

std::string MD5Stream(TSharedMemory& Stream) { return MD5Buffer(Stream.Memory(), static_cast<size_t>(Stream.Size())); }

bool SameSecret(std::string_view Expected, std::string_view Given) {
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  return Expected.size() == Given.size() && CRYPTO_memcmp(Expected.data(), Given.data(), Expected.size()) == 0;
}
