// The main window: construction, layout, the enabled-state mirror, captions,
// the settings at start-up, the about box. The commands live in
// MainWindow_File, MainWindow_Edit and MainWindow_Seem.
#include "ui/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QMimeData>
#include <QTimer>
#include <QWindow>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QDir>
#include <QUrl>
#include <algorithm>
#include <QStandardPaths>

#include "core/Display.h"
#include "core/Layout.h"
#include "core/Numbers.h"
#include "core/Settings.h"
#include "io/Formats.h"
#include "ops/Operation.h"
#include "ui/AboutBox.h"
#include "ui/LivePreview.h"
#include "ui/DesignFont.h"
#include "ui/LengthLimit.h"
#include "ui/PictureArea.h"
#include "ui/ViewMenu.h"
#include "ui/Paths.h"
#include "ui/UsedValues.h"

namespace kelvane::ui {

namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A thin coloured bar: lnDark and lnLight along the top of the client area.
QWidget* MakeLine(QWidget* parent, const char* name, const QColor& colour, const QRect& geometry) {
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    line->setGeometry(geometry);
    return line;
}

}  // namespace

MainWindow::MainWindow(MainWindowOptions options)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      options_(std::move(options)),
      random_(options_.clock ? options_.clock : TimeSeededRandom::SystemClock()) {
    if (!options_.dialogs) options_.dialogs = std::make_unique<QtFileDialogs>();
    if (!options_.messages) options_.messages = std::make_unique<QtMessages>();
    programDir_ = options_.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : options_.programDir;

    const QScreen* screen = this->screen();
    tppx_ = TwipsPerPixel(screen ? screen->logicalDotsPerInchX() : 96.0);
    tppy_ = TwipsPerPixel(screen ? screen->logicalDotsPerInchY() : 96.0);

    caption_ = [this](std::string_view text) { setCaption(text); };
    runner_ = new OperationRunner(this);

    setObjectName("frmMain");
    setWindowTitle(QString::fromUtf8(kRestCaption.data(), static_cast<qsizetype>(kRestCaption.size())));
    buildMenus();
    buildControls();
    loadSettings();
    applyEnables();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
    auto item = [](QMenu* menu, const char* name, const char* text, QKeyCombination keys) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setObjectName(name);
        if (keys != QKeyCombination()) action->setShortcut(QKeySequence(keys));
        return action;
    };
    auto separator = [](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(name); };
    const QKeyCombination none;

    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("cmdFileMenu");
    cmdOpen_ = item(file, "cmdOpen", "&Open", Qt::CTRL | Qt::Key_O);
    separator(file, "Space1");
    cmdSave_ = item(file, "cmdSave", "&Save", Qt::CTRL | Qt::Key_S);  // never enabled
    cmdSaveAs_ = item(file, "cmdSaveAs", "Save &As", Qt::CTRL | Qt::Key_A);
    separator(file, "Space2");
    cmdExit_ = item(file, "cmdExit", "E&xit", none);

    cmdEditMenu_ = menuBar()->addMenu("&Edit");
    cmdEditMenu_->setObjectName("cmdEditMenu");
    cmdUndo_ = item(cmdEditMenu_, "cmdUndo", "&Undo", Qt::CTRL | Qt::Key_Z);
    cmdRedo_ = item(cmdEditMenu_, "cmdRedo", "&Redo", Qt::CTRL | Qt::Key_X);  // Ctrl+Y does nothing
    separator(cmdEditMenu_, "Scpae3");
    cmdRevert_ = item(cmdEditMenu_, "cmdRevert", "&Revert", Qt::CTRL | Qt::Key_R);
    cmdSetRevert_ = item(cmdEditMenu_, "cmdSetRevert", "S&et Revert", Qt::CTRL | Qt::Key_E);
    separator(cmdEditMenu_, "Space4");
    cmdCopy_ = item(cmdEditMenu_, "cmdCopy", "&Copy", Qt::CTRL | Qt::Key_C);
    cmdPaste_ = item(cmdEditMenu_, "cmdPaste", "&Paste", Qt::CTRL | Qt::Key_V);

    // The check marks are the seam direction; an exclusive group keeps exactly
    // one checked, and clicking the checked item leaves it checked.
    QMenu* seem = menuBar()->addMenu("&Seem");
    seem->setObjectName("cmdSeemMenu");
    seemGroup_ = new QActionGroup(this);
    cmdVertical_ = item(seem, "cmdWidth", "Seem Over Vertical", Qt::CTRL | Qt::Key_T);
    cmdHorizontal_ = item(seem, "cmdHeight", "Seem Over Horozontal", Qt::CTRL | Qt::Key_H);
    separator(seem, "Space5");
    cmdBoth_ = item(seem, "cmdBoth", "Seem Both", Qt::CTRL | Qt::Key_B);
    for (QAction* a : {cmdVertical_, cmdHorizontal_, cmdBoth_}) {
        a->setCheckable(true);
        seemGroup_->addAction(a);
    }
    cmdBoth_->setChecked(true);
    // The operations without a button of their own follow the directions.
    separator(seem, "Space6");
    for (const ops::Operation& op : ops::Operations()) {
        if (op.window.button) continue;
        QAction* action = seem->addAction(Text(op.window.text));
        action->setObjectName(Text(op.window.object));
        action->setShortcut(QKeySequence(Text(op.window.shortcut), QKeySequence::PortableText));
        connect(action, &QAction::triggered, this, [this, &op] { startOperation(op); });
        operationCommands_.push_back({&op, nullptr, action});
    }

    QMenu* aboutMenu = menuBar()->addMenu("&About");
    aboutMenu->setObjectName("cmdAboutMenu");
    cmdAbout_ = item(aboutMenu, "cmdAbout", "&About", none);

    connect(cmdOpen_, &QAction::triggered, this, &MainWindow::Open);
    connect(cmdSaveAs_, &QAction::triggered, this, &MainWindow::SaveAs);
    connect(cmdExit_, &QAction::triggered, this, &MainWindow::Exit);
    connect(cmdUndo_, &QAction::triggered, this, &MainWindow::Undo);
    connect(cmdRedo_, &QAction::triggered, this, &MainWindow::Redo);
    connect(cmdRevert_, &QAction::triggered, this, &MainWindow::Revert);
    connect(cmdSetRevert_, &QAction::triggered, this, &MainWindow::SetRevert);
    connect(cmdCopy_, &QAction::triggered, this, &MainWindow::Copy);
    connect(cmdPaste_, &QAction::triggered, this, &MainWindow::Paste);
    connect(cmdAbout_, &QAction::triggered, this, &MainWindow::About);
}

