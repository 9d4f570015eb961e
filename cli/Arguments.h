#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::cli {

// Command-line arguments as QStrings for the parser, without losing a byte.
// A POSIX argument is bytes: one that is not UTF-8 (a file name in another
// encoding) gets a private form that turns back into exactly those bytes,
// so the tool never reads or writes a file under another name.
QStringList ArgumentsToText(const std::vector<std::string>& arguments);

// The path an argument names, as the bytes it was given in.
std::filesystem::path PathOfArgument(const QString& argument);

// The path for messages: its bytes, as the terminal shows them.
std::string Shown(const std::filesystem::path& path);

// The path as text for a message built as a QString: its UTF-8 as text, and
// each byte that is not part of UTF-8 as a lone surrogate (U+DC80 + byte),
// which no decoded text holds, so MessageBytes can give the byte back.
QString ShownText(const std::filesystem::path& path);

// The length of the UTF-8 sequence at bytes[i], or 0 when the byte there
// starts none.
std::size_t Utf8SequenceAt(const std::string& bytes, std::size_t i);

// A message line made safe for a terminal: a line break or tab as a blank,
// so the line stays one line, and every other control character (C0, DEL,
// and the C1 range in UTF-8) as \xHH, so nothing a file holds (a channel
// name with ESC]0;...BEL) can retitle or clear the terminal. Other bytes
// stay as they are: a name in the line is the name as given.
std::string Printable(std::string_view message);

// A message as the bytes to print: those lone surrogates as their bytes, the
// rest as UTF-8; a name in it is then the name as given.
std::string MessageBytes(const QString& message);

}  // namespace kelvane::cli
