/*
 * Turns the command line into a checked plan of a run, or into a help text, a version text or one
 * usage message. ParseArguments declares the options, parses, finds the verb, then has ReadRequest
 * fill the settings and PlanOutputs pair each input with its output. Both fill the same Request
 * and return "" for success or the message to show, so the first complaint ends the planning.
 * ReadRequest has to come first, because PlanOutputs reads the verb it stores. The plan is made
 * from texts, paths and file status alone: no picture is opened and no output is written here.
 */
#include "cli/Options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "cli/Arguments.h"
#include "core/Numbers.h"
#include "core/Parallel.h"
#include "io/Formats.h"
#include "io/Image.h"
#include "io/OiioCodec.h"
#include "ops/Operation.h"

#include <sys/stat.h>

namespace kelvane::cli {

namespace fs = std::filesystem;

namespace {

// The size goes along because a string_view need not end in a zero byte.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
// A path in a usage message: its bytes as given (ShownText), a line break
// in it shown as a blank so the message stays one line.
QString Display(const fs::path& path) {
    QString text = ShownText(path);
    // Tabs are blanked as well as line breaks; each is one character for one, so the text keeps
    // its length.
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
    return text;
}

// The options every verb takes, beyond its own.
constexpr std::string_view kCommonOptions[] = {"output", "jobs", "quiet", "seed", "format", "compression"};

// One key per file: an existing file is known by its device and inode, so a
// link or a second path to it has the same key; a file that does not exist
// yet by its absolute path with every link resolved.
std::string FileKey(const fs::path& path) {
    // The word struct is needed: the function stat hides the type of the same name.
    struct stat st {};
    // stat follows links, so a link and its target share a key. Any failure, not only a missing
    // file, falls through to the path. The prefixes "i:" and "p:" keep the two kinds of key from
    // ever matching each other.
    if (::stat(path.c_str(), &st) == 0)
        return std::string("i:").append(std::to_string(st.st_dev)).append(":").append(std::to_string(st.st_ino));
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and tidies the rest, so a new
    // file in a linked folder gets the same key as through the folder's real path.
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // When the links cannot be resolved the key is made from the text alone: "a/../b.png" still
    // becomes "b.png" under the current folder, but links in it stay as they are.
    if (ec) resolved = fs::absolute(path, ec).lexically_normal();
    return std::string("p:").append(resolved.string());
}

QString LowerExtension(const fs::path& path) {
    // extension() keeps its dot, which is cut here: "Rock.PNG" gives "png". A name without an
    // extension gives "", and is tested first because substr(1) throws on an empty string.
    const std::string ext = path.extension().string();
    return QString::fromStdString(ext.empty() ? ext : ext.substr(1)).toLower();
}

// Gives the verb's own options as typed, with dashes and parted by single blanks, so that Wrapped
// can break the list between any two.
QString OptionList(const Verb& verb) {
    QStringList flags;
    for (std::string_view option : verb.options) flags << QStringLiteral("--") + Text(option);
    return flags.join(QLatin1Char(' '));
}

// The verbs' texts start in this column and wrap before column 80.
constexpr int kVerbColumn = 13;

// Fills lines greedily, word by word. The first line carries no indent, since the caller has
// already reached the column; each later one starts with it. The last line gets no line break, so
// callers add their own.
QString Wrapped(const QString& words) {
    // 66 characters for the words alone; the indent is not counted in `line`.
    constexpr qsizetype kWidth = 79 - kVerbColumn;
    QString text, line;
    for (const QString& word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the blank before the word: after 60 characters a word of 5 still fits (66), one
        // of 6 does not (67). The test for an empty line lets a word longer than the width stand
        // uncut on its own line instead of putting out an empty one first.
        if (!line.isEmpty() && line.size() + 1 + word.size() > kWidth) {
            text += line + QLatin1Char('\n') + QString(kVerbColumn, QLatin1Char(' '));
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return text + line;
}

// The verbs that take material sets: "weighted, offset, speckle or periodize".
QString SetVerbs(const QString& lastJoin) {
    // The verbs come in the order of Verbs(), and `lastJoin` stands before the last one only. At
    // least one verb must have a runMaterial, because takeLast needs a list that is not empty.
    QStringList names;
    for (const Verb& verb : Verbs())
        if (verb.runMaterial) names << Text(verb.name);
    const QString last = names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + lastJoin + last;
}

QString Description() {
    QString text = QStringLiteral("Makes textures tile without visible seams, file by file.\n\nOperations:\n");
    for (const Verb& verb : Verbs()) {
        // The negative width pads on the right: two blanks and a name filled up to 11 characters
        // end at column 13, where the summary starts. A longer name is not cut but pushes its
        // summary to the right.
        QString entry = QStringLiteral("  %1").arg(Text(verb.name), -(kVerbColumn - 2));
        entry += Wrapped(Text(verb.summary));
        // The brackets are joined on before wrapping, so they count towards the width and stay
        // with the first and last option.
        if (!verb.options.empty()) entry += QLatin1Char('\n') + QString(kVerbColumn, QLatin1Char(' ')) + Wrapped(QLatin1Char('(') + OptionList(verb) + QLatin1Char(')'));
        text += entry + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\n"
        "Parameter values are read as the window reads its fields: the number the\n"
        "text begins with, with the same scaling and bounds (--divisor 4 is 0.4,\n"
        "--max-per and --dist-per are percentages).\n"
        "-o is required for every operation but score. With one input it names the\n"
        "output file; with several it names an existing folder and each output\n"
        "takes its input's file name. The extension (or --format) chooses the format.\n"
        "\n"
        "Material sets: --with MAP... [--normal MAP...] -o FOLDER GUIDE makes every\n"
        "map of one material seamless the same way: the guide (usually the base\n"
        "colour) decides, each map follows its decisions, and each output, named as\n"
        "its map, keeps that map's depth and alpha. Every map must have the guide's\n"
        "size. Normal maps (--normal) stay unit length; the offset seam does not\n"
        "brighten them. Needs ");
    text += SetVerbs(QStringLiteral(" or ")) + QLatin1Char('.');
    return text + QStringLiteral(
        "\n"
        "\n"
        "Many machines: run MANIFEST.jsonl runs a manifest of jobs, one JSON object\n"
        "a line ({\"operation\": ..., \"input\": ..., \"with\": [...], \"output\": ...}),\n"
        "here -j at a time, or one line of it (--index N, or --index env in a Slurm\n"
        "array or a Kubernetes Indexed Job) or a shard (--shard I/N) on a farm. A job\n"
        "whose record (NAME.kelvane.json) matches is skipped; exit 75 asks for a\n"
        "retry. kelvane-cli run --help tells the rest.");
}

// Keeps Qt's text for everything but its first line, which gives way to the three usage lines.
QString HelpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    // Qt puts [options] first; the operation comes first on this tool's line.
    const qsizetype eol = text.indexOf(QLatin1Char('\n'));
    // mid(eol) begins with the line break itself, so what follows the usage still starts on a line
    // of its own.
    return QStringLiteral("Usage: kelvane-cli OPERATION [OPTIONS] INPUT...\n"
                          "       kelvane-cli OPERATION [OPTIONS] --with MAP... -o FOLDER GUIDE\n"
                          "       kelvane-cli run [--index N|env] [--shard I/N] [--seed S] MANIFEST.jsonl") +
           text.mid(eol);
}

// Returns "" when the value is known. The match is exact, so "Both" is refused, and on a refusal
// `seams` keeps what it held.
QString ReadSeams(const QString& value, SeamDirection& seams) {
    static const std::map<QString, SeamDirection> names = {{"vertical", SeamDirection::Vertical},
                                                           {"horizontal", SeamDirection::Horizontal},
                                                           {"both", SeamDirection::Both}};
    const auto it = names.find(value);
    if (it == names.end()) return QStringLiteral("--seams takes vertical, horizontal or both, not \"%1\"").arg(value);
    seams = it->second;
    return {};
}

// The long name of an option as the parser reports it.
QString LongName(const QString& name) {
    // The parser reports an option under the name that was typed, so -j 4 arrives as "j". Each
    // short name in OptionTable needs its line here, or ReadRequest would not find it among the
    // common options and would refuse it.
    if (name == QLatin1String("o")) return QStringLiteral("output");
    if (name == QLatin1String("j")) return QStringLiteral("jobs");
    if (name == QLatin1String("q")) return QStringLiteral("quiet");
    return name;
}

// Every option but --help and --version, which the parser adds itself. A
// flag two verbs take for different things (score's --band and a
// parameter's) is one option whose help says both.
QList<QCommandLineOption> OptionTable() {
    // Where an option has two names the long one stands last; the search for a parameter of the
    // same name below relies on that order.
    QList<QCommandLineOption> options = {
        {{"o", "output"}, "Output file (one input) or existing folder (several).", "path"},
        {"format", "With -o a folder: the outputs' format, by extension (png, tga, exr, ...).", "ext"},
        {{"j", "jobs"}, "Files processed at once (default: the number of cores).", "n"},
        {"compression", "PNG outputs: the level, 0 (fastest) to 9 (smallest), default 6; EXR outputs: zip (default), piz, dwaa or none.", "c"},
        {{"q", "quiet"}, "No progress line."},
        {"seed", "Seed the random draws with n for each file: same seed, same output.", "n"},
        {"seams", "vertical, horizontal or both (default both).", "which"},
        {"against", "score: the original the results are compared with.", "file"},
        {"json", "score: one JSON object per input, with every figure."},
        {"fail-above", "score: exit 1 when a seam figure is above v.", "v"},
        {"band", "score --against: the band of the detail figure, in pixels (default 40).", "n"},
        {"with", "Another map of the input's material (colour, roughness, height, ...): it follows the input's decisions. Repeatable.", "map"},
        {"normal", "A tangent-space normal map of the input's material: it follows the input's decisions and stays unit length. Repeatable.", "map"},
    };
    for (const ParameterInfo& p : kParameters) {
        const QString help = QStringLiteral("%1 (default %2).").arg(Text(p.help), Text(p.defaultText));
        const auto same = std::find_if(options.begin(), options.end(),
                                       [&](const QCommandLineOption& o) { return o.names().constLast() == Text(p.flag); });
        // The parser does not accept a second option under a name it already has, so a parameter
        // that shares a name only adds its help to the entry that is there.
        if (same != options.end()) same->setDescription(same->description() + QLatin1Char(' ') + help);
        else options.emplace_back(Text(p.flag), help, QStringLiteral("n"));
    }
    return options;
}

// The edits (insertions, deletions, changes, swaps of neighbours) that turn
// `a` into `b`.
qsizetype EditDistance(const QString& a, const QString& b) {
    // d[i][j] is the fewest edits from the first i characters of `a` to the first j of `b`. The
    // extra row and column stand for the empty beginnings.
    std::vector<std::vector<qsizetype>> d(static_cast<std::size_t>(a.size() + 1),
                                          std::vector<qsizetype>(static_cast<std::size_t>(b.size() + 1)));
    auto at = [&d](qsizetype i, qsizetype j) -> qsizetype& { return d[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; };
    // Reaching an empty text takes one deletion per character, and starting from one takes one
    // insertion per character.
    for (qsizetype i = 0; i <= a.size(); ++i) at(i, 0) = i;
    for (qsizetype j = 0; j <= b.size(); ++j) at(0, j) = j;
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype change = a[i - 1] == b[j - 1] ? 0 : 1;
            // In order: drop a character of `a`, insert one of `b`, or keep or change the last
            // pair. All three cells are already filled, as rows and columns are walked upwards.
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
            // Two neighbours in the wrong order cost one edit instead of two: for "sede" and
            // "seed" the last pairs cross, so the result is d[2][2] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    return at(a.size(), b.size());
}

// The name of `names` nearest to `typed`, when it is near enough to be what
// was meant (at most a third of it mistyped, and never more than 3 edits).
QString Nearest(const QString& typed, const QStringList& names) {
    QString best;
    // Starts one above the allowed number of edits, so the strict comparison below also does the
    // limiting. Six characters allow 6 / 3 = 2 edits and start at 3; two characters give 0, raised
    // to 1, so that short names may still have one slip; from nine characters on the limit stays
    // at 3.
    qsizetype bestDistance = std::min<qsizetype>(3, std::max<qsizetype>(1, typed.size() / 3)) + 1;
    for (const QString& name : names) {
        // Only the typed text is lowered, so capitals cost nothing as long as the names themselves
        // are in lower case.
        const qsizetype distance = EditDistance(typed.toLower(), name);
        // Among equally near names the first in the list wins. With none near enough `best` stays
        // empty, and DidYouMean then adds nothing.
        if (distance < bestDistance) bestDistance = distance, best = name;
    }
    return best;
}

QString DidYouMean(const QString& nearest) {
    return nearest.isEmpty() ? QString() : QStringLiteral("; did you mean '%1'?").arg(nearest);
}

QString UnknownOperation(const QString& name) {
    QStringList names;
    for (const Verb& verb : Verbs()) names << Text(verb.name);
    return QStringLiteral("unknown operation '%1'").arg(name) + DidYouMean(Nearest(name, names));
}

QString UnknownOption(const QString& name) {
    // These two are missing from OptionTable because the parser adds them itself, yet they should
    // be suggested too.
    QStringList names = {QStringLiteral("--help"), QStringLiteral("--version")};
    for (const QCommandLineOption& option : OptionTable())
        for (const QString& n : option.names()) names << (n.size() == 1 ? "-" : "--") + n;
    // The dashes are put back on both sides, so they match and cost no edits. They do count
    // towards the length from which Nearest takes its limit: "--sede" has six characters and may
    // be two edits off.
    const QString typed = (name.size() == 1 ? "-" : "--") + name;
    return QStringLiteral("unknown option '%1'").arg(typed) + DidYouMean(Nearest(typed, names));
}

// The parser's other complaints in the tool's own style: lower case, no
// closing full stop ("missing value after '--reach'").
QString ParserError(const QCommandLineParser& parser) {
    // Only the first unknown option is named, so the message stays one line and can carry a
    // suggestion.
    if (!parser.unknownOptionNames().isEmpty()) return UnknownOption(parser.unknownOptionNames().first());
    QString text = parser.errorText();
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    // The test matters: an empty text has no first character to change.
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text;
}

// What makes a run change nothing, named by the option that makes it so:
// the weighted seam with no whole pass, the speckle with no brightness
// difference to accept.
QString NothingDone(const Verb& verb, const FieldTexts& texts) {
    const auto number = [](const std::string& text) { return StoreSingle(TextToNumber(text)); };
    // The comparison is negated on purpose: a NaN fails >= and so counts as no pass. 0.5 is warned
    // about as well, since it holds no whole pass. Asking TakesOption first keeps the warning from
    // verbs that have no passes, whose texts hold a value all the same.
    if (TakesOption(verb, "passes") && !(number(texts.Passes) >= 1.0f))
        return QStringLiteral("--passes %1 makes no pass: %2 leaves every texture as it is")
            .arg(QString::fromStdString(texts.Passes), Text(verb.name));
    // Zero is enough for this warning, while any difference above it, however small, counts as
    // doing something.
    if (TakesOption(verb, "max-off") && !(number(texts.MaxOff) > 0.0f))
        return QStringLiteral("--max-off %1 accepts no colour: %2 leaves every texture as it is")
            .arg(QString::fromStdString(texts.MaxOff), Text(verb.name));
    return {};
}

}  // namespace

// Must run before the parser parses. ReadRequest and PlanOutputs look options up by the names
// declared here, so a parser handed to them has to have been set up with the same table.
void DeclareOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(Description());
    parser.addHelpOption();
    parser.addVersionOption();
    QStringList verbNames;
    for (const Verb& verb : Verbs()) verbNames << Text(verb.name);
    parser.addPositionalArgument(QStringLiteral("operation"), verbNames.join(QStringLiteral(", ")) + QLatin1Char('.'));
    parser.addPositionalArgument(QStringLiteral("input"), QStringLiteral("Texture files."), QStringLiteral("INPUT..."));
    parser.addOptions(OptionTable());
}

// Refuses options foreign to the verb before it looks at any value, then reads parameters, common
// options and score's own. Returns "" or the first error, in which case `r` may be partly filled
// and `warnings` may already have entries. An option that was not given leaves its field as the
// caller passed it, except for the verb, jobs, quiet and json, which are set on every complete
// reading.
QString ReadRequest(const QCommandLineParser& parser, const Verb& verb, int inputCount, Request& r,
                    QStringList& warnings) {
    r.verb = &verb;
    for (const QString& name : parser.optionNames()) {
        const QString option = LongName(name);
        const std::string flag = option.toStdString();
        const bool common = std::find(std::begin(kCommonOptions), std::end(kCommonOptions), flag) != std::end(kCommonOptions);
        if (common || TakesOption(verb, flag)) continue;
        // A map given to a verb that cannot follow one gets the verb's own reason and the verbs
        // that can. A verb without an operation has no such reason to read and takes the plain
        // message below.
        if (verb.operation && (flag == "with" || flag == "normal"))
            return QStringLiteral("--%1 does not apply to %2: %3; material sets are made seamless by %4")
                .arg(option, Text(verb.name), Text(verb.operation->noMaterial), SetVerbs(QStringLiteral(" and ")));
        // The texts go into one arg() call rather than a chain: a chain would search the text
        // already put in, so a "%2" typed by the user would be filled by mistake.
        return QStringLiteral("--%1 does not apply to %2").arg(option, Text(verb.name));
    }
    for (const ParameterInfo& p : kParameters) {
        if (!TakesOption(verb, p.flag) || !parser.isSet(Text(p.flag))) continue;
        const std::string text = parser.value(Text(p.flag)).toStdString();
        const double value = TextToNumber(text);
        // An odd text is no error: the run goes on with the number found in it, and the warning
        // shows which one that was.
        if (!IsPlainNumber(text))
            warnings << QStringLiteral("--%1: \"%2\" is read as %3")
                            .arg(Text(p.flag), QString::fromStdString(text),
                                 QString::fromStdString(NumberToText(StoreSingle(value))));
        // Both bounds are themselves allowed. They are held against the number as read, before
        // StoreSingle, which is used here only for the message.
        if (value > p.most)
            return QStringLiteral("--%1 takes at most %2, not \"%3\"")
                .arg(Text(p.flag), QString::fromStdString(NumberToText(StoreSingle(p.most))), QString::fromStdString(text));
        if (value < p.least)
            return QStringLiteral("--%1 takes at least %2, not \"%3\"")
                .arg(Text(p.flag), QString::fromStdString(NumberToText(StoreSingle(p.least))), QString::fromStdString(text));
        // The text is stored, not the number, through the member pointer the parameter's table
        // entry holds. Whoever needs the value reads the text again, as NothingDone does.
        r.texts.*p.text = text;
    }
    // Comes after the loop so that typed values are in place; parameters left out are judged by
    // the texts `r` came with. It is a warning only, and the run still takes place.
    if (const QString nothing = NothingDone(verb, r.texts); !nothing.isEmpty()) warnings << nothing;

    if (parser.isSet(QStringLiteral("seams"))) {
        const QString error = ReadSeams(parser.value(QStringLiteral("seams")), r.seams);
        if (!error.isEmpty()) return error;
    }
    if (parser.isSet(QStringLiteral("seed"))) {
        const QString value = parser.value(QStringLiteral("seed"));
        const std::optional<std::uint64_t> seed = ReadWholeNumber(value.toStdString());
        if (!seed) return QStringLiteral("--seed takes a whole number from 0, not \"%1\"").arg(value);
        r.seed = *seed;
    }
    r.jobs = static_cast<int>(AvailableCores());
    if (parser.isSet(QStringLiteral("jobs"))) {
        const QString value = parser.value(QStringLiteral("jobs"));
        // The largest int is passed as the limit so that the cast to int below keeps the value.
        const std::optional<std::uint64_t> jobs = ReadWholeNumber(value.toStdString(), std::numeric_limits<int>::max());
        if (!jobs || *jobs < 1) return QStringLiteral("--jobs takes a whole number from 1, not \"%1\"").arg(value);
        r.jobs = static_cast<int>(*jobs);
    }
    // More threads than maps would have nothing to do: 16 jobs for 3 maps become 3. The outer max
    // keeps one job even for a count of zero.
    r.jobs = std::max(1, std::min(r.jobs, inputCount));
    r.quiet = parser.isSet(QStringLiteral("quiet"));
    if (parser.isSet(QStringLiteral("compression"))) {
        const QString value = parser.value(QStringLiteral("compression"));
        if (!io::ReadCompression(value.toStdString(), r.compression))
            return QStringLiteral("--compression takes a PNG level from 0 to 9 or an EXR compression (zip, piz, dwaa, none), not \"%1\"")
                .arg(value);
    }

    if (parser.isSet(QStringLiteral("against"))) r.against = PathOfArgument(parser.value(QStringLiteral("against")));
    r.json = parser.isSet(QStringLiteral("json"));
    if (parser.isSet(QStringLiteral("fail-above"))) {
        const QString value = parser.value(QStringLiteral("fail-above"));
        const std::optional<double> limit = ReadPlainNumber(value.toStdString());
        // Infinity and NaN are refused because no figure compares as above them, so such a limit
        // could not fail a run.
        if (!limit || !std::isfinite(*limit)) return QStringLiteral("--fail-above takes a number, not \"%1\"").arg(value);
        r.failAbove = *limit;
    }
    // For other verbs --band is a parameter, taken as text by the loop above; the test of the kind
    // keeps this whole-number reading to score.
    if (verb.kind == VerbKind::Score && parser.isSet(QStringLiteral("band"))) {
        const QString value = parser.value(QStringLiteral("band"));
        const std::optional<std::uint64_t> band = ReadWholeNumber(value.toStdString());
        if (!band || *band < 1) return QStringLiteral("--band takes a whole number from 1, not \"%1\"").arg(value);
        r.band = static_cast<std::size_t>(*band);
    }
    return {};
}

namespace {

// Where the outputs go: -o and --format, checked against the run's shape.
struct OutputPlace {
    // The output file itself, or the folder the outputs go into when intoFolder is set.
    fs::path output;
    bool intoFolder = false;
    QString format;  // lower case, without its dot; "" for the inputs' own
};

// Bitmaps are known writable without loading the picture library; the
// list, which needs it, is made only for a refusal.
bool Writable(const QString& extension) { return io::IsWritableExtension(extension.toStdString()); }

QString WritableList() {
    QString list = io::WritableExtensions().join(QStringLiteral(", "));
    // Without the picture library the list is shorter than usual, so the library's own error is
    // added to explain why.
    if (const io::OiioAccess& oiio = io::Oiio(); !oiio.codec) list += QStringLiteral(" (%1)").arg(Text(oiio.error));
    return list;
}

QString Unwritable(const fs::path& out) {
    return QStringLiteral("no image writer for the extension of %1; the extensions that can be written are %2")
        .arg(Display(out), WritableList());
}

// The first phase: -o, --format and the inputs' count agree, and the format
// has a writer.
QString PlaceOutputs(const QCommandLineParser& parser, const QStringList& inputs, const Request& r, bool folderGiven,
                     OutputPlace& place) {
    // "tga" or ".tga": the extension with or without its dot.
    QString format = parser.value(QStringLiteral("format")).toLower();
    // An option that was not given reads as "", so from here on an empty format means that each
    // output keeps its input's extension. PlanOutputs has already turned away a --format typed
    // with nothing in it.
    if (format.startsWith(QLatin1Char('.'))) format.remove(0, 1);
    const QString outputText = parser.value(QStringLiteral("output"));
    if (outputText.isEmpty()) return QStringLiteral("-o is required for %1").arg(Text(r.verb->name));
    const fs::path output = PathOfArgument(outputText);
    std::error_code ec;
    // `folderGiven` lets a caller declare -o a folder whether or not it exists yet. With the error
    // code is_directory answers false for a path it cannot look at, instead of throwing.
    const bool intoFolder = folderGiven || fs::is_directory(output, ec);
    // "out/" has no file name, so it can only mean a folder, and one that is not there. "out"
    // without the slash passes as the name of a file.
    if (!intoFolder && !output.has_filename()) return QStringLiteral("the folder %1 does not exist").arg(Display(output));
    const bool material = parser.isSet(QStringLiteral("with")) || parser.isSet(QStringLiteral("normal"));
    // Tested before the folder, so that several guides are reported as such and not as a wrong -o.
    if (material && inputs.size() > 1)
        return QStringLiteral("a material set has one guide, not %1 inputs; its other maps go after --with or --normal")
            .arg(inputs.size());
    if (material && !intoFolder)
        return QStringLiteral("a material set writes one file per map, so -o must name an existing folder: %1")
            .arg(Display(output));
    if (inputs.size() > 1 && !intoFolder)
        return QStringLiteral("with several inputs, -o must name an existing folder: %1").arg(Display(output));
    if (!format.isEmpty() && !intoFolder)
        return QStringLiteral("--format applies when -o is a folder; %1 names its own format").arg(Display(output));
    if (!format.isEmpty() && !Writable(format))
        return QStringLiteral("--format %1: no image writer for it; the extensions that can be written are %2")
            .arg(format, WritableList());
    // When the place is not a folder, the checks above leave at most one input, no further maps
    // and no --format. NameOutputs counts on this when it hands out the same path without looking
    // at the input.
    place = {output, intoFolder, format};
    return {};
}

// The second phase: each input's and each map's output, with a writer.
QString NameOutputs(const QCommandLineParser& parser, const QStringList& inputs, const OutputPlace& place,
                    Request& r) {
    // With -o out, "rock/albedo.png" becomes "out/albedo.png", or "out/albedo.tga" with --format
    // tga. Only the last extension is exchanged: "a.b.png" gives "a.b.tga". The input's folder is
    // dropped, so two inputs can end up with one name, which CheckCollisions looks for.
    auto outputOf = [&](const fs::path& input) {
        if (!place.intoFolder) return place.output;
        if (place.format.isEmpty()) return place.output / input.filename();
        fs::path name = input.stem();
        name += '.';
        name += place.format.toStdString();
        return place.output / name;
    };
    r.files.reserve(static_cast<std::size_t>(inputs.size()));
    for (const QString& input : inputs) {
        FileJob job;
        job.input = PathOfArgument(input);
        job.output = outputOf(job.input);
        // Tested for each output, since without --format the extension comes from the input or
        // from -o itself.
        if (!Writable(LowerExtension(job.output))) return Unwritable(job.output);
        r.files.push_back(std::move(job));
    }
    // All --with maps come before all --normal maps, whatever order they were typed in; within
    // each option the typed order is kept.
    for (const auto& [option, normal] : {std::pair{"with", false}, std::pair{"normal", true}}) {
        for (const QString& map : parser.values(QString::fromLatin1(option))) {
            CompanionJob companion;
            companion.input = PathOfArgument(map);
            companion.output = outputOf(companion.input);
            companion.normal = normal;
            if (!Writable(LowerExtension(companion.output))) return Unwritable(companion.output);
            r.companions.push_back(std::move(companion));
        }
    }
    return {};
}

// The last phase: no output is a map, no two maps write one output, and a
// material's maps are all different files.
QString CheckCollisions(const Request& r) {
    // Every map of the run, inputs first: an output that is a map, or two
    // maps writing the same output, are found in one pass over them.
    std::vector<FileJob> maps = r.files;
    // In a material set index 0 is therefore the guide, which the messages below rely on.
    for (const CompanionJob& companion : r.companions) maps.push_back({companion.input, companion.output});
    std::unordered_map<std::string, std::size_t> inputKeys;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        // emplace leaves an earlier entry alone, so on a repeat `first` points at the map that had
        // the key before. An input given twice without companions passes here; it is refused
        // further down if both would write the same output.
        const auto [first, fresh] = inputKeys.emplace(FileKey(maps[i].input), i);
        // A material's maps are one surface each: the guide again, or a map
        // twice, would only be written twice.
        if (fresh || r.companions.empty()) continue;
        if (first->second == 0)
            return QStringLiteral("the map %1 is the guide %2 itself").arg(Display(maps[i].input), Display(maps[0].input));
        return QStringLiteral("the map %1 is given twice (as %2)").arg(Display(maps[i].input), Display(maps[first->second].input));
    }
    std::unordered_map<std::string, std::size_t> written;
    // A second loop, because an output may also hit an input that stands later in the list: all
    // inputs must have their keys before the first output is compared. Since the keys go by file
    // and not by spelling, an output that is a link to an input is found as well.
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const FileJob& job = maps[i];
        const std::string key = FileKey(job.output);
        if (const auto hit = inputKeys.find(key); hit != inputKeys.end())
            return QStringLiteral("the output %1 would replace the input %2")
                .arg(Display(job.output), Display(maps[hit->second].input));
        // Two outputs that do not exist yet are compared by their resolved paths: "a/x.png" and
        // "b/x.png" both going to "out" meet here.
        const auto [first, fresh] = written.emplace(key, i);
        if (!fresh)
            return QStringLiteral("%1 and %2 would both be written to %3")
                .arg(Display(maps[first->second].input), Display(job.input), Display(job.output));
    }
    return {};
}

}  // namespace

