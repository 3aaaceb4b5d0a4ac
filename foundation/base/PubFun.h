#pragma once
// The utility unit: identifiers, clocks, text, files, digests and the string cipher.
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "base/StringCipher.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
