#include "cli/Batch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Material.h"
#include "core/Parallel.h"
#include "core/Tiling.h"
#include "io/Image.h"

#include <malloc.h>
#include <unistd.h>

namespace kelvane::cli {

namespace {

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

void Write(std::FILE* stream, const std::string& line) { std::fwrite(line.data(), 1, line.size(), stream); }

// The shared stderr of the workers: failures as whole lines,
// and on a terminal a progress line that is rewritten in place and kept
// below them.
class Reporter {
public:
    Reporter(std::size_t total, bool showProgress) : total_(total), progress_(showProgress) { Redraw(); }

    // One line naming the file and the reason; the readers' and writers'
    // reasons usually name it already. Both are printable (a line break
    // as a blank, other control characters escaped), so the line stays one
    // line and leaves the terminal as it was.
    void Line(const std::filesystem::path& file, std::string reason) {
        reason = Printable(reason);
        const std::string shown = Printable(Shown(file));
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

// Over many files the buffers each file frees are kept for the next one:
// blocks up to 32 MiB (a 2048 x 2048 float picture's plane) come from the
// allocator's heaps instead of fresh mappings, and freed room is not given
// back. Otherwise every file takes its pages afresh, and with one file per
// core the threads' page faults and unmappings queue on the process's one
// address space. Larger blocks are mapped and unmapped as before, so a
// batch of large pictures peaks no higher.
void KeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

// Reads a picture as its file holds it.
bool Read(const std::filesystem::path& path, Image& picture, std::string& error) {
    io::ImageResult read = io::ReadImage(path);
    if (!read.ok()) {
        error = read.error;
        return false;
    }
    picture = std::move(read.image);
    return true;
}

// The picture four times, two by two: what the window's display shows. At
// the picture's own depth and channels.
Image TiledTwoByTwo(const Image& tile) {
    Image tiled = Image::Make(2 * tile.width, 2 * tile.height, tile.channels, tile.type, tile.hasAlpha);
    const std::size_t rowBytes = tile.width * tile.channels * BytesPerChannel(tile.type);
    // The fresh picture takes its pages as the rows land: on every core.
    ParallelChunks(static_cast<long long>(tile.height), [&](long long begin, long long end) {
        for (auto y = static_cast<std::size_t>(begin); y < static_cast<std::size_t>(end); ++y)
            std::memcpy(tiled.data.data() + 2 * y * rowBytes, tile.data.data() + y * rowBytes, rowBytes);
    }, 64);
    RepeatTopLeftQuarter(tiled.data.data(), rowBytes, tile.height);
    return tiled;
}

// A figure rounded to `decimals` places, never "-0.00": a value that
// rounds to zero is written as zero, whatever its sign.
std::string Fixed(double value, int decimals, bool sign = false) {
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    const double scale = std::pow(10.0, decimals);
    if (std::round(value * scale) == 0.0) value = 0.0;
    char text[48];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
    return text;
}

std::string Figure(double value) { return Fixed(value, 2); }

std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value == 0.0 ? 0.0 : value);
    return text;
}

// A file name in a JSON string. JSON holds text only, so a name that is not
// UTF-8 is given twice: as text with each stray byte as U+FFFD, and as its
// bytes in hexadecimal ("file_hex"), from which it comes back exactly.
std::string JsonFile(const std::string& name) {
    std::string text = "\"";
    bool utf8 = true;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = Utf8SequenceAt(name, i);
        if (length == 0) {
            text += "\\ufffd";
            utf8 = false;
            ++i;
            continue;
        }
        const char c = name[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            text += escape;
        } else {
            text.append(name, i, length);
        }
        i += length;
    }
    text += '"';
    if (utf8) return "\"file\":" + text;
    std::string hex;
    for (const char c : name) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        hex += pair;
    }
    return "\"file\":" + text + ",\"file_hex\":\"" + hex + "\"";
}

// A file name in the tab-separated form: a backslash, a tab, a line break
// and every other control character escaped as in C (\\, \t, \n, \r,
// \xHH), so each file stays one line of fields and the name comes back
// exactly; other bytes stay as they are.
std::string PlainFile(const std::string& name) {
    std::string text;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') text += "\\\\";
        else if (c == '\t') text += "\\t";
        else if (c == '\n') text += "\\n";
        else if (c == '\r') text += "\\r";
        else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", u);
            text += escape;
        } else text += c;
    }
    return text;
}

