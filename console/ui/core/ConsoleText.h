#pragma once
// The small text rules of the console's messages and inputs, one home each.
#include <QString>
#include <string>
#include <string_view>

namespace corlane {

/// Text in single quotes, each quote inside doubled: a'b gives 'a''b'.
std::string Quoted(std::string_view Text);
/// Text without the blanks and control characters at either end (those up to ' '), as UTF-8.
std::string Trimmed(const QString& Text);
/// UTF-8 text as a QString and back.
inline QString Q(const std::string& Text) { return QString::fromStdString(Text); }
inline std::string S(const QString& Text) { return Text.toStdString(); }

}  // namespace corlane
