#include "cli/Batch.h"

#include <QFile>
#include <QImage>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "cli/Arguments.h"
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

void Write(std::FILE* stream, const std::string& line) { std::fwrite(line.data(), 1, line.size(), stream); }

// The shared stderr of the workers: failures and warnings as whole lines,
// and on a terminal a progress line that is rewritten in place and kept
// below them.
class Reporter {
public:
    Reporter(std::size_t total, bool showProgress) : total_(total), progress_(showProgress) { Redraw(); }

    // One line naming the file and the reason; the readers' and writers'
    // reasons usually name it already.
    void Line(const std::filesystem::path& file, std::string reason) {
        for (char& c : reason)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        const std::string shown = Shown(file);
        if (reason.find(shown) == std::string::npos) reason = shown + ": " + reason;
        std::lock_guard lock(mutex_);
        ClearProgress();
        Write(stderr, "kelvane-cli: " + reason + "\n");
        Redraw();
    }
    void Done() {
        std::lock_guard lock(mutex_);
        ++done_;
        Redraw();
    }
    void Finish() {
        std::lock_guard lock(mutex_);
        if (progress_) Write(stderr, "\n");
        std::fflush(stderr);
    }

private:
    void ClearProgress() {
        if (progress_) Write(stderr, std::string(1, '\r').append(width_, ' ').append(1, '\r'));
    }
    void Redraw() {
        if (!progress_) return;
        const std::string text = "kelvane-cli: " + std::to_string(done_) + " of " + std::to_string(total_) + " files";
        width_ = text.size();
        Write(stderr, std::string(1, '\r').append(text));
        std::fflush(stderr);
    }

    std::mutex mutex_;
    std::size_t total_;
    std::size_t done_ = 0;
    bool progress_;
    std::size_t width_ = 0;
};

QString QtPath(const std::filesystem::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

// A decoded picture and the view the figures read.
struct Picture {
    QImage image;  // RGB32
    SampleView View() const {
        return {image.constBits(), SampleType::U8, static_cast<std::size_t>(image.width()),
                static_cast<std::size_t>(image.height()), 4, 3};
    }
};

bool Read(const std::filesystem::path& path, Picture& picture, std::string& error) {
    io::PictureResult read = io::ReadPicture(QtPath(path));
    if (!read.ok()) {
        error = read.error.toStdString();
        return false;
    }
    picture.image = std::move(read.image);
    return true;
}

std::string WriteOut(const QImage& image, const std::filesystem::path& path) {
    return io::WriteImage(image, QtPath(path), nullptr).toStdString();
}

// The picture four times, two by two: what the window's display shows.
QImage TiledTwoByTwo(const QImage& tile) {
    QImage tiled(2 * tile.width(), 2 * tile.height(), QImage::Format_RGB32);
    if (tiled.isNull()) throw std::bad_alloc();
    const auto rowBytes = static_cast<std::size_t>(tile.width()) * 4;
    for (int y = 0; y < tile.height(); ++y) std::memcpy(tiled.scanLine(y), tile.constScanLine(y), rowBytes);
    RepeatTopLeftQuarter(reinterpret_cast<std::byte*>(tiled.bits()), rowBytes, static_cast<std::size_t>(tile.height()));
    return tiled;
}

std::string Figure(double value) {
    if (std::isinf(value)) return "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else out += c;  // file name bytes as they are; a name that is not UTF-8 stays so
    }
    return out + "\"";
}

std::string ScoreLine(const Request& r, const FileJob& job, const FileOutcome& o) {
    const std::string file = Shown(job.input);
    if (r.json) {
        std::string line = "{\"file\":" + JsonString(file) + ",\"vertical\":" + JsonNumber(o.score.Vertical) +
                           ",\"horizontal\":" + JsonNumber(o.score.Horizontal);
        if (o.damage)
            line += ",\"clipped\":" + JsonNumber(o.damage->Clipped) + ",\"mean_shift\":" +
                    JsonNumber(o.damage->MeanShift) + ",\"detail\":" + JsonNumber(o.damage->Detail);
        return line + "}\n";
    }
    std::string line = file + "\tvertical=" + Figure(o.score.Vertical) + "\thorizontal=" + Figure(o.score.Horizontal);
    if (o.damage) {
        char extra[160];
        std::snprintf(extra, sizeof extra, "\tclipped=%.4f\tmean_shift=%+.4f\tdetail=%s", o.damage->Clipped,
                      o.damage->MeanShift, Figure(o.damage->Detail).c_str());
        line += extra;
    }
    return line + "\n";
}