std::string ScoreLine(const Request& r, const FileJob& job, const FileOutcome& o) {
    const std::string file = Shown(job.input);
    if (r.json) {
        std::string line(1, '{');
        line += JsonFile(file) + ",\"vertical\":" + JsonNumber(o.score.Vertical) +
                ",\"horizontal\":" + JsonNumber(o.score.Horizontal) + ",\"light\":" + JsonNumber(o.light);
        if (o.damage)
            line += ",\"clipped\":" + JsonNumber(o.damage->Clipped) + ",\"mean_shift\":" +
                    JsonNumber(o.damage->MeanShift) + ",\"detail\":" + JsonNumber(o.damage->Detail);
        return line + "}\n";
    }
    std::string line = PlainFile(file) + "\tvertical=" + Figure(o.score.Vertical) +
                       "\thorizontal=" + Figure(o.score.Horizontal) + "\tlight=" + Fixed(o.light, 4);
    if (o.damage)
        line += "\tclipped=" + Fixed(o.damage->Clipped, 4) + "\tmean_shift=" + Fixed(o.damage->MeanShift, 4, true) +
                "\tdetail=" + Figure(o.damage->Detail);
    return line + "\n";
}

// The line on stderr for a file whose seam figure is above --fail-above.
std::string AboveLine(const FileJob& job, const ops::SeamScore& score, double limit) {
    std::string seams;
    if (!(score.Vertical <= limit)) seams = "vertical " + Figure(score.Vertical);
    if (!(score.Horizontal <= limit))
        seams += (seams.empty() ? "" : ", ") + std::string("horizontal ") + Figure(score.Horizontal);
    char bound[48];
    std::snprintf(bound, sizeof bound, "%g", limit);
    return "kelvane-cli: " + Printable(Shown(job.input)) + ": seam figure above " + bound + " (" + seams + ")\n";
}

// The figures of one picture, and with `original` its damage against it.
void Score(const Request& r, const Image& picture, const Image* original, FileOutcome& outcome) {
    outcome.score = ops::ScoreSeams(picture);
    outcome.light = ops::LightScore(picture);
    if (!original) return;
    if (original->width != picture.width || original->height != picture.height) {
        outcome.error = std::string("the original ")
                            .append(Shown(*r.against))
                            .append(" is " + std::to_string(original->width))
                            .append(" x " + std::to_string(original->height))
                            .append(", this is " + std::to_string(picture.width))
                            .append(" x " + std::to_string(picture.height));
        return;
    }
    outcome.damage = ops::CompareDamage(*original, picture, r.band);
}

FileOutcome Process(const Request& r, const FileJob& job, const Image* original) {
    FileOutcome outcome;
    outcome.file = job.input;
    try {
        Image picture;
        if (!Read(job.input, picture, outcome.error)) return outcome;
        std::string refused;
        switch (r.verb->kind) {
            case VerbKind::Score:
                Score(r, picture, original, outcome);
                return outcome;
            case VerbKind::Tile:
                // Tiling copies samples, at the picture's own type.
                picture = TiledTwoByTwo(picture);
                break;
            case VerbKind::Operation:
                refused = r.verb->runPicture(r, picture);
                break;
        }
        if (!refused.empty()) {
            outcome.error = refused;
            return outcome;
        }
        outcome.error = io::WriteImage(picture, job.output, r.compression);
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
    if (!r.companions.empty()) return RunMaterial(r);
    const std::size_t count = r.files.size();
    std::vector<FileOutcome> outcomes(count);

    Image original;
    if (r.against) {
        std::string error;
        if (!Read(*r.against, original, error)) {
            Reporter(0, false).Line(*r.against, error);
            return 1;
        }
    }
    Reporter reporter(count, count > 1 && !r.quiet && StderrIsTerminal());
    if (count > 1) KeepFreedMemory();

    // Workers take the next file as they become free; each file is
    // independent, so the order in which they finish changes nothing. The
    // files already keep the cores busy: each worker's own work (large
    // copies, the score, a PNG's stripes) gets only its share of them, which
    // grows as the last files are left.
    ParallelForSharing(count, static_cast<unsigned>(std::max(1, r.jobs)), [&](std::size_t i) {
        outcomes[i] = Process(r, r.files[i], r.against ? &original : nullptr);
        if (!outcomes[i].ok()) reporter.Line(outcomes[i].file, outcomes[i].error);
        reporter.Done();
    });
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
        if (r.failAbove && (!(o.score.Vertical <= *r.failAbove) || !(o.score.Horizontal <= *r.failAbove))) {
            Write(stderr, AboveLine(r.files[i], o.score, *r.failAbove));
            status = 1;
        }
    }
    std::fflush(stdout);
    return status;
}

}  // namespace kelvane::cli
