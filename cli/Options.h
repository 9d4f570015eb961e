#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/Verbs.h"
#include "core/Parameters.h"

class QCommandLineParser;

namespace kelvane::cli {

// One input and where its result goes. `format` is the Qt writer format
// chosen by the output's extension; empty for `score`, which writes nothing.
struct FileJob {
    QString input;
    QString output;
    QByteArray format;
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
    std::vector<FileJob> files;
};

struct ParseResult {
    enum class Kind { Run, Help, Version, UsageError };
    Kind kind = Kind::UsageError;
    Request request;
    QString message;  // the usage error, or the help or version text
    QString usage;    // the full help text, shown after a usage error
};

// Parses the arguments (argv[0] first) into a request. Every mistake the
// command line alone can reveal is caught here, so that a usage error stops
// the run before any file is touched: unknown operation or option, an option
// the operation does not take, a bad number for --jobs or --seed, a missing
// or unusable -o, an output format no installed writer handles, two inputs
// writing the same output, an output that is one of the inputs.
ParseResult ParseArguments(const QStringList& arguments);

// The steps of ParseArguments. Each returns "" or the usage error.
void DeclareOptions(QCommandLineParser& parser);
QString ReadRequest(const QCommandLineParser& parser, const Verb& verb, int inputCount, Request& request);
QString PlanOutputs(const QString& output, const QStringList& inputs, Request& request);

}  // namespace kelvane::cli