// Needs r.verb set and r.files and r.companions empty, as it appends to them. The phases build on
// each other: the place decides the names, and the collisions can be judged only once all names
// are known.
QString PlanOutputs(const QCommandLineParser& parser, const QStringList& inputs, Request& r, bool folderGiven) {
    if (parser.isSet(QStringLiteral("format")) && r.verb->kind != VerbKind::Score) {
        QString format = parser.value(QStringLiteral("format"));
        if (format.startsWith(QLatin1Char('.'))) format.remove(0, 1);
        // Has to be caught here, while a --format that was typed can still be told from one left
        // out: "." or an empty text would later pass for no format at all.
        if (format.isEmpty()) return QStringLiteral("--format takes an extension (png, tga, exr, ...)");
    }
    // Score shares the common options with the other verbs, so ReadRequest lets -o, --format and
    // --compression through. They are refused here, and its files are listed with an empty output.
    if (r.verb->kind == VerbKind::Score) {
        if (parser.isSet(QStringLiteral("output"))) return QStringLiteral("score writes no files; -o does not apply");
        if (parser.isSet(QStringLiteral("compression")))
            return QStringLiteral("score writes no files; --compression does not apply");
        if (parser.isSet(QStringLiteral("format"))) return QStringLiteral("score writes no files; --format does not apply");
        for (const QString& input : inputs) r.files.push_back({PathOfArgument(input), {}});
        return {};
    }
    OutputPlace place;
    if (QString error = PlaceOutputs(parser, inputs, r, folderGiven, place); !error.isEmpty()) return error;
    if (QString error = NameOutputs(parser, inputs, place, r); !error.isEmpty()) return error;
    return CheckCollisions(r);
}

