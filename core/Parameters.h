#pragma once

// The operations' parameters, defined once. Each row of kParameters gives one
// parameter's members, its label, its settings key, its command-line flag, its
// field (or none, for a parameter asked in its operation's dialog) and the
// factor by which the field shows it, its default text, tooltip, help line and
// bounds; the defaults, the settings reader and writer, the window's fields and
// the command-line options all come from this table. Adding a parameter is one
// member in each struct and one row; the operations that read it name it in
// their descriptors (ops/Operation.h).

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

// The operations' parameters, each a 32-bit float. A default Parameters
// holds the defaults of the table below.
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
    float Radius;    // equalize: the lighting's size, percent of the shorter side
    float Strength;  // equalize: percent
    float HealBand;
    float HealPatch;
};

// The parameters' texts as typed (in a field, a dialog, the settings file or
// after a --flag), one member per parameter of the same name; a default
// FieldTexts holds the default texts of the table below.
struct FieldTexts {
    FieldTexts();

    std::string Reach;
    std::string Flux;
    std::string Divisor;
    std::string Passes;
    std::string MaxPer;
    std::string DistPer;
    std::string MaxOff;
    std::string MaxTry;
    std::string Radius;
    std::string Strength;
    std::string HealBand;
    std::string HealPatch;

    bool operator==(const FieldTexts&) const = default;
};

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

struct ParameterInfo {
    float Parameters::*value;
    std::string FieldTexts::*text;
    std::string_view label;        // what the window calls it, before the colon of its label
    std::string_view settingsKey;  // written as is; read in any case
    std::string_view flag;         // --flag of kelvane-cli
    // The main window's text field, or "" for a parameter its operation asks
    // for in a dialog of its own.
    std::string_view field;
    double shown;                  // the field shows the value times this
    std::string_view defaultText;  // the field's text at start
    int fieldLength = 0;           // characters the main window's field takes when typed into
    std::string_view tip;          // the field's tooltip
    std::string_view help;         // the option's line in --help
    // The smallest and largest values the batch tool takes; a dialog's
    // field and slider go from one to the other, and equalize holds what it
    // reads to them.
    double least = -kUnbounded;
    double most = kUnbounded;
    int decimals = 0;              // the places a dialog's field shows
};

inline constexpr auto kParameters = std::to_array<ParameterInfo>({
    {.value = &Parameters::Reach, .text = &FieldTexts::Reach, .label = "Reach", .settingsKey = "Reach",
     .flag = "reach", .field = "txtReach", .shown = 1, .defaultText = "32", .fieldLength = 3,
     .tip = "How far in from the seem to average color values.", .help = "Reach: how far in from the seam to work"},
    {.value = &Parameters::Flux, .text = &FieldTexts::Flux, .label = "Flux", .settingsKey = "Flux", .flag = "flux",
     .field = "txtFlux", .shown = 1, .defaultText = "8", .fieldLength = 3, .tip = "How much to fluctuate the reach by.",
     .help = "Flux: how much to fluctuate the reach by"},
    {.value = &Parameters::Divisor, .text = &FieldTexts::Divisor, .label = "Divisor", .settingsKey = "Divisor",
     .flag = "divisor", .field = "txtDiv", .shown = 10, .defaultText = "4", .fieldLength = 4,
     .tip = "How much to count mirror values as.  Smaller results in less change.",
     .help = "Divisor times 10: mirror weight, smaller changes less"},
    {.value = &Parameters::Passes, .text = &FieldTexts::Passes, .label = "Passes", .settingsKey = "Passes",
     .flag = "passes", .field = "txtPasses", .shown = 1, .defaultText = "8", .fieldLength = 3,
     .tip = "How many times to run the algorithm.", .help = "Passes of the weighted seam", .most = 10000},
    {.value = &Parameters::MaxPer, .text = &FieldTexts::MaxPer, .label = "Max Per", .settingsKey = "MaxPer",
     .flag = "max-per", .field = "txtPer", .shown = 100, .defaultText = "20", .fieldLength = 4,
     .tip = "Boarder brightness increase.", .help = "Max Per: border brightness increase, percent"},
    {.value = &Parameters::DistPer, .text = &FieldTexts::DistPer, .label = "Dist Per", .settingsKey = "DistPer",
     .flag = "dist-per", .field = "txtMaxDist", .shown = 100, .defaultText = "75", .fieldLength = 4,
     .tip = "Max distance for offset (percent wise).", .help = "Dist Per: width of the brightened ring, percent"},
    {.value = &Parameters::MaxOff, .text = &FieldTexts::MaxOff, .label = "Max Off", .settingsKey = "MaxOff",
     .flag = "max-off", .field = "txtMaxOff", .shown = 1, .defaultText = "8", .fieldLength = 3,
     .tip = "Max RGB color offset.", .help = "Max Off: largest brightness difference of a source pixel"},
    {.value = &Parameters::MaxTry, .text = &FieldTexts::MaxTry, .label = "Max Try", .settingsKey = "MaxTry",
     .flag = "max-try", .field = "txtMaxTry", .shown = 1, .defaultText = "1000", .fieldLength = 5,
     .tip = "Max trys to pick a color in the offset.",
     .help = "Max Try: candidates tried per pixel of the horizontal seam"},
    {.value = &Parameters::Radius, .text = &FieldTexts::Radius, .label = "&Radius", .settingsKey = "EqualizeRadius",
     .flag = "radius", .field = "", .shown = 1, .defaultText = "10",
     .tip = "How large the lighting features taken out are, in percent of the shorter side.",
     .help = "Radius: size of the lighting taken out, percent of the shorter side", .least = 0.5, .most = 50,
     .decimals = 1},
    {.value = &Parameters::Strength, .text = &FieldTexts::Strength, .label = "&Strength",
     .settingsKey = "EqualizeStrength", .flag = "strength", .field = "", .shown = 1, .defaultText = "100",
     .tip = "How much of the lighting to take out, in percent.",
     .help = "Strength: how much of the lighting to take out, percent", .least = 0, .most = 100},
    {.value = &Parameters::HealBand, .text = &FieldTexts::HealBand, .label = "&Band", .settingsKey = "HealBand",
     .flag = "band", .field = "", .shown = 1, .defaultText = "16",
     .tip = "How far from the edges the heal may change pixels.",
     .help = "heal: how far from the edges pixels may change", .least = 0, .most = 4096},
    {.value = &Parameters::HealPatch, .text = &FieldTexts::HealPatch, .label = "&Patch", .settingsKey = "HealPatch",
     .flag = "patch", .field = "", .shown = 1, .defaultText = "48",
     .tip = "How long each patch of the heal is along the seam.",
     .help = "heal: a patch's length along the seam", .least = 3, .most = 4096},
});

// The row of a parameter's text member.
const ParameterInfo& ParameterOf(std::string FieldTexts::*text);

// The value a field's text stands for: the number it begins with, divided by
// the factor the field shows it by, stored as a float ("4" in txtDiv is 0.4).
float ValueOfText(const ParameterInfo& info, std::string_view text);

// The text a field shows for a value: the value times the factor, in the
// number-to-text form (0.4 in txtDiv shows "4").
std::string TextOfValue(const ParameterInfo& info, float value);

}  // namespace kelvane
