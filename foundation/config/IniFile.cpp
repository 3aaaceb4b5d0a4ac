/*
 * Parses INI text into sections of lines, looks up and changes pairs, and turns them back into
 * text; IniStore adds the file handling. Lines that are not pairs keep their raw text, so comments
 * and blank lines survive a rewrite. Names are matched without regard to case, and the first match
 * wins. Update takes the lock, loads the file, lets the caller change the object and writes the
 * result, while Load on its own takes no lock.
 */
#include "config/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "base/TextUtils.h"

namespace fs = std::filesystem;

TIniFile TIniFile::Parse(const std::string& text) {
  TIniFile ini;
  std::string_view t = text;
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  Section* current = nullptr;
  while (!t.empty()) {
    size_t eol = t.find('\n');
    std::string_view raw = t.substr(0, eol);
    t = eol == std::string_view::npos ? std::string_view() : t.substr(eol + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line = TrimString(raw);
    Line l;
    l.raw = std::string(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      ini.FSections.push_back({TrimString(std::string_view(line).substr(1, line.size() - 2)), {}});
      // Set anew after every push_back, which may move the sections and leave the old pointer
      // dangling.
      current = &ini.FSections.back();
      continue;
    }
    if (!line.empty() && line[0] != ';' && line[0] != '#') {
      const size_t eq = line.find('=');
      if (eq != std::string::npos && eq > 0) {
        l.isPair = true;
        l.key = TrimString(std::string_view(line).substr(0, eq));
        std::string v = TrimString(std::string_view(line).substr(eq + 1));
        // The profile functions drop one pair of surrounding quotes.
        if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
          v = v.substr(1, v.size() - 2);
        l.value = v;
      }
    }
    (current ? current->lines : ini.FHead).push_back(std::move(l));
  }
  return ini;
}

std::string TIniFile::ToText() const {
  std::string out;
  for (const auto& l : FHead) out += l.raw + "\r\n";
  for (const auto& s : FSections) {
    out += "[" + s.name + "]\r\n";
    // Pairs are rebuilt from key and value, so blanks around '=' and one pair of outer quotes are
    // gone after a rewrite: name = "x y" comes out as name=x y.
    for (const auto& l : s.lines) out += (l.isPair ? l.key + "=" + l.value : l.raw) + "\r\n";
  }
  return out;
}

TIniFile::Section* TIniFile::Find(const std::string& name) {
  for (auto& s : FSections)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

const TIniFile::Section* TIniFile::Find(const std::string& name) const { return const_cast<TIniFile*>(this)->Find(name); }

// A key with an empty value gives an empty string, a missing one nullopt. Pairs above the first
// section sit in FHead and are not found here.
std::optional<std::string> TIniFile::Read(const std::string& section, const std::string& key) const {
  if (const Section* s = Find(section))
    for (const auto& l : s->lines)
      if (l.isPair && SameText(l.key, key)) return l.value;
  return std::nullopt;
}

void TIniFile::Write(const std::string& section, const std::string& key, const std::string& value) {
  Section* s = Find(section);
  if (!s) {
    FSections.push_back({section, {}});
    s = &FSections.back();
  }
  for (auto& l : s->lines)
    if (l.isPair && SameText(l.key, key)) {
      l.value = value;
      return;
    }
  Line l;
  l.isPair = true;
  l.key = key;
  l.value = value;
  // Insert before trailing blank lines of the section.
  auto pos = s->lines.end();
  while (pos != s->lines.begin() && !(pos - 1)->isPair && TrimString((pos - 1)->raw).empty()) --pos;
  s->lines.insert(pos, std::move(l));
}

bool TIniFile::Erase(const std::string& section, const std::string& key) {
  Section* s = Find(section);
  if (!s) return false;
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
    if (it->isPair && SameText(it->key, key)) {
      // Erasing invalidates the iterator, so the loop is left at once; a later duplicate of the
      // key stays.
      s->lines.erase(it);
      return true;
    }
  return false;
}

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> out;
  for (const auto& s : FSections) out.push_back(s.name);
  return out;
}

std::vector<std::string> TIniFile::Keys(const std::string& section) const {
  std::vector<std::string> out;
  if (const Section* s = Find(section))
    for (const auto& l : s->lines)
      if (l.isPair) out.push_back(l.key);
  return out;
}

namespace IniStore {
namespace {
// Advisory lock on "<file>.lock", held for one read-modify-write.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    // O_CLOEXEC keeps a started program from inheriting the descriptor, which would hold the lock
    // beyond the close.
    fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

bool WriteAtomically(const std::string& path, const std::string& text) {
  mode_t mode = 0644;
  struct stat st {};
  // A file that exists keeps its permission bits; 0644 is for a new one.
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  return WriteWholeFile(path, text, mode);
}
}  // namespace

TIniFile Load(const std::string& path) {
  auto text = LoadFileBytes(path);
  return TIniFile::Parse(text ? *text : std::string());
}

void Touch(const std::string& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) return;
  const fs::path parent = fs::path(path).parent_path();
  // The lock file lies in the same directory, so that must exist before the lock is taken.
  if (!parent.empty()) fs::create_directories(parent, ec);
  FileLock lock(path);
  // Checked again under the lock, since another process may have created the file meanwhile.
  if (!fs::exists(path, ec)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

// The callback runs with the lock held, so it must not call Update on the same path: the second
// lock would wait for the first for ever.
bool Update(const std::string& path, const std::function<void(TIniFile&)>& change) {
  FileLock lock(path);
  TIniFile ini = Load(path);
  const std::string before = ini.ToText();
  change(ini);
  const std::string after = ini.ToText();
  // Both texts come from ToText, so differences of layout alone cause no write; a missing file is
  // written even when nothing changed.
  if (after == before && fs::exists(path)) return true;
  return WriteAtomically(path, after);
}
}  // namespace IniStore
