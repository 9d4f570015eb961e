// The File menu: Open, Save As, Exit, and LoadPic, which Open and Paste share.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#include "core/Load.h"
#include "core/Numbers.h"
#include "core/SafeWrite.h"
#include "core/Settings.h"
#include "io/Clipboard.h"
#include "io/FileNames.h"
#include "io/Formats.h"
#include "io/Picture.h"
#include "ui/MainWindow.h"
#include "ui/PictureArea.h"
#include "ui/Paths.h"

namespace kelvane::ui {

namespace {

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Bitmaps first, then every format of the list, then anything.
QString Filter(const QStringList& extensions) {
    QStringList patterns;
    for (const QString& e : extensions) patterns << QStringLiteral("*.") + e;
    return QStringLiteral("BitMap Files (*.bmp);;Pictures (%1);;All Files (*)").arg(patterns.join(' '));
}

QString Dotted(const QStringList& extensions) { return "." + extensions.join(QStringLiteral(", .")); }

// The readable extensions for a message: the formats textures usually come
// in first, then how many more the Pictures filter lists.
QString Readable() {
    const QStringList all = io::ReadableExtensions();
    QStringList common;
    for (const QString& e : UsualExtensions())
        if (all.contains(e)) common << e;
    const qsizetype more = all.size() - common.size();
    return more > 0 ? QStringLiteral("%1 or another of the %2 extensions the Pictures filter lists")
                          .arg(Dotted(common))
                          .arg(more)
                    : Dotted(common);
}

// The size is named once the picture has been read.
QString NoMemoryToOpen(const QSize& size) {
    const QString kept = QStringLiteral("\nThe texture is as it was before.");
    if (size.isEmpty()) return QStringLiteral("There is not enough memory to open this picture.") + kept;
    return QStringLiteral("There is not enough memory to open this picture (%1 x %2 pixels).")
               .arg(size.width())
               .arg(size.height()) +
           kept;
}

// Shown while a large texture is written, with how far it has come.
constexpr std::string_view kSavingCaption = "Kelvane - Saving";

std::uint64_t SteadyMilliseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The rows done as a percentage, all of them counting `share` percent.
int PercentOf(const RowProgress& progress, int share) {
    return progress.height == 0 ? 0 : static_cast<int>(progress.done * static_cast<std::uint64_t>(share) / progress.height);
}

// The clipboard's picture as a texture: 8-bit RGB, as it has always been taken.
io::TextureResult PastedTexture(const io::PictureResult& pasted) {
    io::TextureResult texture;
    texture.error = pasted.error;
    texture.tooLarge = pasted.tooLarge;
    if (pasted.ok()) texture.image = PictureOfWords(io::ViewOf(pasted.image));
    return texture;
}

}  // namespace

bool MainWindow::showsProgress(std::uint64_t width, std::uint64_t height) const {
    return width * height > options_.progressPixels;
}

void MainWindow::restCaption() {
    if (windowTitle() != QString::fromUtf8(kRestCaption.data(), static_cast<qsizetype>(kRestCaption.size())))
        setCaption(kRestCaption);
}

QString OpenFilter() { return Filter(io::ReadableExtensions()); }
QString SaveFilter() { return Filter(io::WritableExtensions()); }

// The filter of a dialog's list whose label is the one last chosen: the Open
// and Save lists differ in their extensions, not in their labels.
QString MainWindow::lastFilterOf(const QString& filters) const {
    for (const QString& f : filters.split(QStringLiteral(";;")))
        if (f.section(QStringLiteral(" ("), 0, 0) == lastFilter_) return f;
    return {};
}

void MainWindow::Open() {
    if (busy()) return;  // an operation is under way
    const QString folder = state_.StartDir.empty() ? QDir::rootPath() : FromUtf8(state_.StartDir);
    const QString filters = OpenFilter();
    QString selected = lastFilterOf(filters);
    const QString name = QDir::toNativeSeparators(
        options_.dialogs->openFileName(this, "Open File.", folder, filters, &selected));
    if (name.isEmpty()) return;  // cancelled
    lastFilter_ = selected.section(QStringLiteral(" ("), 0, 0);
    OpenPath(name);
}

// A refused name changes nothing, not even the start folder, but says why.
void MainWindow::OpenPath(const QString& path) {
    const QString name = QDir::toNativeSeparators(path);
    if (busy()) {
        openAfterRun_ = name;
        return;
    }
    if (!io::IsReadableName(name)) {
        showMessage(QStringLiteral("%1 is not a picture file Kelvane reads.\nIts name must end in one of %2")
                        .arg(name, Readable()));
        return;
    }
    // Only an ordinary file counts; a hidden one counts as absent.
    const QFileInfo file(name);
    if (!file.isFile() || file.isHidden()) {
        showMessage(file.exists() && file.isHidden() ? QStringLiteral("%1 is a hidden file.").arg(name)
                                                     : QStringLiteral("There is no file %1.").arg(name));
        return;
    }
    LoadPic(name);
}

void MainWindow::LoadPic(const QString& path) {
    if (busy()) return;  // an operation is under way
    // The file, or the clipboard's picture, is read and the new texture's
    // buffers made on the runner's worker, beside the old texture: Esc (or
    // the close box) meanwhile, or memory running out, leaves the texture
    // and its history as they were. Only the clipboard's offers are taken
    // on the window's thread, as Qt reads the clipboard there alone. A large
    // picture's caption says how far its decode (the first nine tenths) and
    // then its buffers have come.
    const auto clock = options_.progressClock ? options_.progressClock : SteadyMilliseconds;
    const io::ClipboardThreadFn onWindowThread = [this](const std::function<void()>& step) {
        QMetaObject::invokeMethod(this, step, Qt::BlockingQueuedConnection);
    };
    io::TextureResult picture;
    LoadedBuffers next;
    bool finished = false;
    try {
        finished = runner_->run(
            [&](const CaptionFn& caption, const CancelFlag* cancel) {
                PercentCaptions shown(caption, "Kelvane - Getting Data", clock);
                const RowsFn rows = [&](const RowProgress& progress) {
                    if (IsCancelled(cancel)) return false;
                    if (showsProgress(progress.width, progress.height)) shown.Show(PercentOf(progress, 90));
                    return true;
                };
                picture = path.isEmpty() ? PastedTexture(io::PictureFromClipboard(rows, onWindowThread))
                                         : io::ReadTexture(path, rows);
                if (IsCancelled(cancel)) return false;
                if (picture.ok() && Loadable(picture.image)) {
                    if (showsProgress(picture.image.width, picture.image.height)) {
                        shown.Show(90, true);
                        next = ReadBuffers(std::move(picture.image), {});
                        Announce(caption, kRestCaption);
                    } else {
                        next = ReadBuffers(std::move(picture.image), caption);
                    }
                }
                return !IsCancelled(cancel);
            },
            caption_);
    } catch (const std::bad_alloc&) {
        showMessage(NoMemoryToOpen(QSize(static_cast<int>(picture.image.width), static_cast<int>(picture.image.height))));
    }
    if (finished) takePicture(path, picture, std::move(next));
    else restCaption();  // it may have stopped at a percentage
    afterRun();
}

void MainWindow::takePicture(const QString& path, const io::TextureResult& picture, LoadedBuffers&& next) {
    // A texture past 2^24 pixels cannot be counted exactly; it is refused
    // before anything, the file name included, changes.
    if (picture.tooLarge) {
        showMessage("The picture is too large to be a texture.\n" + picture.error);
        return;
    }
    state_.CurFile = path.toStdString();
    if (!path.isEmpty()) state_.StartDir = io::FolderOf(state_.CurFile);
    // An unreadable picture ends the load here: the texture, the window and
    // the commands keep their state. A file's reader says why.
    if (!picture.ok()) {
        if (!path.isEmpty()) showMessage("The picture could not be opened.\n" + picture.error);
        return;
    }
    if (next.Pixels.Empty()) return;  // no pixels to be a texture
    AssignTexture(state_, next.Pixels);

    applyLoadLayout();
    applyEnables();
    picTexArea_->setToolTip(FromUtf8(NumberToText(state_.TexWidth)) + " by " +
                            FromUtf8(NumberToText(state_.TexHeight)));
    repaint();
    FinishLoad(state_, std::move(next));
    showNewTexture();
}

void MainWindow::OpenArgument(const QString& path) { OpenPath(QFileInfo(path).absoluteFilePath()); }

void MainWindow::SaveAs() {
    if (busy()) return;  // an operation is under way
    QString folder = state_.StartDir.empty() ? QDir::toNativeSeparators(programDir_) : FromUtf8(state_.StartDir);
    // The current file's name is offered, in its folder.
    const QString current = QFileInfo(FromUtf8(state_.CurFile)).fileName();
    if (!state_.StartDir.empty() && !current.isEmpty()) folder += current;
    const QString filters = SaveFilter();
    QString selected = lastFilterOf(filters);
    QString name = QDir::toNativeSeparators(
        options_.dialogs->saveFileName(this, "Save File.", folder, filters, &selected));
    if (name.isEmpty()) return;  // cancelled
    lastFilter_ = selected.section(QStringLiteral(" ("), 0, 0);
    // A name typed without an extension takes the chosen filter's: .bmp for
    // bitmaps; for Pictures the current file's format, if it can be
    // written, else PNG. All Files adds none.
    if (QFileInfo(name).suffix().isEmpty() && !name.endsWith(QLatin1Char('.'))) {
        const QString currentExtension = QFileInfo(current).suffix().toLower();
        if (selected == filters.section(QStringLiteral(";;"), 0, 0))
            name += QStringLiteral(".bmp");
        else if (selected == filters.section(QStringLiteral(";;"), 1, 1))
            name += io::IsWritableExtension(currentExtension.toStdString()) && !currentExtension.isEmpty()
                        ? "." + currentExtension
                        : QStringLiteral(".png");
    }
    // A name no writer takes writes nothing and keeps the file names; the
    // message names the extensions that work. Any other failure comes after
    // the names have changed, as every save sets them before writing.
    const QString extension = QFileInfo(name).suffix().toLower();
    if (io::IsWritableExtension(extension.toStdString())) {
        // A format that cannot hold the texture's depth or alpha is written
        // only once the user has said so; No writes nothing and keeps the names.
        const QString lost = io::LostInWriting(state_.Pixels, extension);
        if (!lost.isEmpty() &&
            !options_.messages->ask(this,
                                    QStringLiteral("A .%1 file cannot hold all of this texture: saving it would %2.\n"
                                                   "Save it all the same?")
                                        .arg(extension, lost),
                                    QStringLiteral("Kelvane")))
            return;
        state_.CurFile = name.toStdString();
        state_.StartDir = io::FolderOf(state_.CurFile);
    }
    // Written on the runner's worker, the window meanwhile answering: Esc
    // stops the writing, the file on disk as it was; the close box or Exit
    // let it finish and then end the program, as the save was asked for
    // first. A large texture's caption says how far it has come.
    const bool large = showsProgress(state_.Pixels.width, state_.Pixels.height);
    const auto clock = options_.progressClock ? options_.progressClock : SteadyMilliseconds;
    QString error;
    bool stopped = false;
    saving_ = true;
    try {
        runner_->run(
            [&](const CaptionFn& caption, const CancelFlag* cancel) {
                PercentCaptions shown(caption, kSavingCaption, clock);
                if (large) shown.Show(0);
                const RowsFn rows = [&](const RowProgress& progress) {
                    if (IsCancelled(cancel)) return false;
                    if (large) shown.Show(PercentOf(progress, 100));
                    return true;
                };
                error = io::SaveTexture(state_.Pixels, name, rows);
                stopped = !error.isEmpty() && IsCancelled(cancel);
                if (large) Announce(caption, kRestCaption);
                return error.isEmpty();
            },
            caption_);
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("There is not enough memory to write %1.").arg(name);
    } catch (const std::exception& e) {
        error = QStringLiteral("cannot write %1: %2").arg(name, QString::fromLocal8Bit(e.what()));
    }
    saving_ = false;
    restCaption();
    // A failed write must not look like a save; a stopped one was asked for.
    if (!error.isEmpty() && !stopped) showMessage("The texture was not saved.\n" + error);
    afterRun();
}

void EndProcessNow() {
    // A save under way leaves neither its temporary file nor a new target.
    AbandonStagedFiles();
    std::fflush(nullptr);
    std::_Exit(0);
}

void MainWindow::Exit() {
    // During a save: the run ends by coming back here once it is written.
    if (busy() && saving_) {
        exitAfterRun_ = true;
        return;
    }
    // During an operation: cancel it, and the run ends by coming back here.
    // One that has not stopped soon after leaves the settings written and
    // the process ended without it; the texture goes unsaved either way.
    if (busy()) {
        exitAfterRun_ = true;
        runner_->cancel();
        if (options_.endProcess && !std::exchange(endPending_, true)) {
            QTimer::singleShot(kStopWaitMs, this, [this] {
                if (!busy()) return;  // it stopped, and its end came back here
                writeSettings();
                emit exitRequested();
                options_.endProcess();
            });
        }
        return;
    }
    endPending_ = false;
    writeSettings();
    emit exitRequested();
    if (options_.quitOnExit) QCoreApplication::exit(0);
}

// The start folder is written as the bytes it was read or chosen as. A file
// that cannot be written never keeps the program from ending.
void MainWindow::writeSettings() {
    SaveSettings(settingsPlace_, state_.Params, state_.StartDir, picTexArea_->tiles(), options_.writable);
}

}  // namespace kelvane::ui
