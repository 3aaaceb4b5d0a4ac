#pragma once
// TDateTime (days since 1899-12-30) and the local-time bias.
#include <chrono>
#include <cstdint>
#include <string>

using TDateTime = double;

/// The local now as TDateTime.
TDateTime Now();
TDateTime ToDateTime(std::chrono::system_clock::time_point t, bool local);
std::chrono::system_clock::time_point FromDateTime(TDateTime t, bool local);
TDateTime EncodeDateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0);
void DecodeDateTime(TDateTime t, int& y, int& mo, int& d, int& h, int& mi, int& s, int& ms);
/// Delphi-style format: yyyy yy mm dd hh nn ss zzz (other characters copied).
std::string FormatDateTime(const std::string& fmt, TDateTime t);
/// "yyyy-MM-dd hh:mm:ss" and back; false when the text is not of that form.
std::string DateTimeToText(TDateTime t);
bool TextToDateTime(const std::string& text, TDateTime& out);

/// Minutes / 1440 in single precision.
float MinutesToDays(float Minutes);
/// The bias (UTC minus local) in days, single precision.
float LocalTimeBias();
TDateTime LocalToGMT(TDateTime T);
TDateTime GMTNow();
/// Local now minus the zone's offset, whole seconds.
TDateTime UtcNow();
