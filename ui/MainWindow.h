#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DisplaySource.h"
#include "core/EditorState.h"
#include "core/Load.h"
#include "core/Progress.h"
#include "core/Random.h"
#include "core/Settings.h"
#include "ui/Dialogs.h"
#include "ui/OperationRunner.h"
#include "ui/ParameterDialog.h"

namespace kelvane::ops {
struct Operation;
}
namespace kelvane::io {
struct TextureResult;
}

class QAction;
class QActionGroup;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;

namespace kelvane::ui {

class AboutBox;
class LivePreview;
class PictureArea;
class ViewMenu;

// The Open and Save dialogs' filters: "BitMap Files (*.bmp)", then
// "Pictures (...)" with every extension read (written), then "All Files (*)".
QString OpenFilter();
QString SaveFilter();

// Flushes the standard streams and ends the process at once, the worker
// threads with it.
[[noreturn]] void EndProcessNow();

// How long an exit during a run waits for it to stop before the process ends
// without it: most runs stop within a few milliseconds, but one step of the
// periodize's transform over a 16M-pixel side reads no cancel flag for half
// a second.
inline constexpr int kStopWaitMs = 50;

// What the window takes from outside. Everything left empty gets the real
// thing: the platform's dialogs, the system clock, the program's own folder.
struct MainWindowOptions {
    std::unique_ptr<FileDialogs> dialogs;
    std::unique_ptr<Messages> messages;
    TimeSeededRandom::Clock clock;
    QString programDir;      // holds config/kelvane.cfg
    // Where kelvane.cfg goes when the program folder cannot be written
    // (empty: the platform's per-user folder, ~/.config/kelvane).
    QString userConfigDir;
    WritableCheck writable = IsWritable;
    bool quitOnExit = true;  // false: Exit only signals exitRequested()
    // Ends the process when Exit comes during a run that has not stopped
    // kStopWaitMs after its cancel (null: the exit waits for the run).
    std::function<void()> endProcess = EndProcessNow;
    // A load or save of a texture of more pixels than this says in the
    // caption how far it has come ("Kelvane - Getting Data 40%", "Kelvane -
    // Saving 40%"); smaller ones show the captions they always have.
    std::uint64_t progressPixels = std::uint64_t{1} << 24;
    // Milliseconds, to space those captions out (null: the system's steady clock).
    std::function<std::uint64_t()> progressClock;
};

// The main window (object name "frmMain"). Owns the one EditorState and the
// display picTex, which draws from the texture itself. Every File,
// Edit and About command is a slot named after its menu verb; every operation's
// button or menu item runs runOperation with its descriptor. Each calls the
// core, history, ops and io, then mirrors state.Enabled onto the menus and
// buttons in one place (applyEnables).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowOptions options = {});
    ~MainWindow() override;

    // Start-up after construction: centred on the screen, shown, focus to picTex.
    void start();

    // Loads a picture file, or the clipboard's picture for "".
    void LoadPic(const QString& path);
    // Opens the file named on the command line (a file manager's Open With):
    // LoadPic, and a message naming the file when it is missing or unreadable.
    void OpenArgument(const QString& path);

    // Opens a file chosen outside the Open dialog (dropped on the window, or
    // named on the command line) with the Open command's checks and messages.
    void OpenPath(const QString& path);
    // OpenPath once the window is on the screen and its frame is known.
    void OpenWhenShown(const QString& path);

    const EditorState& state() const { return state_; }
    PictureArea* picTex() const { return picTexArea_; }
    ViewMenu* viewMenu() const { return viewMenu_; }
    SeamDirection seamDirection() const;
    double twipsPerPixelX() const { return tppx_; }
    double twipsPerPixelY() const { return tppy_; }
    QString programDir() const { return programDir_; }
    const SettingsPlace& settingsPlace() const { return settingsPlace_; }

    // Runs an operation as its button or menu item does: reads its fields into
    // the parameters (the fields keep their texts; their tooltips say what was
    // used where it was bounded), passes its refusal check (a message instead
    // of a run), takes the undo snapshot, runs its picture function over
    // Pixels on a worker thread (a refusal it gives is shown as a message, the
    // texture as before) and redraws the display. Nothing without a texture or while
    // another operation runs.
    void runOperation(const ops::Operation& operation);
    // An operation that reads parameters without a field of the main window
    // asks for them first in a dialog made from their rows, the display
    // previewing the result while it is open: OK stores the values and runs
    // it as runOperation does, Cancel and Esc leave the texture as it was.
    // Other operations run at once.
    void startOperation(const ops::Operation& operation);
    // The dialog startOperation has open, or null.
    ParameterDialog* parameterDialog() const { return dialog_; }

