#pragma once
// Helpers for the well-known heads of a text packet ("Content-Encoding", "Request-Session").
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"

inline constexpr const char* kHeadContentEncoding = "Content-Encoding";
inline constexpr const char* kHeadRequestSession = "Request-Session";

void SetContentEncoding(TJson& Heads, const std::string& Value);
void SetContentEncodingZip(TJson& Heads);
/// Puts Session under "Request-Session"; a null Session deletes that head.
void SetRequestSession(TJson& Heads, const TJson& Session);
/// A text member of the "Request-Session" object, created empty when missing.
void PutRequestSessionValue(TJson& Heads, const std::string& Name, const std::string& Value);
/// That member as text; empty when the object or member is missing.
std::string GetRequestSessionValue(const TJson& Heads, const std::string& Name);
/// Copies the request's "Request-Session" object, when present, unchanged into the answer's heads.
void CopyRequestSession(const TJson& FromHeads, TJson& ToHeads);
