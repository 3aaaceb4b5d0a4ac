/*
 * Converts between system_clock time points, calendar fields, text and TDateTime, a count of days
 * held in a double. Calendar work runs on days and milliseconds since 1970-01-01, and
 * kUnixEpochDays shifts between the two scales. DaysFromCivil and CivilFromDays are inverses, used
 * by EncodeDateTime and DecodeDateTime, on which the text functions rest. Local time comes from
 * GmtOffsetAt, which asks the C library for the offset at a given moment.
 */
#include "base/TimeUtilsEx.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as TDateTime
constexpr double kMsPerDay = 86400000.0;

// Seconds east of UTC at t, daylight saving included, so the result depends on the moment as well
// as the zone.
long GmtOffsetAt(time_t t) {
  tm lt{};
  localtime_r(&t, &lt);
  return lt.tm_gmtoff;
}

// Days from civil (proleptic Gregorian), Howard Hinnant's algorithm.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last. 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080, and the result 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: for doe 146096 the dividend is 145999, giving 399 and not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0, so 10 and 11 are January and February of the next calendar
  // year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}
}  // namespace

TDateTime ToDateTime(std::chrono::system_clock::time_point t, bool local) {
  using namespace std::chrono;
  const int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  double days = kUnixEpochDays + static_cast<double>(ms) / kMsPerDay;
  if (local) days += static_cast<double>(GmtOffsetAt(system_clock::to_time_t(t))) / 86400.0;
  return days;
}

std::chrono::system_clock::time_point FromDateTime(TDateTime t, bool local) {
  using namespace std::chrono;
  auto ms = static_cast<int64_t>(std::llround((t - kUnixEpochDays) * kMsPerDay));
  if (local) {
    // The offset of the local moment: one correction step is exact outside DST transitions.
    const time_t guess = static_cast<time_t>(ms / 1000);
    ms -= static_cast<int64_t>(GmtOffsetAt(guess - GmtOffsetAt(guess))) * 1000;
  }
  return system_clock::time_point(milliseconds(ms));
}

TDateTime Now() { return ToDateTime(std::chrono::system_clock::now(), true); }

TDateTime EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  const double days = static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d))) + kUnixEpochDays;
  return days + ((h * 3600.0 + mi * 60.0 + s) * 1000.0 + ms) / kMsPerDay;
}

void DecodeDateTime(TDateTime t, int& y, int& mo, int& d, int& h, int& mi, int& s, int& ms) {
  // Rounded, not cut off, so that a binary fraction a hair short of a whole second does not show
  // as one second less.
  auto total = static_cast<int64_t>(std::llround((t - kUnixEpochDays) * kMsPerDay));
  // Rounds down for times before 1970 too, keeping rest in 0 to 86399999: total -1 gives day -1
  // and 23:59:59.999.
  int64_t days = total >= 0 ? total / 86400000 : -((-total + 86399999) / 86400000);
  int64_t rest = total - days * 86400000;
  CivilFromDays(days, y, mo, d);
  h = static_cast<int>(rest / 3600000);
  mi = static_cast<int>(rest / 60000 % 60);
  s = static_cast<int>(rest / 1000 % 60);
  ms = static_cast<int>(rest % 1000);
}

std::string FormatDateTime(const std::string& fmt, TDateTime t) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(t, y, mo, d, h, mi, s, ms);
  std::string out;
  char buf[16];
  auto starts = [&](size_t i, const char* tok) { return fmt.compare(i, std::char_traits<char>::length(tok), tok) == 0; };
  for (size_t i = 0; i < fmt.size();) {
    // The longer token is tested first, or "yyyy" would be read as "yy" twice.
    if (starts(i, "yyyy")) {
      std::snprintf(buf, sizeof buf, "%04d", y);
      out += buf;
      i += 4;
    } else if (starts(i, "yy")) {
      std::snprintf(buf, sizeof buf, "%02d", y % 100);
      out += buf;
      i += 2;
    } else if (starts(i, "mm") || starts(i, "MM")) {
      // "mm" right after an hour is minutes, as in the class library's rule.
      bool minutes = !out.empty() && i >= 3 && (fmt.compare(i - 3, 3, "hh:") == 0);
      std::snprintf(buf, sizeof buf, "%02d", minutes ? mi : mo);
      out += buf;
      i += 2;
    } else if (starts(i, "dd")) {
      std::snprintf(buf, sizeof buf, "%02d", d);
      out += buf;
      i += 2;
    } else if (starts(i, "hh")) {
      std::snprintf(buf, sizeof buf, "%02d", h);
      out += buf;
      i += 2;
    } else if (starts(i, "nn")) {
      std::snprintf(buf, sizeof buf, "%02d", mi);
      out += buf;
      i += 2;
    } else if (starts(i, "ss")) {
      std::snprintf(buf, sizeof buf, "%02d", s);
      out += buf;
      i += 2;
    } else if (starts(i, "zzz")) {
      std::snprintf(buf, sizeof buf, "%03d", ms);
      out += buf;
      i += 3;
    } else
      out += fmt[i++];
  }
  return out;
}

std::string DateTimeToText(TDateTime t) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", t); }

bool TextToDateTime(const std::string& text, TDateTime& out) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  char tail;
  // The count tells the form: 3 for a date, 6 with a full time. A time without seconds gives 5 and
  // a character after the seconds gives 7; both are refused with out left as it was.
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  if (n != 3 && n != 6) return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0) return false;
  out = EncodeDateTime(y, mo, d, h, mi, s);
  return true;
}

float MinutesToDays(float Minutes) { return Minutes / 1440.0f; }

// At two hours east of UTC the offset 7200 gives -120 minutes, about -0.0833 days.
float LocalTimeBias() {
  // A Windows bias is UTC minus local, in minutes.
  const long offset = GmtOffsetAt(std::time(nullptr));
  return MinutesToDays(static_cast<float>(-offset / 60));
}

TDateTime LocalToGMT(TDateTime T) { return T + static_cast<double>(LocalTimeBias()); }

TDateTime GMTNow() { return LocalToGMT(Now()); }

// One clock reading serves both the value and its offset, so the offset that ToDateTime adds is
// the one taken off. Unlike GMTNow it stays in double precision.
TDateTime UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const long offset = GmtOffsetAt(std::chrono::system_clock::to_time_t(now));
  return ToDateTime(now, true) - static_cast<double>(offset) * 1000.0 / kMsPerDay;
}
