#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/Verbs.h"
#include "io/Image.h"
#include "core/Parameters.h"

class QCommandLineParser;

namespace kelvane::cli {

// One input and where its result goes; `output` is empty for `score`, which
// writes nothing. Paths keep the bytes they were given in.
struct FileJob {
    std::filesystem::path input;
    std::filesystem::path output;
};

// A companion map of a material set: it follows the guide's decisions.
struct CompanionJob {
    std::filesystem::path input;
    std::filesystem::path output;
    bool normal = false;  // a tangent-space normal map (--normal), else values (--with)
};

// Everything a run needs, checked before any file is read. The parameter
// texts are kept as typed: the operations read them by the window's own
// text-to-number rule and bounds.
struct Request {
    const Verb* verb = nullptr;
    FieldTexts texts;
    SeamDirection seams = SeamDirection::Both;
    std::optional<std::uint64_t> seed;  // none: seeded from the clock
    int jobs = 1;
    bool quiet = false;
    io::Compression compression;  // how the outputs are packed (--compression)
    std::vector<FileJob> files;
    // With companions, files holds the one guide and the run is a material set.
    std::vector<CompanionJob> companions;

    // score
    std::optional<std::filesystem::path> against;  // the original the results are compared with
    bool json = false;
    std::optional<double> failAbove;  // exit 1 when a seam figure is above it
    std::size_t band = 40;            // the band of the detail figure, in pixels
};

struct ParseResult {
    enum class Kind { Run, Help, Version, UsageError };
    Kind kind = Kind::UsageError;
    Request request;
    QString message;        // the usage error, or the help or version text
    QStringList warnings;   // parameter texts that are not plain numbers, and how they are read
};

// Parses the arguments (argv[0] first, as ArgumentsToText gives them) into a
// request. Every mistake the command line alone can reveal is caught here,
// so that a usage error stops the run before any file is touched: unknown
// operation or option, an option the operation does not take, a bad number
// for --jobs, --seed, --band or --fail-above, a pass count above the bound,
// a missing or unusable -o, an output format no writer handles, two inputs
// writing the same output, an output that is one of the inputs; for a
// material set also a second guide, -o not a folder, a map given twice or a
// companion that is the guide.
ParseResult ParseArguments(const QStringList& arguments);

// The steps of ParseArguments. Each returns "" or the usage error.
void DeclareOptions(QCommandLineParser& parser);
QString ReadRequest(const QCommandLineParser& parser, const Verb& verb, int inputCount, Request& request,
                    QStringList& warnings);
// With `intoFolder`, -o names a folder whether or not it exists yet.
QString PlanOutputs(const QCommandLineParser& parser, const QStringList& inputs, Request& request,
                    bool intoFolder = false);

}  // namespace kelvane::cli