QLineEdit* MainWindow::addField(QWidget* frame, std::string FieldTexts::*text, int top) {
    const ParameterInfo& info = ParameterOf(text);
    auto* field = new QLineEdit(frame);
    field->setObjectName(Text(info.field));
    field->setGeometry(twips(840, top, 495, 285));
    field->setValidator(new LengthLimit(info.fieldLength, field));
    field->setToolTip(Text(info.tip));
    field->installEventFilter(this);
    fields_.emplace_back(text, field);
    return field;
}

QRect MainWindow::twips(int left, int top, int width, int height) const {
    return QRect(TwipsToPixels(left, tppx_), TwipsToPixels(top, tppy_), TwipsToPixels(width, tppx_),
                 TwipsToPixels(height, tppy_));
}

QLineEdit* MainWindow::fieldOf(std::string FieldTexts::*text) const {
    for (const auto& [member, field] : fields_)
        if (member == text) return field;
    return nullptr;
}

void MainWindow::buildControls() {
    QWidget* client = buildClient();
    buildFrames(client);
    buildDisplay(client);
    applyTabOrder();
    fixStartSize();
    setAcceptDrops(true);
}

QWidget* MainWindow::buildClient() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    client->setFont(DesignFont(font()));
    setCentralWidget(client);

    lnDark_ = MakeLine(client, "lnDark", palette().color(QPalette::Inactive, QPalette::Dark), twips(0, 0, 7080, 15));
    // The light half of the etched line: the window background would not show.
    lnLight_ = MakeLine(client, "lnLight", palette().color(QPalette::Light), twips(0, 15, 7080, 15));
    return client;
}

