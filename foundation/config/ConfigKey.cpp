/*
 * Reads configuration keys by passing section, key and default to TPubConfiger; integers, a
 * default included, are then clamped to their bounds.
 */
#include "config/ConfigKey.h"

#include <algorithm>

#include "config/PubConfiger.h"

int TIntKey::Read(TPubConfiger& Config) const { return std::clamp(Config.GetInteger(Section, Key, Default), Min, Max); }

std::string TTextKey::Read(TPubConfiger& Config) const { return Config.GetString(Section, Key, Default); }

bool TBoolKey::Read(TPubConfiger& Config) const { return Config.GetBoolean(Section, Key, Default); }
