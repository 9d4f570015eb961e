/*
 * Moves file names, which on POSIX are plain bytes, into and out of Qt's UTF-16 strings, in two
 * separate forms. ArgumentsToText puts kBytesMark before a whole argument, or before an option's
 * value, and PathOfArgument turns it back into bytes. ShownText makes lone surrogates of a path's
 * stray bytes only, and MessageBytes prints those as bytes. Neither decoder reads the other's
 * form.
 */
#include "cli/Arguments.h"

#include <QString>

namespace kelvane::cli {

namespace {

// Marks an argument whose bytes are carried one per character (Latin-1); a
// private-use character no command line types.
constexpr char16_t kBytesMark = 0xF8FF;

// Decoding puts U+FFFD in place of a malformed sequence, so encoding again gives other bytes: a
// lone E9 comes back as EF BF BD.
bool IsUtf8(const std::string& bytes) {
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text.toUtf8() == QByteArray::fromStdString(bytes);
}


constexpr char16_t kEscapedByte = 0xDC00;  // + a byte of 0x80..0xFF

QString BytesText(const std::string& bytes) {
    return QChar(kBytesMark) + QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

// The length of the well-formed UTF-8 sequence at bytes[i], or 0 when the
// byte there starts none (a stray continuation, an overlong form, a
// surrogate, beyond U+10FFFF, or cut short).
std::size_t Utf8SequenceAt(const std::string& bytes, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned lead = at(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 A0 80 is U+0800, the first character that needs three bytes; ED A0 80 would be
        // U+D800, the first surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else return 0;
    // Has to come before the reads below, since at() checks no bounds.
    if (i + length > bytes.size()) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return length;
}

std::string Printable(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    auto escape = [&out](unsigned char c) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (std::size_t i = 0; i < message.size(); ++i) {
        // A C1 control is two bytes, C2 9B for CSI: the escape for it steps i over the second and
        // prints the pair as \x9B.
        const auto c = static_cast<unsigned char>(message[i]);
        if (c == '\n' || c == '\r' || c == '\t')
            out += ' ';
        else if (c < 0x20 || c == 0x7F)
            escape(c);
        else if (c == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(message[i + 1]) <= 0x9F)
            escape(static_cast<unsigned char>(message[++i]));  // U+0080..U+009F, CSI among them
        else
            out += static_cast<char>(c);
    }
    return out;
}

QStringList ArgumentsToText(const std::vector<std::string>& arguments) {
    QStringList out;
    for (const std::string& a : arguments) {
        if (IsUtf8(a)) {
            out << QString::fromStdString(a);
            continue;
        }
        // --option=value keeps its option readable; the value carries the bytes.
        const std::size_t eq = a.find('=');
        // The mark goes right after the "=", so it comes first in the value the parser splits off,
        // where PathOfArgument looks for it. An option name that is not UTF-8 gets the whole
        // argument marked.
        if (a.rfind("--", 0) == 0 && eq != std::string::npos && IsUtf8(a.substr(0, eq)))
            out << QString::fromStdString(a.substr(0, eq + 1)) + BytesText(a.substr(eq + 1));
        else
            out << BytesText(a);
    }
    return out;
}

std::filesystem::path PathOfArgument(const QString& argument) {
    if (argument.startsWith(QChar(kBytesMark))) return std::filesystem::path(argument.mid(1).toLatin1().toStdString());
    return std::filesystem::path(argument.toStdString());
}

std::string Shown(const std::filesystem::path& path) {
    return path.native();
}

QString ShownText(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    QString text;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8SequenceAt(bytes, i);
        if (length == 0) {
            // Byte E9 becomes U+DCE9. A surrogate encoded in the name itself is refused by
            // Utf8SequenceAt, so its three bytes are escaped one by one.
            text += QChar(static_cast<char16_t>(kEscapedByte + static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        text += QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(length));
        i += length;
    }
    return text;
}

std::string MessageBytes(const QString& message) {
    std::string bytes;
    qsizetype start = 0;  // the text since the last escaped byte
    auto flush = [&](qsizetype end) { bytes += message.mid(start, end - start).toUtf8().toStdString(); };
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char16_t c = message[i].unicode();
        if (c < kEscapedByte + 0x80 || c > kEscapedByte + 0xFF) continue;
        // The text before the escape goes out first to keep the order; toUtf8 never sees the
        // escape, as UTF-8 has no form for a lone surrogate.
        flush(i);
        bytes += static_cast<char>(c - kEscapedByte);
        start = i + 1;
    }
    flush(message.size());
    return bytes;
}

}  // namespace kelvane::cli