ParseResult ParseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    DeclareOptions(parser);

    ParseResult result;
    // Keeps what `result` has gathered so far, so warnings found before the error are returned
    // with it.
    auto usageError = [&](const QString& message) {
        result.kind = ParseResult::Kind::UsageError;
        result.message = message;
        return result;
    };
    // parse() only reports failure, where Qt's process() would print and end the program. The
    // first argument is taken as the program's name and skipped. An unknown option is reported
    // even when --help is given too.
    if (!parser.parse(arguments)) return usageError(ParserError(parser));
    // Answered before the operation and inputs are looked at, so --help works alone or beside an
    // incomplete command line; --version does too, but help wins when both are given.
    if (parser.isSet(QStringLiteral("help"))) {
        result.kind = ParseResult::Kind::Help;
        result.message = HelpText(parser);
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        result.kind = ParseResult::Kind::Version;
        result.message = QStringLiteral("kelvane-cli " KELVANE_VERSION "\n"
                                        "Copyright (C) 2026 The Kelvane developers\n"
                                        "Licence: " KELVANE_LICENSE " <https://www.gnu.org/licenses/gpl-3.0.html>\n"
                                        "This is free software: you are free to change and redistribute it.\n"
                                        "There is NO WARRANTY, to the extent permitted by law.");
        return result;
    }

    QStringList inputs = parser.positionalArguments();
    if (inputs.isEmpty()) return usageError(QStringLiteral("no operation given"));
    // The first argument that is not an option is the operation, even when options stand before
    // it; what remains are the inputs.
    const QString verbName = inputs.takeFirst();
    const Verb* verb = FindVerb(verbName.toStdString());
    if (!verb) return usageError(UnknownOperation(verbName));
    if (inputs.isEmpty()) return usageError(QStringLiteral("no input file given"));

    // The maps of a material set are worked on side by side, as files are.
    const qsizetype maps = inputs.size() + parser.values(QStringLiteral("with")).size() +
                           parser.values(QStringLiteral("normal")).size();
    // Counts every map, not only the inputs: one guide, two --with and one --normal allow up to 4
    // jobs. Outputs are planned only if the request was read without error.
    QString error = ReadRequest(parser, *verb, static_cast<int>(maps), result.request, result.warnings);
    if (error.isEmpty()) error = PlanOutputs(parser, inputs, result.request);
    if (!error.isEmpty()) return usageError(error);
    result.kind = ParseResult::Kind::Run;
    return result;
}

}  // namespace kelvane::cli
