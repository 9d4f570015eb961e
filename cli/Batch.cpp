#include "cli/Batch.h"

#include <QDir>
#include <QImage>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/Parallel.h"
#include "core/Texture.h"
#include "core/Tiling.h"
#include "io/Picture.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kelvane::cli {

namespace {

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

void Write(std::FILE* stream, const QString& line) {
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// The shared stderr of the workers: failures as whole lines, and on a
// terminal a progress line that is rewritten in place and kept below them.
class Reporter {
public:
    Reporter(std::size_t total, bool showProgress) : total_(total), progress_(showProgress) { Redraw(); }

    // One line naming the file and the reason; the readers' and writers'
    // reasons usually name it already.
    void Failed(const QString& file, const QString& reason) {
        const QString shown = QDir::toNativeSeparators(file);
        QString line = reason.simplified();
        if (!line.contains(shown)) line = shown + QStringLiteral(": ") + line;
        std::lock_guard lock(mutex_);
        ClearProgress();
        Write(stderr, QStringLiteral("kelvane-cli: %1\n").arg(line));
        Redraw();
    }
    void Done() {
        std::lock_guard lock(mutex_);
        ++done_;
        Redraw();
    }
    void Finish() {
        std::lock_guard lock(mutex_);
        if (progress_) Write(stderr, QStringLiteral("\n"));
        std::fflush(stderr);
    }

private:
    void ClearProgress() {
        if (progress_) Write(stderr, QStringLiteral("\r%1\r").arg(QString(width_, QLatin1Char(' '))));
    }
    void Redraw() {
        if (!progress_) return;
        const QString text = QStringLiteral("kelvane-cli: %1 of %2 files").arg(done_).arg(total_);
        width_ = static_cast<int>(text.size());
        Write(stderr, QStringLiteral("\r") + text);
        std::fflush(stderr);
    }

    std::mutex mutex_;
    std::size_t total_;
    std::size_t done_ = 0;
    bool progress_;
    int width_ = 0;
};

// The picture four times, two by two: what the window's display shows.
QImage TiledTwoByTwo(const QImage& tile) {
    QImage tiled(2 * tile.width(), 2 * tile.height(), QImage::Format_RGB32);
    if (tiled.isNull()) throw std::bad_alloc();
    const auto rowBytes = static_cast<std::size_t>(tile.width()) * 4;
    for (int y = 0; y < tile.height(); ++y) std::memcpy(tiled.scanLine(y), tile.constScanLine(y), rowBytes);
    RepeatTopLeftQuarter(reinterpret_cast<std::byte*>(tiled.bits()), rowBytes, static_cast<std::size_t>(tile.height()));
    return tiled;
}

}  // namespace

FileOutcome ProcessFile(const Request& r, const FileJob& job) {
    FileOutcome outcome;
    outcome.file = job.input;
    try {
        io::PictureResult picture = io::ReadPicture(job.input);
        if (!picture.ok()) {
            outcome.error = picture.error;
            return outcome;
        }
        const int w = picture.image.width();
        const int h = picture.image.height();
        if (r.verb->kind == VerbKind::Tile) {
            // The display of a loaded texture is the picture itself, tiled: no
            // pixel records needed.
            const QImage tiled = TiledTwoByTwo(picture.image);
            picture.image = QImage();
            outcome.error = io::WriteImage(tiled, job.output, job.format.constData());
            if (!outcome.ok()) outcome.file = job.output;
            return outcome;
        }
        PixelBuffer pixels = PixelsFromImage(io::ViewOf(picture.image));
        picture.image = QImage();  // the buffer holds it all now; give the memory back before the work

        if (r.verb->kind == VerbKind::Score) {
            outcome.score = ops::ScoreSeams(pixels, w, h);
            return outcome;
        }
        const std::string refused = r.verb->run(r, pixels, static_cast<float>(w), static_cast<float>(h));
        if (!refused.empty()) {
            outcome.error = QString::fromStdString(refused);
            return outcome;
        }

        QImage result(w, h, QImage::Format_RGB32);
        if (result.isNull()) throw std::bad_alloc();
        PixelsToImage(pixels, w, h, reinterpret_cast<std::uint32_t*>(result.bits()),
                      static_cast<std::size_t>(result.bytesPerLine()) / 4);
        PixelBuffer().swap(pixels);  // 16 bytes a pixel: gone before the picture is encoded
        outcome.error = io::WriteImage(result, job.output, job.format.constData());
        if (!outcome.ok()) outcome.file = job.output;
    } catch (const std::bad_alloc&) {
        outcome.error = QStringLiteral("not enough memory");
    } catch (const std::exception& e) {
        outcome.error = QString::fromLocal8Bit(e.what());
    }
    return outcome;
}

int RunBatch(const Request& r) {
    const std::size_t count = r.files.size();
    std::vector<FileOutcome> outcomes(count);
    Reporter reporter(count, count > 1 && !r.quiet && StderrIsTerminal());

    // Workers take the next file as they become free; each file is
    // independent, so the order in which they finish changes nothing.
    std::atomic<std::size_t> next{0};
    const unsigned cores = AvailableCores();
    const unsigned share = std::max(1u, cores / static_cast<unsigned>(std::max(1, r.jobs)));
    auto work = [&] {
        // The files already keep the cores busy: each worker's own work
        // (large copies, the score) gets only its share of them.
        const ParallelLimit limit(r.jobs > 1 ? share : 0);
        for (std::size_t i = next++; i < count; i = next++) {
            outcomes[i] = ProcessFile(r, r.files[i]);
            if (!outcomes[i].ok()) reporter.Failed(outcomes[i].file, outcomes[i].error);
            reporter.Done();
        }
    };
    {
        std::vector<std::jthread> workers;
        for (int t = 1; t < r.jobs; ++t) workers.emplace_back(work);
        work();
    }
    reporter.Finish();

    int status = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!outcomes[i].ok()) {
            status = 1;
            continue;
        }
        if (r.verb->kind == VerbKind::Score)
            Write(stdout, QStringLiteral("%1\tvertical=%2\thorizontal=%3\n")
                              .arg(r.files[i].input, QString::number(outcomes[i].score.Vertical, 'f', 2),
                                   QString::number(outcomes[i].score.Horizontal, 'f', 2)));
    }
    std::fflush(stdout);
    return status;
}

}  // namespace kelvane::cli