void MainWindow::buildFrames(QWidget* client) {
    // The four frames, each with two parameter fields (at 240 and 600 twips)
    // behind right-aligned labels that say the parameter's label, and all but
    // General with the button of an operation.
    struct FieldRow {
        const char* label;  // the label's object name
        int labelLeft, labelWidth;
        std::string FieldTexts::*text;
    };
    struct FrameRow {
        const char* name;
        const char* title;
        int top, height;
        FieldRow fields[2];
        std::string_view operation;  // the verb of the operation whose button it holds, or ""
    };
    const FrameRow frames[] = {
        {"Frame1", "General:", 120, 975,
         {{"Label1", 120, 615, &FieldTexts::Reach}, {"Label3", 120, 615, &FieldTexts::Flux}}, ""},
        {"Frame2", "Weighted Seem:", 1200, 1335,
         {{"Label2", 120, 615, &FieldTexts::Divisor}, {"Label4", 120, 615, &FieldTexts::Passes}}, "weighted"},
        {"Frame4", "Offset Seem:", 2640, 1335,
         {{"Label6", 60, 675, &FieldTexts::MaxPer}, {"Label7", 60, 675, &FieldTexts::DistPer}}, "offset"},
        {"Frame3", "Speckel:", 4080, 1335,
         {{"Label5", 120, 615, &FieldTexts::MaxOff}, {"Label8", 120, 615, &FieldTexts::MaxTry}}, "speckle"},
    };
    for (const FrameRow& row : frames) {
        auto* box = new QGroupBox(QString::fromUtf8(row.title), client);
        box->setObjectName(row.name);
        box->setGeometry(twips(120, row.top, 1455, row.height));
        int top = 240;
        for (const FieldRow& f : row.fields) {
            auto* label = new QLabel(Text(ParameterOf(f.text).label) + QLatin1Char(':'), box);
            label->setObjectName(f.label);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setGeometry(twips(f.labelLeft, top, f.labelWidth, 255));
            addField(box, f.text, top);
            top = 600;
        }
        if (row.operation.empty()) continue;
        const ops::Operation& op = *ops::FindOperation(row.operation);
        auto* button = new QPushButton(Text(op.window.text), box);
        button->setObjectName(Text(op.window.object));
        button->setGeometry(twips(240, 960, 855, 255));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, &op] { startOperation(op); });
        operationCommands_.push_back({&op, button, nullptr});
    }
}

void MainWindow::buildDisplay(QWidget* client) {
    picTexArea_ = new PictureArea(client);
    picTexArea_->setObjectName("picTex");
    picTexArea_->setGeometry(twips(1680, 120, 5295, 5295));
    connect(picTexArea_, &PictureArea::rightButtonPressed, this, [this](const QPoint& at) {
        if (popupHandler_)
            popupHandler_(cmdEditMenu_, at);
        else
            cmdEditMenu_->popup(at);
    });
    viewMenu_ = new ViewMenu(menuBar(), menuBar()->findChild<QMenu*>("cmdAboutMenu")->menuAction(), this, picTexArea_,
                             [this](bool revert) { showRevert(revert); });
    // An operation, a load or a paste that starts shows the texture.
    connect(runner_, &OperationRunner::started, viewMenu_, &ViewMenu::endCompare);
}

void MainWindow::showNewTexture() {
    viewMenu_->endCompare();
    viewMenu_->setTextureLoaded(true);
    picTexArea_->setSource(&textureSource_);
}

void MainWindow::showRevert(bool revert) {
    if (!state_.Enabled.SaveAs) return;  // no texture yet
    picTexArea_->setSource(revert ? &revertSource_ : &textureSource_);
}

void MainWindow::applyTabOrder() {
    const char* const order[] = {"txtFlux",   "txtReach",   "txtPasses", "cmdWeightSeem", "txtDiv",  "txtMaxOff",
                                 "cmdSpeckel", "cmdOffSeem", "txtPer",    "txtMaxDist",    "picTex", "txtMaxTry"};
    QWidget* before = nullptr;
    for (const char* name : order) {
        QWidget* next = centralWidget()->findChild<QWidget*>(QString::fromLatin1(name));
        if (before) setTabOrder(before, next);
        before = next;
    }
}

