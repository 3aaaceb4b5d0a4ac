/*
 * Joins the .log files of the log folder into one string.
 */
#include "LogText.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/FileUtils.h"
#include "log/SysLog.h"

std::string ProcessLogText() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty loop and an empty text instead of an
  // exception.
  for (const auto& e : fs::directory_iterator(SysLog().EffectiveLogDir(), ec))
    if (e.path().extension() == ".log") files.push_back(e.path());
  std::sort(files.begin(), files.end());  // yyyy-mm-dd.log: names sort by date
  std::string all;
  for (const auto& f : files) all += LoadTextFileUtf8(f.string());
  return all;
}
