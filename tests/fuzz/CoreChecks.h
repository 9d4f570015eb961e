#pragma once

// Invariants of the number rules and the settings file that must hold for any
// input at all. The fuzz targets call them on generated inputs and abort on a
// violation; the regression test replays kept inputs through the same calls.
// Each check returns "" or a description of the first broken invariant.

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/Numbers.h"
#include "core/Settings.h"

namespace kelvane::fuzz {

namespace detail {

inline bool SameDouble(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

inline std::string Printable(std::string_view text) {
    std::string out;
    for (const char ch : text.substr(0, 200)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The written form of a stored float: "-" only before a negative value, "."
// as the point, at most seven significant digits, no trailing zeros or point,
// "0." before a fraction, exponent form only with "E".
inline std::string CheckWrittenNumber(float value, const std::string& text) {
    if (text.empty()) return "NumberToText gave an empty text";
    if (!std::isfinite(value)) return "";  // never stored; only "not empty" is promised
    const std::string where = "NumberToText(" + std::to_string(value) + ") = \"" + text + "\": ";
    if (text.find_first_not_of("0123456789.-+E") != std::string::npos) return where + "unexpected character";
    if ((text[0] == '-') != (value < 0)) return where + "sign does not match the value";
    const std::size_t e = text.find('E');
    const std::string mantissa = text.substr(text[0] == '-' ? 1 : 0, e == std::string::npos ? std::string::npos
                                                                                              : e - (text[0] == '-'));
    if (mantissa.empty()) return where + "no digits";
    if (mantissa.find('.') != std::string::npos) {
        if (mantissa.back() == '0') return where + "trailing zero";
        if (mantissa.back() == '.') return where + "trailing point";
        if (mantissa.front() == '.') return where + "no 0 before the point";
    }
    std::string significant;
    for (char c : mantissa)
        if (c != '.') significant += c;
    const std::size_t first = significant.find_first_not_of('0');
    if (first != std::string::npos && significant.size() - first > 7) return where + "more than seven digits";
    if (e == std::string::npos && std::fabs(value) < 1 && mantissa.rfind("0.", 0) != 0 && mantissa != "0")
        return where + "a fraction without its leading 0";
    return "";
}

}  // namespace detail

// The text-to-number and number-to-text rules on arbitrary bytes.
inline std::string CheckNumberText(std::string_view bytes) {
    using detail::SameDouble;
    std::string shown(1, '"');
    shown.append(detail::Printable(bytes)).push_back('"');
    const double value = TextToNumber(bytes);
    if (std::isnan(value)) return "TextToNumber(" + shown + ") is NaN";

    // Blanks, tabs and line feeds anywhere are ignored.
    std::string stripped;
    for (char c : bytes)
        if (c != ' ' && c != '\t' && c != '\n') stripped += c;
    if (!SameDouble(TextToNumber(stripped), value)) return "blanks changed the number of " + shown;

    // A character that cannot continue a number ends it.
    if (!SameDouble(TextToNumber(std::string(bytes) + ","), value)) return "a trailing comma changed " + shown;

    // A plain number is read whole by ReadPlainNumber, as the field rule
    // reads it, and the C library reads it alike.
    const std::optional<double> plain = ReadPlainNumber(bytes);
    if (plain.has_value() != IsPlainNumber(bytes)) return "ReadPlainNumber and IsPlainNumber disagree on " + shown;
    if (plain && !SameDouble(*plain, value)) return "ReadPlainNumber(" + shown + ") is not the field rule's number";
    if (IsPlainNumber(stripped) && stripped.size() < 400) {
        errno = 0;
        const double reference = std::strtod(stripped.c_str(), nullptr);
        if (StoreSingle(reference) != StoreSingle(value) || std::signbit(StoreSingle(reference)) != std::signbit(StoreSingle(value)))
            return "TextToNumber(" + shown + ") = " + std::to_string(value) + ", strtod gives " + std::to_string(reference);
    }

    // A whole number is a plain number, and the C library reads its digits alike.
    if (const std::optional<std::uint64_t> whole = ReadWholeNumber(bytes)) {
        if (!plain || !SameDouble(value, static_cast<double>(*whole)))
            return "the whole number " + shown + " is not the plain number it reads as";
        errno = 0;
        const unsigned long long reference = std::strtoull(stripped.c_str(), nullptr, 10);
        if (errno || reference != *whole) return "ReadWholeNumber(" + shown + ") differs from strtoull";
    }

    const float stored = StoreSingle(value);
    if (!std::isfinite(stored)) return "StoreSingle of " + shown + " is not finite";

    // The stored float written out and read back, and any float given by the
    // input's first four bytes: seven digits come back within 1e-6.
    float floats[2] = {stored, stored};
    if (bytes.size() >= 4) std::memcpy(&floats[1], bytes.data(), 4);
    for (float f : floats) {
        const std::string text = NumberToText(f);
        if (std::string broken = detail::CheckWrittenNumber(f, text); !broken.empty()) return broken;
        if (!std::isfinite(f)) continue;
        const float back = StoreSingle(TextToNumber(text));
        if (std::fabs(static_cast<double>(back) - f) > 1e-6 * std::fabs(static_cast<double>(f)))
            return "\"" + text + "\" reads back as " + NumberToText(back) + ", not within 1e-6 of the float written";
    }
    return "";
}

namespace detail {

inline std::string CompareSettings(const StartupSettings& a, const StartupSettings& b) {
    const float pa[] = {a.Params.Reach, a.Params.Flux, a.Params.Divisor, a.Params.Passes,
                        a.Params.MaxPer, a.Params.DistPer, a.Params.MaxOff, a.Params.MaxTry};
    const float pb[] = {b.Params.Reach, b.Params.Flux, b.Params.Divisor, b.Params.Passes,
                        b.Params.MaxPer, b.Params.DistPer, b.Params.MaxOff, b.Params.MaxTry};
    for (int i = 0; i < 8; ++i)
        if (std::bit_cast<std::uint32_t>(pa[i]) != std::bit_cast<std::uint32_t>(pb[i]))
            return "parameter " + std::to_string(i) + " differs: " + NumberToText(pa[i]) + " / " + NumberToText(pb[i]);
    if (!(a.Fields == b.Fields)) return "field texts differ";
    if (a.StartDir != b.StartDir) return "StartDir differs";
    if (a.Tiles != b.Tiles) return "Tiles differs";
    return "";
}

inline std::string ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace detail

// The start-up read of a settings file holding `bytes`, the file Exit writes
// from what was read, and the start-up read of that file. `scratch` is an
// existing empty folder of the caller's.
inline std::string CheckSettingsBytes(std::string_view bytes, const std::filesystem::path& scratch) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path programDir = scratch / "program";
    fs::remove_all(programDir, ec);
    fs::create_directories(programDir / "config", ec);
    const fs::path file = SettingsPath(programDir);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return "could not write the input file";
    }

    // The file and the same bytes in memory read alike.
    StartupSettings inMemory;
    ApplySettings(bytes, inMemory);
    const StartupSettings read = LoadStartupSettings(file);
    if (std::string diff = detail::CompareSettings(read, inMemory); !diff.empty()) return "file vs memory: " + diff;

    const float params[] = {read.Params.Reach, read.Params.Flux, read.Params.Divisor, read.Params.Passes,
                            read.Params.MaxPer, read.Params.DistPer, read.Params.MaxOff, read.Params.MaxTry};
    for (float p : params)
        if (!std::isfinite(p)) return "a parameter read is not finite";
    const std::string* fields[] = {&read.Fields.Reach, &read.Fields.Flux, &read.Fields.Divisor, &read.Fields.Passes,
                                   &read.Fields.MaxPer, &read.Fields.DistPer, &read.Fields.MaxOff, &read.Fields.MaxTry};
    for (const std::string* f : fields)
        if (f->empty()) return "a field text is empty";

    if (!IsTileCount(read.Tiles)) return "a tile count the View menu does not offer";
    // Exit's file: a CRLF line per parameter and five around them
    // (StartDir holding a line end would add more).
    const std::string text = FormatSettings(read.Params, read.StartDir, read.Tiles);
    const bool plainDir = read.StartDir.find_first_of("\r\n") == std::string::npos;
    if (plainDir) {
        std::size_t lines = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
        if (lines != kParameters.size() + 5 || text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
            return "the written file does not have a CRLF line per parameter and five more";
        if (text.rfind("[Settings]\r\nReach=", 0) != 0) return "the written file does not begin as it should";
        if (!text.ends_with("\r\n\r\n[Misc]\r\nStartDir=" + read.StartDir + "\r\nTiles=" +
                            std::to_string(read.Tiles) + "\r\n"))
            return "the written file does not end with [Misc], StartDir and Tiles";
    }

    const std::string reason = SaveSettings(file, read.Params, read.StartDir, read.Tiles);
    if (!reason.empty()) return "SaveSettings failed: " + reason;
    if (detail::ReadWhole(file) != text) return "the saved file differs from FormatSettings";
    if (fs::exists(fs::path(file).concat(".tmp"), ec)) return "a .tmp file was left behind";

    // Reading back gives StartDir and the numbers within 1e-6 (seven digits do
    // not carry every float exactly). A StartDir holding a comma or a line end
    // (from a quoted record) is cut there, and its rest reads as records of
    // its own, so then nothing is promised.
    const StartupSettings again = LoadStartupSettings(file);
    if (read.StartDir.find_first_of(",\r\n") == std::string::npos) {
        if (again.StartDir != read.StartDir) return "StartDir did not come back";
        if (again.Tiles != read.Tiles) return "Tiles did not come back";
        const float back[] = {again.Params.Reach, again.Params.Flux, again.Params.Divisor, again.Params.Passes,
                              again.Params.MaxPer, again.Params.DistPer, again.Params.MaxOff, again.Params.MaxTry};
        for (int i = 0; i < 8; ++i)
            if (std::fabs(static_cast<double>(back[i]) - params[i]) > 1e-6 * std::fabs(static_cast<double>(params[i])))
                return "parameter " + std::to_string(i) + " came back as " + NumberToText(back[i]) + " from " +
                       NumberToText(params[i]);
    }
    return "";
}

}  // namespace kelvane::fuzz
