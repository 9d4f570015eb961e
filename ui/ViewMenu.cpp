/*
 * Builds the View menu from a table and keeps the comparison with the revert point in step with
 * its two switches, a checkable item and a held key. Both switches lead to showCompared, which
 * calls the callback only when the combined result changes. Tile and zoom items act directly on
 * the picture area. Key presses and window deactivation arrive through an event filter on the
 * window, and items that need a texture start out disabled.
 */
#include "ui/ViewMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "core/Settings.h"
#include "ui/PictureArea.h"

namespace kelvane::ui {

namespace {

enum class Kind { Tiles, Zoom, Compare, Separator };

struct ViewItem {
    Kind kind;
    const char* object = "";
    const char* text = "";
    const char* keys = "";  // portable text, several separated by "; "
    // Must be set on Zoom rows, where it is connected as the slot; other kinds ignore it.
    void (PictureArea::*zoom)() = nullptr;
    const char* tip = "";
};

// The Tiles row stands for one item per count of kTileCounts: "cmdTiles2",
// "Tiles &2 x 2", and so on.
const ViewItem kViewItems[] = {
    {Kind::Tiles, "cmdTiles", "Tiles &%1 x %1"},
    {Kind::Separator, "ViewSpace1"},
    {Kind::Zoom, "cmdZoomIn", "Zoom &In", "Ctrl+=; Ctrl++", &PictureArea::zoomIn},
    {Kind::Zoom, "cmdZoomOut", "Zoom &Out", "Ctrl+-", &PictureArea::zoomOut},
    {Kind::Zoom, "cmdZoomFit", "&Fit", "Ctrl+0", &PictureArea::zoomToFit},
    {Kind::Zoom, "cmdZoomOneToOne", "&1:1", "Ctrl+1", &PictureArea::zoomOneToOne},
    {Kind::Separator, "ViewSpace2"},
    {Kind::Compare, "cmdCompare", "&Compare with Revert Point", "Ctrl+K", nullptr,
     "Shows the revert point in place of the texture: Ctrl+K turns it on and off, "
     "and it shows while \\ is held down. The texture and its history stay as they are."},
};

}  // namespace

ViewMenu::ViewMenu(QMenuBar* bar, QAction* before, QWidget* window, PictureArea* area,
                   std::function<void(bool)> compare)
    : QObject(bar), area_(area), compare_(std::move(compare)) {
    auto* menu = new QMenu("&View", bar);
    bar->insertMenu(before, menu);
    menu->setObjectName("cmdViewMenu");
    menu->setToolTipsVisible(true);
    // The group is exclusive by default, so checking one tile count unchecks the previous one.
    tiles_ = new QActionGroup(this);
    // Separators bypass this helper, so actions_ holds only items that can be triggered.
    auto add = [&](const ViewItem& item, const QString& object, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setObjectName(object);
        action->setShortcuts(QKeySequence::listFromString(item.keys, QKeySequence::PortableText));
        if (*item.tip) {
            action->setToolTip(QString::fromUtf8(item.tip));
            action->setStatusTip(QString::fromUtf8(item.tip));
        }
        actions_.push_back(action);
        return action;
    };
    for (const ViewItem& item : kViewItems) {
        switch (item.kind) {
        case Kind::Separator:
            menu->addSeparator()->setObjectName(item.object);
            break;
        case Kind::Tiles:
            for (const int n : kTileCounts) {
                // arg() replaces both %1 marks, so a count of 2 gives "Tiles &2 x 2" and the name
                // "cmdTiles2".
                QAction* action = add(item, item.object + QString::number(n), QString::fromUtf8(item.text).arg(n));
                action->setCheckable(true);
                action->setChecked(n == area_->tiles());
                action->setData(n);
                tiles_->addAction(action);
                // triggered fires on user action but not on setChecked, so checking an item from
                // code does not call the area through here.
                connect(action, &QAction::triggered, this, [this, n] { area_->setTiles(n); });
            }
            break;
        case Kind::Zoom: {
            QAction* action = add(item, item.object, QString::fromUtf8(item.text));
            needTexture_.push_back(action);
            connect(action, &QAction::triggered, area_, item.zoom);
            break;
        }
        case Kind::Compare:
            compareItem_ = add(item, item.object, QString::fromUtf8(item.text));
            compareItem_->setCheckable(true);
            needTexture_.push_back(compareItem_);
            // toggled, unlike triggered, also fires when endCompare unchecks the item from code.
            connect(compareItem_, &QAction::toggled, this, &ViewMenu::showCompared);
            break;
        }
    }
    window->installEventFilter(this);
    setTextureLoaded(false);
}

// Changes only whether the items can be used: a checked Compare item or a held key stays on until
// endCompare clears it.
void ViewMenu::setTextureLoaded(bool loaded) {
    for (QAction* a : needTexture_) a->setEnabled(loaded);
}

void ViewMenu::setTiles(int tiles) {
    if (!IsTileCount(tiles)) return;
    // Checking the item emits no triggered signal, so the area has to be told separately below.
    for (QAction* a : tiles_->actions())
        if (a->data().toInt() == tiles) a->setChecked(true);
    area_->setTiles(tiles);
}

// A press counts only while the Compare item is enabled; a release clears the hold either way.
void ViewMenu::holdCompare(bool held) {
    held_ = held && compareItem_->isEnabled();
    showCompared();
}

void ViewMenu::endCompare() {
    held_ = false;
    compareItem_->setChecked(false);
    // Needed when only the key was holding the view: the item was already unchecked, so setChecked
    // emitted nothing. If toggled has already reported the end, this call does nothing.
    showCompared();
}

bool ViewMenu::comparing() const { return compareItem_->isChecked() || held_; }

// Pressing and releasing the key while the item is checked leaves comparing() true throughout, so
// the callback is not called. shown_ is updated first, so a callback that leads back here with
// nothing changed returns at once.
void ViewMenu::showCompared() {
    if (comparing() == shown_) return;
    shown_ = comparing();
    compare_(shown_);
}

bool ViewMenu::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // The key's repeats while it is held are neither a press nor a release.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != kCompareKey || key->isAutoRepeat() ||
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            break;
        holdCompare(event->type() == QEvent::KeyPress);
        // Consumes the key so the window does not handle it as well, even when no texture is
        // loaded.
        return true;
    }
    case QEvent::WindowDeactivate:
        // A release that goes to another window would leave the hold on.
        if (held_) holdCompare(false);
        // Goes on to the base class, so the window still receives its deactivation.
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kelvane::ui
