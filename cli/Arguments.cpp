#include "cli/Arguments.h"

#include <QDir>

namespace kelvane::cli {

namespace {

// Marks an argument whose bytes are carried one per character (Latin-1); a
// private-use character no command line types.
constexpr char16_t kBytesMark = 0xF8FF;

bool IsUtf8(const std::string& bytes) {
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text.toUtf8() == QByteArray::fromStdString(bytes);
}

QString BytesText(const std::string& bytes) {
    return QChar(kBytesMark) + QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QStringList ArgumentsToText(const std::vector<std::string>& arguments) {
    QStringList out;
    for (const std::string& a : arguments) {
        if (IsUtf8(a)) {
            out << QString::fromStdString(a);
            continue;
        }
        // --option=value keeps its option readable; the value carries the bytes.
        const std::size_t eq = a.find('=');
        if (a.rfind("--", 0) == 0 && eq != std::string::npos && IsUtf8(a.substr(0, eq)))
            out << QString::fromStdString(a.substr(0, eq + 1)) + BytesText(a.substr(eq + 1));
        else
            out << BytesText(a);
    }
    return out;
}

std::filesystem::path PathOfArgument(const QString& argument) {
#ifdef _WIN32
    return std::filesystem::path(QDir::toNativeSeparators(argument).toStdWString());
#else
    if (argument.startsWith(QChar(kBytesMark))) return std::filesystem::path(argument.mid(1).toLatin1().toStdString());
    return std::filesystem::path(argument.toStdString());
#endif
}

std::string Shown(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native()).toLocal8Bit().toStdString();
#else
    return path.native();
#endif
}

}  // namespace kelvane::cli
