/*
 * Hashes files through an open descriptor and remembers the result by path, along with the stat
 * figures it belongs to. When the figures differ the file is hashed again and the path's entry
 * replaced.
 */
#include "update/UpdateDigestCache.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/TextUtils.h"

namespace {
int64_t MTimeNs(const struct stat& St) { return static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec; }

std::string Md5OfFd(int Fd, off_t Size) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};
  static constexpr size_t kBlock = 1 << 20;
  auto buf = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
  off_t off = 0;
  // Reads at explicit offsets, so the descriptor's own position neither matters nor moves. A file
  // that ends before Size gives an empty result, not the digest of a part.
  while (off < Size) {
    const ssize_t n = ::pread(Fd, buf.get(), kBlock, off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    EVP_DigestUpdate(ctx.get(), buf.get(), static_cast<size_t>(n));
    off += n;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  return (BytesToHex(std::string_view(reinterpret_cast<const char*>(md), len)));
}
}  // namespace

std::string TUpdateDigestCache::Digest(const std::string& Path, int Fd, const struct stat& St) {
  {
    std::lock_guard g(FLock);
    auto it = FEntries.find(Path);
    if (it != FEntries.end() && it->second.Dev == St.st_dev && it->second.Ino == St.st_ino && it->second.Size == St.st_size &&
        it->second.MTimeNs == MTimeNs(St))
      return it->second.Md5;
  }
  // Hashed without the lock, so a long read does not hold up other lookups; two threads may hash
  // the same file at once, and the later store wins. A failure is not stored, so the next call
  // tries again.
  std::string md5 = Md5OfFd(Fd, St.st_size);
  if (md5.empty()) return md5;
  std::lock_guard g(FLock);
  FEntries[Path] = TEntry{St.st_dev, St.st_ino, St.st_size, MTimeNs(St), md5};
  return md5;
}

size_t TUpdateDigestCache::Size() {
  std::lock_guard g(FLock);
  return FEntries.size();
}
