// kelvane-cli: the window's operations over many files, on the same core.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Batch.h"
#include "cli/Options.h"
#include "cli/Run.h"

namespace {

// The tool reports each failed file in one line of its own; the chatter of
// image plugins about the same broken file (libpng's "IEND: out of place")
// would only repeat it, so only critical and fatal messages get through.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "kelvane-cli: %s\n", message.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char* argv[]) {
    qInstallMessageHandler(QuietMessages);
    // A core application is enough to read and write images, so the tool
    // needs no display and no platform plugin.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVANE_VERSION));

    // The arguments as given, byte for byte: QCoreApplication::arguments()
    // would turn a file name that is not UTF-8 into another name.
    const std::vector<std::string> raw(argv, argv + argc);
    if (raw.size() > 1 && raw[1] == "run") return kelvane::cli::RunManifestCommand(raw);
    using kelvane::cli::ParseResult;
    const ParseResult parsed = kelvane::cli::ParseArguments(kelvane::cli::ArgumentsToText(raw));
    switch (parsed.kind) {
        case ParseResult::Kind::Help:
        case ParseResult::Kind::Version:
            std::fputs(parsed.message.toLocal8Bit().constData(), stdout);
            if (!parsed.message.endsWith(QLatin1Char('\n'))) std::fputs("\n", stdout);
            return 0;
        case ParseResult::Kind::UsageError:
            std::fprintf(stderr, "kelvane-cli: %s\nTry 'kelvane-cli --help'.\n",
                         kelvane::cli::Printable(kelvane::cli::MessageBytes(parsed.message)).c_str());
            return 2;
        case ParseResult::Kind::Run:
            break;
    }
    for (const QString& warning : parsed.warnings)
        std::fprintf(stderr, "kelvane-cli: %s\n", kelvane::cli::Printable(kelvane::cli::MessageBytes(warning)).c_str());
    return kelvane::cli::RunBatch(parsed.request);
}
