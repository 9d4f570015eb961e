#pragma once

// The operations' parameters, defined once. Each row of kParameters gives one
// parameter's member, its settings key, its command-line flag, its field and
// the factor by which the field shows it, its default text and its help line;
// the defaults, the settings reader and writer, the window's fields and the
// command-line options all come from this table. Adding a parameter is one
// member in each struct and one row.

#include <array>
#include <limits>
#include <string>
#include <string_view>

namespace kelvane {

// Which wrap-around seams the weighted seam and the speckle treat. The window
// keeps it in the check marks of its Seem menu and hands it to each run.
enum class SeamDirection { Vertical, Horizontal, Both };

inline bool TreatsHorizontal(SeamDirection d) { return d != SeamDirection::Vertical; }
inline bool TreatsVertical(SeamDirection d) { return d != SeamDirection::Horizontal; }

// The eight parameters of the operations, each a 32-bit float. A default
// Parameters holds the defaults of the table below.
struct Parameters {
    Parameters();

    float Reach;
    float Flux;
    float Divisor;
    float Passes;
    float MaxPer;
    float DistPer;
    float MaxOff;
    float MaxTry;
};

// The texts of the eight parameter fields; a default FieldTexts holds the
// default texts of the table below.
struct FieldTexts {
    FieldTexts();

    std::string Reach;
    std::string Flux;
    std::string Div;
    std::string Passes;
    std::string Per;
    std::string MaxDist;
    std::string MaxOff;
    std::string MaxTry;

    bool operator==(const FieldTexts&) const = default;
};

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

struct ParameterInfo {
    float Parameters::*value;
    std::string FieldTexts::*text;
    std::string_view settingsKey;  // written as is; read in any case
    std::string_view flag;         // --flag of kelvane-cli
    std::string_view field;        // the window's text field
    double shown;                  // the field shows the value times this
    std::string_view defaultText;  // the field's text at start
    int fieldLength;               // characters the field takes when typed into
    std::string_view tip;          // the field's tooltip
    std::string_view help;         // the option's line in --help
    double most = kUnbounded;      // the largest value the batch tool takes
};

inline constexpr std::array<ParameterInfo, 8> kParameters = {{
    {&Parameters::Reach, &FieldTexts::Reach, "Reach", "reach", "txtReach", 1, "32", 3,
     "How far in from the seem to average color values.", "Reach: how far in from the seam to work"},
    {&Parameters::Flux, &FieldTexts::Flux, "Flux", "flux", "txtFlux", 1, "8", 3,
     "How much to fluctuate the reach by.", "Flux: how much to fluctuate the reach by"},
    {&Parameters::Divisor, &FieldTexts::Div, "Divisor", "divisor", "txtDiv", 10, "4", 4,
     "How much to count mirror values as.  Smaller results in less change.",
     "Divisor times 10: mirror weight, smaller changes less"},
    {&Parameters::Passes, &FieldTexts::Passes, "Passes", "passes", "txtPasses", 1, "8", 3,
     "How many times to run the algorithm.", "Passes of the weighted seam", 10000},
    {&Parameters::MaxPer, &FieldTexts::Per, "MaxPer", "max-per", "txtPer", 100, "20", 4,
     "Boarder brightness increase.", "Max Per: border brightness increase, percent"},
    {&Parameters::DistPer, &FieldTexts::MaxDist, "DistPer", "dist-per", "txtMaxDist", 100, "75", 4,
     "Max distance for offset (percent wise).", "Dist Per: width of the brightened ring, percent"},
    {&Parameters::MaxOff, &FieldTexts::MaxOff, "MaxOff", "max-off", "txtMaxOff", 1, "8", 3,
     "Max RGB color offset.", "Max Off: largest brightness difference of a source pixel"},
    {&Parameters::MaxTry, &FieldTexts::MaxTry, "MaxTry", "max-try", "txtMaxTry", 1, "1000", 5,
     "Max trys to pick a color in the offset.", "Max Try: candidates tried per pixel of the horizontal seam"},
}};

// The row of a field's text member.
const ParameterInfo& ParameterOf(std::string FieldTexts::*text);

// The row whose command-line flag is `flag`, or null.
const ParameterInfo* FindParameterByFlag(std::string_view flag);

// The value a field's text stands for: the number it begins with, divided by
// the factor the field shows it by, stored as a float ("4" in txtDiv is 0.4).
float ValueOfText(const ParameterInfo& info, std::string_view text);

// The text a field shows for a value: the value times the factor, in the
// number-to-text form (0.4 in txtDiv shows "4").
std::string TextOfValue(const ParameterInfo& info, float value);

}  // namespace kelvane