FileOutcome Process(const Request& r, const FileJob& job, const Picture* original) {
    FileOutcome outcome;
    outcome.file = job.input;
    try {
        Picture picture;
        if (!Read(job.input, picture, outcome.error)) return outcome;
        const int w = picture.image.width();
        const int h = picture.image.height();
        switch (r.verb->kind) {
            case VerbKind::Score:
                outcome.score = ops::ScoreSeams(picture.View());
                if (original) {
                    if (original->image.size() != picture.image.size()) {
                        outcome.error = "the original " + Shown(*r.against) + " is " +
                                        std::to_string(original->image.width()) + " x " +
                                        std::to_string(original->image.height()) + ", this is " + std::to_string(w) +
                                        " x " + std::to_string(h);
                        return outcome;
                    }
                    outcome.damage = ops::CompareDamage(original->View(), picture.View(), r.band);
                }
                return outcome;
            case VerbKind::Tile: {
                // The display of a loaded texture is the picture itself, tiled:
                // no pixel records needed.
                const QImage tiled = TiledTwoByTwo(picture.image);
                picture.image = QImage();
                outcome.error = WriteOut(tiled, job.output);
                if (!outcome.ok()) outcome.file = job.output;
                return outcome;
            }
            case VerbKind::Operation:
                break;
        }
        PixelBuffer pixels = PixelsFromImage(io::ViewOf(picture.image));
        picture.image = QImage();  // the buffer holds it all now; give the memory back before the work
        const std::string refused = r.verb->run(r, pixels, static_cast<float>(w), static_cast<float>(h));
        if (!refused.empty()) {
            outcome.error = refused;
            return outcome;
        }
        QImage result(w, h, QImage::Format_RGB32);
        if (result.isNull()) throw std::bad_alloc();
        PixelsToImage(pixels, w, h, reinterpret_cast<std::uint32_t*>(result.bits()),
                      static_cast<std::size_t>(result.bytesPerLine()) / 4);
        PixelBuffer().swap(pixels);  // 16 bytes a pixel: gone before the picture is encoded
        outcome.error = WriteOut(result, job.output);
        if (!outcome.ok()) outcome.file = job.output;
    } catch (const std::bad_alloc&) {
        outcome.error = "not enough memory";
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

}  // namespace

FileOutcome ProcessFile(const Request& request, const FileJob& job) { return Process(request, job, nullptr); }

int RunBatch(const Request& r) {
    const std::size_t count = r.files.size();
    std::vector<FileOutcome> outcomes(count);

    Picture original;
    if (r.against) {
        std::string error;
        if (!Read(*r.against, original, error)) {
            Reporter(0, false).Line(*r.against, error);
            return 1;
        }
    }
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
            outcomes[i] = Process(r, r.files[i], r.against ? &original : nullptr);
            if (!outcomes[i].warning.empty()) reporter.Line(r.files[i].input, outcomes[i].warning);
            if (!outcomes[i].ok()) reporter.Line(outcomes[i].file, outcomes[i].error);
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
        const FileOutcome& o = outcomes[i];
        if (!o.ok()) {
            status = 1;
            continue;
        }
        if (r.verb->kind != VerbKind::Score) continue;
        Write(stdout, ScoreLine(r, r.files[i], o));
        if (r.failAbove && (!(o.score.Vertical <= *r.failAbove) || !(o.score.Horizontal <= *r.failAbove))) status = 1;
    }
    std::fflush(stdout);
    return status;
}

}  // namespace kelvane::cli