// The client area starts at 7065 x 5505 twips below the menu bar; the window
// keeps a fixed size that only loads change.
void MainWindow::fixStartSize() {
    // Measured while the window is wide enough for every menu: the bar's size
    // hint leaves out the menus that no longer fit.
    menuBarWidth_ = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().width();
    setFixedSize(std::max(TwipsToPixels(7065, tppx_), menuBarWidth()),
                 TwipsToPixels(5505, tppy_) + menuBar()->sizeHint().height());
}

// The narrowest window that shows every menu of the bar, About included,
// without an overflow button.
int MainWindow::menuBarWidth() const { return menuBarWidth_; }

void MainWindow::loadSettings() {
    const QString userDir = options_.userConfigDir.isEmpty()
                                ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                                : options_.userConfigDir;
    settingsPlace_ = ChooseSettingsPlace(ToPath(programDir_), ToPath(userDir), options_.writable);
    const StartupSettings settings = LoadStartupSettings(settingsPlace_);
    state_.Params = settings.Params;
    for (const auto& [text, field] : fields_) field->setText(QString::fromStdString(settings.Fields.*text));
    // A folder's name as the file system's bytes, kept as they are: a name
    // that is not UTF-8 would not survive a trip through a QString.
    state_.StartDir = settings.StartDir;
    viewMenu_->setTiles(settings.Tiles);
}