    // Receives every caption the window shows, in order.
    void setCaptionObserver(std::function<void(const QString&)> observer) { captionObserver_ = std::move(observer); }
    // Replaces showing the Edit menu as a pop-up (the default is QMenu::popup).
    void setPopupHandler(std::function<void(QMenu*, const QPoint&)> handler) { popupHandler_ = std::move(handler); }

public slots:
    void Open();
    void SaveAs();
    void Exit();
    void Undo();
    void Redo();
    void Revert();
    void SetRevert();
    void Copy();
    void Paste();
    void About();

signals:
    // Exit has written the settings file and the program is ending.
    void exitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    // The controls, phase by phase: the client area and its etched line, the
    // frames with their fields and buttons, the display, the tab order, then
    // the window's fixed size.
    void buildControls();
    QWidget* buildClient();
    void buildFrames(QWidget* client);
    void buildDisplay(QWidget* client);
    void applyTabOrder();
    void fixStartSize();
    // A rectangle given in twips, in pixels of this screen.
    QRect twips(int left, int top, int width, int height) const;
    // A parameter field at `top` twips in its frame, named, limited and
    // tipped by its row of the parameter table.
    QLineEdit* addField(QWidget* frame, std::string FieldTexts::*text, int top);
    // The field of a parameter's text, or null for one asked in a dialog.
    QLineEdit* fieldOf(std::string FieldTexts::*text) const;
    // The parameters' texts as they stand: each field's as typed, and for a
    // parameter without a field the text of its current value.
    FieldTexts currentTexts() const;
    void loadSettings();
    void applyEnables();
    void applyLoadLayout();
    void keepOnScreen();
    int menuBarWidth() const;
    // Each field `operation` has just read keeps its text; its tooltip says
    // what the operation used where it bounded the value.
    void noteUsedValues(const ops::Operation& operation);
    void setCaption(std::string_view text);
    void refreshDisplay();  // the display drawn again from the texture
    // The display shows the texture just loaded; showRevert picks whether it
    // shows the texture or the revert point.
    void showNewTexture();
    void showRevert(bool revert);
    // Undo, Redo, Revert or Set Revert on the history; false, with a message
    // and nothing changed, when its copy finds no memory (or a run is under way).
    bool historyStep(void (*step)(EditorState&));
    void showMessage(const QString& text);
    bool isEnabledShortcut(const QKeySequence& keys) const;
    // An operation past its checks: the undo snapshot, the work on the
    // worker, then the redraw, or on a cancel everything as before the run.
    // `refusal`, which the work may set, is shown after the run, the texture
    // and the history then as before it.
    void runWork(const OperationRunner::Work& work, const std::string& refusal);
    // The rest of a load once the picture is read and its buffers made:
    // the file names, the display, the layout, the commands, the buffers.
    void takePicture(const QString& path, const io::TextureResult& picture, LoadedBuffers&& next);
    // After a run on the worker (an operation's or a load's): the exit or
    // the file to open that came meanwhile.
    void afterRun();
    bool busy() const { return runner_->busy(); }
    // Whether a load or save of a picture of this size shows its percentage.
    bool showsProgress(std::uint64_t width, std::uint64_t height) const;
    // The caption back to "Kelvane" after a run that stopped part-way, when it is not.
    void restCaption();
    void writeSettings();
    // The filter of a dialog's list ("A (...);;B (...)") to start on.
    QString lastFilterOf(const QString& filters) const;

    MainWindowOptions options_;
    QString programDir_;
    SettingsPlace settingsPlace_;
    double tppx_ = 15;
    double tppy_ = 15;
    int menuBarWidth_ = 0;

    EditorState state_;
    TimeSeededRandom random_;
    CaptionFn caption_;
    std::function<void(const QString&)> captionObserver_;
    std::function<void(QMenu*, const QPoint&)> popupHandler_;

    // Menus.
    QMenu* cmdEditMenu_ = nullptr;
    QAction* cmdOpen_ = nullptr;
    QAction* cmdSave_ = nullptr;
    QAction* cmdSaveAs_ = nullptr;
    QAction* cmdExit_ = nullptr;
    QAction* cmdUndo_ = nullptr;
    QAction* cmdRedo_ = nullptr;
    QAction* cmdRevert_ = nullptr;
    QAction* cmdSetRevert_ = nullptr;
    QAction* cmdCopy_ = nullptr;
    QAction* cmdPaste_ = nullptr;
    // The Seem menu's directions; their object names are "cmdWidth",
    // "cmdHeight" and "cmdBoth".
    QAction* cmdVertical_ = nullptr;
    QAction* cmdHorizontal_ = nullptr;
    QAction* cmdBoth_ = nullptr;
    QAction* cmdAbout_ = nullptr;
    QActionGroup* seemGroup_ = nullptr;

    // Controls.
    QWidget* lnDark_ = nullptr;
    QWidget* lnLight_ = nullptr;
    PictureArea* picTexArea_ = nullptr;
    ViewMenu* viewMenu_ = nullptr;
    // The display's sources over the texture and the revert point. While an
    // operation rewrites Pixels on the worker, the texture's source reads the
    // undo snapshot, the same pixels, instead.
    PictureSource textureSource_{state_.Pixels};
    PictureSource revertSource_{state_.RevertBuf};
    std::vector<std::pair<std::string FieldTexts::*, QLineEdit*>> fields_;  // in the order made
    // Each operation's button or menu item.
    struct OperationCommand {
        const ops::Operation* operation;
        QPushButton* button = nullptr;  // one of the two
        QAction* item = nullptr;
    };
    std::vector<OperationCommand> operationCommands_;

    QPointer<AboutBox> about_;

    // While an operation's dialog is open: the texture as it was (Pixels
    // shows the preview) and the worker making the preview.
    void askParameters(const ops::Operation& operation);
    void endDialog(const ops::Operation& operation, bool accepted);
    QPointer<ParameterDialog> dialog_;
    std::unique_ptr<LivePreview> preview_;
    Image previewSource_;

    // While an operation runs, the commands that touch the texture or its
    // history are ignored; Exit and the close box cancel it (a save they let
    // finish) and then exit.
    OperationRunner* runner_ = nullptr;
    bool exitAfterRun_ = false;
    bool saving_ = false;  // the run under way is a Save As
    bool endPending_ = false;  // an exit during a run has set its deadline
    // The label of the Open or Save filter chosen last ("Pictures" at first):
    // the next dialog of either starts on it.
    QString lastFilter_ = QStringLiteral("Pictures");

    // A file dropped or named while an operation runs opens once it ends
    // (the last one when several came).
    QString openAfterRun_;
};

}  // namespace kelvane::ui
