#include "cli/Options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <filesystem>
#include <map>
#include <system_error>

#include "core/Parallel.h"

namespace kelvane::cli {

namespace {

struct OperationInfo {
    const char* name;
    Operation operation;
    QStringList options;  // the parameter options it takes
};

const std::vector<OperationInfo>& Operations() {
    static const std::vector<OperationInfo> table = {
        {"weighted", Operation::Weighted, {"reach", "flux", "divisor", "passes", "seams", "seed"}},
        {"offset", Operation::Offset, {"max-per", "dist-per"}},
        {"speckle", Operation::Speckle, {"reach", "flux", "max-off", "max-try", "divisor", "seams", "seed"}},
        {"tile", Operation::Tile, {}},
        {"score", Operation::Score, {}},
    };
    return table;
}

const QStringList kParameterOptions = {"reach", "flux",    "divisor", "passes", "max-per",
                                       "dist-per", "max-off", "max-try", "seams",  "seed"};

constexpr Qt::CaseSensitivity kPathCase =
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

std::filesystem::path FsPath(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

// The absolute path with its folder resolved through links, for files that
// may not exist yet.
QString PathKey(const QString& path) {
    const QFileInfo info(path);
    QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) folder = info.absolutePath();
    return QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
}

// True when writing `output` would replace `input`: the same path, or, when
// both exist, the same file reached another way (a link).
bool SameFile(const QString& output, const QString& input) {
    if (PathKey(output).compare(PathKey(input), kPathCase) == 0) return true;
    std::error_code ec;
    return std::filesystem::equivalent(FsPath(output), FsPath(input), ec) && !ec;
}

// The writer format for a file name's extension, or "" when no installed
// image writer handles it.
QByteArray WriterFormat(const QString& fileName) {
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (suffix.isEmpty()) return {};
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    if (!formats.contains(suffix)) return {};
    return suffix.toUpper();
}

QString HelpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    // Qt puts [options] first; the operation comes first on this tool's line.
    const qsizetype eol = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: kelvane-cli OPERATION [OPTIONS] INPUT...") + text.mid(eol);
}

}  // namespace

