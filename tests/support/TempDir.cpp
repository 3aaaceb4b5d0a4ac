/*
 * Makes a uniquely named folder, removes it with its owner, and places files by link or copy.
 */
#include "TempDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "orvtest-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void PlaceFile(const std::string& From, const std::string& To) {
  std::error_code ec;
  fs::create_hard_link(From, To, ec);
  // A hard link cannot cross file systems or replace an existing To; the copy can do both.
  if (ec) fs::copy_file(From, To, fs::copy_options::overwrite_existing);
}
