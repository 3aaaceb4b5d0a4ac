#pragma once
// Reads of a few heads straight from a heads line, for packets that are relayed without their
// JSON tree. The line is first checked by PlainHeadsText: one object within the quick JSON
// reader's subset whose names carry no escapes; the reads below then give what the tree gives,
// and answer false where they cannot tell (the caller then reads the tree).
#include <cstddef>
#include <cstdint>
#include <string_view>

/// True when Text is one JSON object the quick reader takes whole and none of its own names
/// holds an escape.
bool PlainHeadsText(std::string_view Text);
/// True when the object of a plain heads text has a member Name.
bool HeadInPlaceFound(std::string_view Text, std::string_view Name);
/// Member Name read as JsonInt reads it (absent or null: Def); false for anything but a
/// short integer.
bool HeadInPlaceInt(std::string_view Text, std::string_view Name, int32_t Def, int32_t& Out);
/// The string elements of the array member Name (none when absent or not an array): their
/// Count, and Sole, the one element when Count is 1. False when that element holds an escape.
bool HeadInPlaceNames(std::string_view Text, std::string_view Name, size_t& Count, std::string_view& Sole);