void MainWindow::start() {
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    show();
    picTexArea_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::applyEnables() {
    const CommandStates& on = state_.Enabled;
    cmdSave_->setEnabled(false);  // Save is never enabled: Save As names the file
    cmdSaveAs_->setEnabled(on.SaveAs);
    cmdRevert_->setEnabled(on.Revert);
    cmdSetRevert_->setEnabled(on.SetRevert);
    cmdCopy_->setEnabled(on.Copy);
    cmdUndo_->setEnabled(on.Undo);
    cmdRedo_->setEnabled(on.Redo);
    for (const OperationCommand& command : operationCommands_) {
        if (command.button) command.button->setEnabled(on.Operations);
        if (command.item) command.item->setEnabled(on.Operations);
    }
}

void MainWindow::applyLoadLayout() {
    LoadLayout layout = ComputeLoadLayout(RoundToInt32(state_.TexWidth), RoundToInt32(state_.TexHeight), tppx_, tppy_);
    layout.windowWidth = std::max(layout.windowWidth, menuBarWidth());
    // What the window manager's frame adds; nothing before the window is shown.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QScreen* screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    const ScreenFit fit = FitToScreen(layout, frame.width(), frame.height(), available.width(), available.height());
    picTexArea_->setScaledView(fit.scaled);
    picTexArea_->resize(fit.picTexWidth, fit.picTexHeight);
    setFixedSize(fit.windowWidth, fit.windowHeight);
    lnDark_->resize(fit.windowWidth, lnDark_->height());
    lnLight_->resize(fit.windowWidth, lnLight_->height());
    keepOnScreen();
}

// Moves the window, only as far as needed, so that its whole frame is inside
// the screen's area for windows.
void MainWindow::keepOnScreen() {
    const QScreen* screen = this->screen();
    if (!screen || !isVisible()) return;
    const QRect available = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const QPoint to(KeepInside(frame.x(), frame.width(), available.x(), available.width()),
                    KeepInside(frame.y(), frame.height(), available.y(), available.height()));
    if (to != frame.topLeft()) move(to);
}

void MainWindow::noteUsedValues(const ops::Operation& operation) {
    for (std::string FieldTexts::*text : operation.reads) {
        QLineEdit* field = fieldOf(text);
        if (!field) continue;
        field->setToolTip(UsedValueTip(ParameterOf(text), field->text().toStdString(), state_.Params,
                                       state_.TexWidth, state_.TexHeight));
    }
}

FieldTexts MainWindow::currentTexts() const {
    FieldTexts texts = FieldTextsOf(state_.Params);
    for (const auto& [text, field] : fields_) texts.*text = field->text().toStdString();
    return texts;
}

void MainWindow::setCaption(std::string_view text) {
    const QString caption = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    setWindowTitle(caption);
    if (captionObserver_) captionObserver_(caption);
    // Paints now without running the event loop, so no user input slips in
    // while a command is under way. The display is left out: its picture only
    // changes in a refresh, which schedules its own paint, and a large
    // texture's display is hundreds of megabytes to paint for each caption.
    const QRect display(picTexArea_->mapTo(this, QPoint(0, 0)), picTexArea_->size());
    repaint(QRegion(rect()).subtracted(display));
}

void MainWindow::refreshDisplay() {
    Announce(caption_, "Kelvane - UpDateing");
    // A change shows the texture, not the revert point it may be compared
    // with; ending the comparison draws it.
    if (viewMenu_->comparing())
        viewMenu_->endCompare();
    else
        picTexArea_->setSource(&textureSource_);
    Announce(caption_, kRestCaption);
}

void MainWindow::showMessage(const QString& text) { options_.messages->show(this, text, "Kelvane"); }

SeamDirection MainWindow::seamDirection() const {
    if (cmdVertical_->isChecked()) return SeamDirection::Vertical;
    if (cmdHorizontal_->isChecked()) return SeamDirection::Horizontal;
    return SeamDirection::Both;
}

bool MainWindow::isEnabledShortcut(const QKeySequence& keys) const {
    for (const QAction* a : {cmdOpen_, cmdSave_, cmdSaveAs_, cmdUndo_, cmdRedo_, cmdRevert_, cmdSetRevert_, cmdCopy_,
                             cmdPaste_, cmdVertical_, cmdHorizontal_, cmdBoth_})
        if (a->isEnabled() && a->shortcut() == keys) return true;
    for (const OperationCommand& command : operationCommands_)
        if (command.item && command.item->isEnabled() && command.item->shortcut() == keys) return true;
    return false;
}

// A focused text field would take Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z, Ctrl+A and
// Ctrl+H for its own editing. The menu's shortcuts come first while their item
// is enabled; Ctrl+Y, the fields' redo, does nothing here.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence keys(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        if (keys == QKeySequence(Qt::CTRL | Qt::Key_Y)) return true;
        if (event->type() == QEvent::ShortcutOverride && isEnabledShortcut(keys)) {
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Closing runs Exit instead. A disabled window (the about box is open) takes
// no input, its close box included.
void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (isEnabled()) Exit();
}

// A picture file dropped on the window opens as from the Open dialog.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (isEnabled() && urls.size() == 1 && urls[0].isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls[0].isLocalFile()) return;
    event->acceptProposedAction();
    // Opened after the drop has finished, so the source is not kept waiting
    // for a large load, or for a message box.
    const QString path = QDir::toNativeSeparators(urls[0].toLocalFile());
    QTimer::singleShot(0, this, [this, path] { OpenPath(path); });
}

void MainWindow::OpenWhenShown(const QString& path) {
    // The window manager's frame is known once the window is on the screen;
    // the load's fitting needs it.
    auto open = [this, path] { OpenArgument(path); };
    if (windowHandle() && windowHandle()->isExposed()) {
        QTimer::singleShot(0, this, open);
        return;
    }
    // Asked every 20 ms, for at most 5 s: a window that never shows still opens.
    auto* waiter = new QTimer(this);
    waiter->setInterval(20);
    connect(waiter, &QTimer::timeout, this, [this, waiter, open, tries = 0]() mutable {
        if ((windowHandle() && windowHandle()->isExposed()) || ++tries > 250) {
            waiter->stop();
            waiter->deleteLater();
            open();
        }
    });
    waiter->start();
}

void MainWindow::About() {
    setEnabled(false);
    about_ = new AboutBox(this);
    // Disabling the window disables its child windows too; the box stays usable.
    about_->setEnabled(true);
    connect(about_, &QDialog::finished, this, [this] {
        if (about_) about_->deleteLater();
        setEnabled(true);
    });
    about_->show();
}

}  // namespace kelvane::ui
