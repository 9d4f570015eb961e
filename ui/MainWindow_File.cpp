// The File menu: Open, Save As, Exit, and LoadPic, which Open and Paste share.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "core/Display.h"
#include "core/Numbers.h"
#include "core/Settings.h"
#include "io/Clipboard.h"
#include "io/FileNames.h"
#include "io/Picture.h"
#include "ui/MainWindow.h"
#include "ui/PictureArea.h"
#include "ui/Paths.h"

namespace kelvane::ui {

namespace {

const QString kBitmapFilter = QStringLiteral("BitMap Files (*.bmp)");

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void MainWindow::Open() {
    if (busy()) return;  // an operation is under way
    const QString folder = state_.StartDir.empty() ? QDir::rootPath() : FromUtf8(state_.StartDir);
    const QString name = QDir::toNativeSeparators(options_.dialogs->openFileName(this, "Open File.", folder,
                                                                               kBitmapFilter));
    if (name.isEmpty() || !io::IsOpenableName(name.toStdString())) return;
    // Only an ordinary file counts; a hidden one counts as absent.
    const QFileInfo file(name);
    if (!file.isFile() || file.isHidden()) return;
    LoadPic(name);
}

void MainWindow::LoadPic(const QString& path) {
    if (busy()) return;  // an operation is under way
    const io::PictureResult picture = path.isEmpty() ? io::PictureFromClipboard() : io::ReadPicture(path);
    // A texture past 2^24 pixels cannot be counted exactly; it is refused
    // before anything, the file name included, changes.
    if (picture.tooLarge) {
        showMessage("The picture is too large to be a texture.\n" + picture.error);
        return;
    }
    state_.CurFile = path.toStdString();
    if (!path.isEmpty()) state_.StartDir = io::FolderOf(state_.CurFile);
    // An unreadable picture ends the load here, silently: the texture, the
    // window and the commands keep their state.
    if (!picture.ok()) return;
    if (!AssignPicture(state_, io::ViewOf(picture.image), picTex_)) return;

    applyLoadLayout();
    applyEnables();
    picTexArea_->setToolTip(FromUtf8(NumberToText(state_.TexWidth)) + " by " +
                            FromUtf8(NumberToText(state_.TexHeight)));
    repaint();
    FinishLoad(state_, picTex_, picSave_, caption_);
    picTexArea_->update();
}

void MainWindow::SaveAs() {
    if (busy()) return;  // an operation is under way
    const QString folder = state_.StartDir.empty() ? QDir::toNativeSeparators(programDir_) : FromUtf8(state_.StartDir);
    const QString name = QDir::toNativeSeparators(options_.dialogs->saveFileName(this, "Save File.", folder,
                                                                               kBitmapFilter));
    if (name.isEmpty() || !io::IsSavableName(name.toStdString())) return;
    state_.CurFile = name.toStdString();
    state_.StartDir = io::FolderOf(state_.CurFile);
    GrabTile(picTex_, picSave_);
    const QString error = io::WriteBitmap(picSave_, name);
    picSave_.Clear();
    // A failed write must not look like a save.
    if (!error.isEmpty()) showMessage("The texture was not saved.\n" + error);
}

void MainWindow::Exit() {
    // During an operation: cancel it, and the run ends by coming back here.
    if (busy()) {
        exitAfterRun_ = true;
        runner_->cancel();
        return;
    }
    // The settings are written in the locale's 8-bit encoding. A file that
    // cannot be written never keeps the program from ending.
    const QByteArray startDir = FromUtf8(state_.StartDir).toLocal8Bit();
    SaveSettings(SettingsPath(ToPath(programDir_)), state_.Params, std::string_view(startDir.constData(),
                                                                                    static_cast<std::size_t>(startDir.size())));
    emit exitRequested();
    if (options_.quitOnExit) QCoreApplication::exit(0);
}

}  // namespace kelvane::ui
