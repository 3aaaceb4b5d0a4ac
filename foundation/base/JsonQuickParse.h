#pragma once
// A quick reader for the JSON that heads and logins are made of: objects, arrays, strings
// (ASCII, or \u escapes), integers, true, false and null. It gives up on anything else
// (fractions, exponents, raw non-ASCII bytes, errors, nesting of kMaxJsonDepth), and the full
// parser then decides; where it succeeds the value is the one the full parser builds.
#include <cstdint>
#include <string_view>

#include "base/SuperObjectEx.h"

/// True with the value in Out when Text is wholly within the quick reader's subset.
bool QuickParseJson(std::string_view Text, TJson& Out);

/// The four hex digits of a \u escape at Pos (advanced past them); false on a non-digit or the end.
bool ReadJsonHex4(const char*& Pos, const char* End, uint32_t& Code);