ParseResult ParseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Makes bitmap textures tile without visible seams, file by file.\n"
        "\n"
        "Operations:\n"
        "  weighted  blend each pixel near an edge with its mirror pixel across it\n"
        "            (--reach --flux --divisor --passes --seams --seed)\n"
        "  offset    brighten the outer ring and average the texture with itself\n"
        "            shifted by half its size; needs even sides (--max-per --dist-per)\n"
        "  speckle   give pixels near the edges the colour of a pixel of similar\n"
        "            brightness (--reach --flux --max-off --max-try --divisor --seams --seed)\n"
        "  tile      write the texture tiled two by two, as the window shows it\n"
        "  score     print how visible the seams are: PATH, vertical=V, horizontal=H;\n"
        "            about 1 or less means no stronger than the texture's own edges\n"
        "\n"
        "Parameter values are read as the window reads its fields: the number the\n"
        "text begins with, with the same scaling and bounds (--divisor 4 is 0.4,\n"
        "--max-per and --dist-per are percentages).\n"
        "-o is required for every operation but score. With one input it names the\n"
        "output file; with several it names an existing folder and each output\n"
        "takes its input's file name. The extension chooses the format."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("operation"),
                                 QStringLiteral("weighted, offset, speckle, tile or score."));
    parser.addPositionalArgument(QStringLiteral("input"), QStringLiteral("Texture files, any format Qt reads."),
                                 QStringLiteral("INPUT..."));
    parser.addOptions({
        {{"o", "output"}, "Output file (one input) or existing folder (several).", "path"},
        {{"j", "jobs"}, "Files processed at once (default: the number of cores).", "n"},
        {{"q", "quiet"}, "No progress line."},
        {"seed", "Seed the random draws with n for each file: same seed, same output.", "n"},
        {"seams", "vertical, horizontal or both (default both).", "which"},
        {"reach", "Reach: how far in from the seam to work (default 32).", "n"},
        {"flux", "Flux: how much to fluctuate the reach by (default 8).", "n"},
        {"divisor", "Divisor times 10: mirror weight, smaller changes less (default 4).", "n"},
        {"passes", "Passes of the weighted seam (default 8).", "n"},
        {"max-per", "Max Per: border brightness increase, percent (default 20).", "n"},
        {"dist-per", "Dist Per: width of the brightened ring, percent (default 75).", "n"},
        {"max-off", "Max Off: largest brightness difference of a source pixel (default 8).", "n"},
        {"max-try", "Max Try: candidates tried per pixel of the horizontal seam (default 1000).", "n"},
    });

    ParseResult result;
    auto usageError = [&](const QString& message) {
        result.kind = ParseResult::Kind::UsageError;
        result.message = message;
        result.usage = HelpText(parser);
        return result;
    };

    if (!parser.parse(arguments)) return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        result.kind = ParseResult::Kind::Help;
        result.message = HelpText(parser);
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        result.kind = ParseResult::Kind::Version;
        result.message = QStringLiteral("kelvane-cli ") + QStringLiteral(KELVANE_VERSION);
        return result;
    }

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return usageError(QStringLiteral("no operation given"));
    const QString opName = positional.takeFirst();
    const OperationInfo* info = nullptr;
    for (const OperationInfo& candidate : Operations())
        if (opName == QLatin1String(candidate.name)) info = &candidate;
    if (!info) return usageError(QStringLiteral("unknown operation \"%1\"").arg(opName));
    if (positional.isEmpty()) return usageError(QStringLiteral("no input file given"));

    Request& r = result.request;
    r.operation = info->operation;
    for (const QString& option : kParameterOptions)
        if (parser.isSet(option) && !info->options.contains(option))
            return usageError(QStringLiteral("--%1 does not apply to %2").arg(option, opName));

    auto text = [&](const char* option, std::string& into) {
        if (parser.isSet(QLatin1String(option))) into = parser.value(QLatin1String(option)).toStdString();
    };
    text("reach", r.reach);
    text("flux", r.flux);
    text("divisor", r.divisor);
    text("passes", r.passes);
    text("max-per", r.maxPer);
    text("dist-per", r.distPer);
    text("max-off", r.maxOff);
    text("max-try", r.maxTry);

    if (parser.isSet(QStringLiteral("seams"))) {
        static const std::map<QString, SeamDirection> seams = {{"vertical", SeamDirection::Vertical},
                                                               {"horizontal", SeamDirection::Horizontal},
                                                               {"both", SeamDirection::Both}};
        const auto it = seams.find(parser.value(QStringLiteral("seams")));
        if (it == seams.end())
            return usageError(QStringLiteral("--seams takes vertical, horizontal or both, not \"%1\"")
                                  .arg(parser.value(QStringLiteral("seams"))));
        r.seams = it->second;
    }
    if (parser.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        const QString value = parser.value(QStringLiteral("seed"));
        const qulonglong seed = value.toULongLong(&ok, 10);
        if (!ok) return usageError(QStringLiteral("--seed takes a whole number from 0, not \"%1\"").arg(value));
        r.seed = seed;
    }

    r.jobs = static_cast<int>(AvailableCores());
    if (parser.isSet(QStringLiteral("jobs"))) {
        bool ok = false;
        const QString value = parser.value(QStringLiteral("jobs"));
        r.jobs = value.toInt(&ok, 10);
        if (!ok || r.jobs < 1) return usageError(QStringLiteral("--jobs takes a whole number from 1, not \"%1\"").arg(value));
    }
    r.jobs = std::max(1, std::min<int>(r.jobs, static_cast<int>(positional.size())));
    r.quiet = parser.isSet(QStringLiteral("quiet"));

    const bool writes = r.operation != Operation::Score;
    const QString output = parser.value(QStringLiteral("output"));
    if (!writes) {
        if (parser.isSet(QStringLiteral("output"))) return usageError(QStringLiteral("score writes no files; -o does not apply"));
        for (const QString& input : positional) r.files.push_back({input, {}, {}});
        result.kind = ParseResult::Kind::Run;
        return result;
    }

    if (output.isEmpty()) return usageError(QStringLiteral("-o is required for %1").arg(opName));
    const bool intoFolder = QFileInfo(output).isDir();
    if (!intoFolder && QFileInfo(output).fileName().isEmpty())
        return usageError(QStringLiteral("the folder %1 does not exist").arg(output));
    if (positional.size() > 1 && !intoFolder)
        return usageError(QStringLiteral("with several inputs, -o must name an existing folder: %1").arg(output));
    for (const QString& input : positional) {
        FileJob job;
        job.input = input;
        job.output = intoFolder ? QDir(output).filePath(QFileInfo(input).fileName()) : output;
        job.format = WriterFormat(job.output);
        if (job.format.isEmpty())
            return usageError(QStringLiteral("no image writer for the extension of %1").arg(job.output));
        r.files.push_back(job);
    }
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        for (std::size_t j = 0; j < r.files.size(); ++j) {
            if (SameFile(r.files[i].output, r.files[j].input))
                return usageError(QStringLiteral("the output %1 would replace the input %2")
                                      .arg(r.files[i].output, r.files[j].input));
            if (j > i && SameFile(r.files[i].output, r.files[j].output))
                return usageError(QStringLiteral("%1 and %2 would both be written to %3")
                                      .arg(r.files[i].input, r.files[j].input, r.files[i].output));
        }
    }
    result.kind = ParseResult::Kind::Run;
    return result;
}

}  // namespace kelvane::cli
