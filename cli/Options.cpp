#include "cli/Options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/Parallel.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kelvane::cli {

namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The options every verb takes, beyond its own.
constexpr std::string_view kCommonOptions[] = {"output", "jobs", "quiet"};

// The absolute path with its folder resolved through links, for files that
// may not exist yet.
QString PathKey(const QString& path) {
    const QFileInfo info(path);
    QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) folder = info.absolutePath();
    QString key = QDir::cleanPath(folder + QLatin1Char('/') + info.fileName());
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    key = key.toCaseFolded();
#endif
    return key;
}

// One key per file: an existing file is known by its device and inode, so a
// link or a second path to it has the same key; a file that does not exist
// yet by its resolved path.
QString FileKey(const QString& path) {
#ifndef _WIN32
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return QStringLiteral("i:%1:%2").arg(static_cast<qulonglong>(st.st_dev)).arg(static_cast<qulonglong>(st.st_ino));
#endif
    return QStringLiteral("p:") + PathKey(path);
}

// The writer format for a file name's extension, or "" when no installed
// image writer handles it.
QByteArray WriterFormat(const QString& fileName) {
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (suffix.isEmpty()) return {};
    static const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    if (!formats.contains(suffix)) return {};
    return suffix.toUpper();
}

QString OptionList(const Verb& verb) {
    QStringList flags;
    for (std::string_view option : verb.options) flags << QStringLiteral("--") + Text(option);
    return flags.join(QLatin1Char(' '));
}

QString Description() {
    QString text = QStringLiteral("Makes bitmap textures tile without visible seams, file by file.\n\nOperations:\n");
    for (const Verb& verb : Verbs()) {
        const QStringList lines = Text(verb.summary).split(QLatin1Char('\n'));
        QString entry = QStringLiteral("  %1").arg(Text(verb.name), -10) + lines.join(QStringLiteral("\n            "));
        if (!verb.options.empty()) entry += QStringLiteral("\n            (") + OptionList(verb) + QLatin1Char(')');
        text += entry + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\n"
        "Parameter values are read as the window reads its fields: the number the\n"
        "text begins with, with the same scaling and bounds (--divisor 4 is 0.4,\n"
        "--max-per and --dist-per are percentages).\n"
        "-o is required for every operation but score. With one input it names the\n"
        "output file; with several it names an existing folder and each output\n"
        "takes its input's file name. The extension chooses the format.");
    return text;
}

QString HelpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    // Qt puts [options] first; the operation comes first on this tool's line.
    const qsizetype eol = text.indexOf(QLatin1Char('\n'));
    return QStringLiteral("Usage: kelvane-cli OPERATION [OPTIONS] INPUT...") + text.mid(eol);
}

QString ReadSeams(const QString& value, SeamDirection& seams) {
    static const std::map<QString, SeamDirection> names = {{"vertical", SeamDirection::Vertical},
                                                           {"horizontal", SeamDirection::Horizontal},
                                                           {"both", SeamDirection::Both}};
    const auto it = names.find(value);
    if (it == names.end()) return QStringLiteral("--seams takes vertical, horizontal or both, not \"%1\"").arg(value);
    seams = it->second;
    return {};
}

}  // namespace

void DeclareOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(Description());
    parser.addHelpOption();
    parser.addVersionOption();
    QStringList verbNames;
    for (const Verb& verb : Verbs()) verbNames << Text(verb.name);
    parser.addPositionalArgument(QStringLiteral("operation"), verbNames.join(QStringLiteral(", ")) + QLatin1Char('.'));
    parser.addPositionalArgument(QStringLiteral("input"), QStringLiteral("Texture files, any format Qt reads."),
                                 QStringLiteral("INPUT..."));
    parser.addOptions({
        {{"o", "output"}, "Output file (one input) or existing folder (several).", "path"},
        {{"j", "jobs"}, "Files processed at once (default: the number of cores).", "n"},
        {{"q", "quiet"}, "No progress line."},
        {"seed", "Seed the random draws with n for each file: same seed, same output.", "n"},
        {"seams", "vertical, horizontal or both (default both).", "which"},
    });
    for (const ParameterInfo& p : kParameters)
        parser.addOption(QCommandLineOption(Text(p.flag),
                                            QStringLiteral("%1 (default %2).").arg(Text(p.help), Text(p.defaultText)),
                                            QStringLiteral("n")));
}

QString ReadRequest(const QCommandLineParser& parser, const Verb& verb, int inputCount, Request& r) {
    r.verb = &verb;
    for (const QString& name : parser.optionNames()) {
        // optionNames() gives the names as typed: map short ones to long.
        const QString option = name == QLatin1String("o")   ? QStringLiteral("output")
                               : name == QLatin1String("j") ? QStringLiteral("jobs")
                               : name == QLatin1String("q") ? QStringLiteral("quiet")
                                                            : name;
        const std::string flag = option.toStdString();
        const bool common = std::find(std::begin(kCommonOptions), std::end(kCommonOptions), flag) != std::end(kCommonOptions);
        if (!common && !TakesOption(verb, flag))
            return QStringLiteral("--%1 does not apply to %2").arg(option, Text(verb.name));
    }
    for (const ParameterInfo& p : kParameters)
        if (parser.isSet(Text(p.flag))) r.texts.*p.text = parser.value(Text(p.flag)).toStdString();

    if (parser.isSet(QStringLiteral("seams"))) {
        const QString error = ReadSeams(parser.value(QStringLiteral("seams")), r.seams);
        if (!error.isEmpty()) return error;
    }
    if (parser.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        const QString value = parser.value(QStringLiteral("seed"));
        const qulonglong seed = value.toULongLong(&ok, 10);
        if (!ok) return QStringLiteral("--seed takes a whole number from 0, not \"%1\"").arg(value);
        r.seed = seed;
    }
    r.jobs = static_cast<int>(AvailableCores());
    if (parser.isSet(QStringLiteral("jobs"))) {
        bool ok = false;
        const QString value = parser.value(QStringLiteral("jobs"));
        r.jobs = value.toInt(&ok, 10);
        if (!ok || r.jobs < 1) return QStringLiteral("--jobs takes a whole number from 1, not \"%1\"").arg(value);
    }
    r.jobs = std::max(1, std::min(r.jobs, inputCount));
    r.quiet = parser.isSet(QStringLiteral("quiet"));
    return {};
}

QString PlanOutputs(const QString& output, const QStringList& inputs, Request& r) {
    if (r.verb->kind == VerbKind::Score) {
        if (!output.isNull()) return QStringLiteral("score writes no files; -o does not apply");
        for (const QString& input : inputs) r.files.push_back({input, {}, {}});
        return {};
    }
    if (output.isEmpty()) return QStringLiteral("-o is required for %1").arg(Text(r.verb->name));
    const bool intoFolder = QFileInfo(output).isDir();
    if (!intoFolder && QFileInfo(output).fileName().isEmpty())
        return QStringLiteral("the folder %1 does not exist").arg(output);
    if (inputs.size() > 1 && !intoFolder)
        return QStringLiteral("with several inputs, -o must name an existing folder: %1").arg(output);

    r.files.reserve(static_cast<std::size_t>(inputs.size()));
    for (const QString& input : inputs) {
        FileJob job;
        job.input = input;
        job.output = intoFolder ? QDir(output).filePath(QFileInfo(input).fileName()) : output;
        job.format = WriterFormat(job.output);
        if (job.format.isEmpty()) return QStringLiteral("no image writer for the extension of %1").arg(job.output);
        r.files.push_back(job);
    }

    // One key per path: an output that is an input, or two inputs writing
    // the same output, are found in one pass over the files.
    std::unordered_map<QString, std::size_t> inputKeys;
    std::vector<QString> outputKeys(r.files.size());
    for (std::size_t i = 0; i < r.files.size(); ++i) inputKeys.emplace(FileKey(r.files[i].input), i);
    for (std::size_t i = 0; i < r.files.size(); ++i) outputKeys[i] = FileKey(r.files[i].output);
    std::unordered_map<QString, std::size_t> written;
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        const FileJob& job = r.files[i];
        if (const auto hit = inputKeys.find(outputKeys[i]); hit != inputKeys.end())
            return QStringLiteral("the output %1 would replace the input %2").arg(job.output, r.files[hit->second].input);
        const auto [first, fresh] = written.emplace(outputKeys[i], i);
        if (!fresh)
            return QStringLiteral("%1 and %2 would both be written to %3")
                .arg(r.files[first->second].input, job.input, r.files[first->second].output);
    }
    return {};
}

ParseResult ParseArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    DeclareOptions(parser);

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

    QStringList inputs = parser.positionalArguments();
    if (inputs.isEmpty()) return usageError(QStringLiteral("no operation given"));
    const QString verbName = inputs.takeFirst();
    const Verb* verb = FindVerb(verbName.toStdString());
    if (!verb) return usageError(QStringLiteral("unknown operation \"%1\"").arg(verbName));
    if (inputs.isEmpty()) return usageError(QStringLiteral("no input file given"));

    QString error = ReadRequest(parser, *verb, static_cast<int>(inputs.size()), result.request);
    if (error.isEmpty()) {
        const QString output = parser.isSet(QStringLiteral("output")) ? parser.value(QStringLiteral("output")) : QString();
        error = PlanOutputs(output, inputs, result.request);
    }
    if (!error.isEmpty()) return usageError(error);
    result.kind = ParseResult::Kind::Run;
    return result;
}

}  // namespace kelvane::cli
