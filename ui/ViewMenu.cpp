#include "ui/ViewMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "ui/PictureArea.h"

namespace kelvane::ui {

namespace {

enum class Kind { Tiles, Zoom, Compare, Separator };

struct ViewItem {
    Kind kind;
    const char* object = "";
    const char* text = "";
    const char* keys = "";  // portable text, several separated by "; "
    int tiles = 0;
    void (PictureArea::*zoom)() = nullptr;
};

const ViewItem kViewItems[] = {
    {Kind::Tiles, "cmdTiles2", "Tiles &2 x 2", "", 2},
    {Kind::Tiles, "cmdTiles3", "Tiles &3 x 3", "", 3},
    {Kind::Tiles, "cmdTiles4", "Tiles &4 x 4", "", 4},
    {Kind::Separator, "ViewSpace1"},
    {Kind::Zoom, "cmdZoomIn", "Zoom &In", "Ctrl+=; Ctrl++", 0, &PictureArea::zoomIn},
    {Kind::Zoom, "cmdZoomOut", "Zoom &Out", "Ctrl+-", 0, &PictureArea::zoomOut},
    {Kind::Zoom, "cmdZoomFit", "&Fit", "Ctrl+0", 0, &PictureArea::zoomToFit},
    {Kind::Zoom, "cmdZoomOneToOne", "&1:1", "Ctrl+1", 0, &PictureArea::zoomOneToOne},
    {Kind::Separator, "ViewSpace2"},
    {Kind::Compare, "cmdCompare", "&Compare with Revert Point", "Ctrl+K"},
};

}  // namespace

ViewMenu::ViewMenu(QMenuBar* bar, QAction* before, PictureArea* area, std::function<void(bool)> compare)
    : QObject(bar), area_(area), compare_(std::move(compare)) {
    auto* menu = new QMenu("&View", bar);
    bar->insertMenu(before, menu);
    menu->setObjectName("cmdViewMenu");
    tiles_ = new QActionGroup(this);
    for (const ViewItem& item : kViewItems) {
        if (item.kind == Kind::Separator) {
            menu->addSeparator()->setObjectName(item.object);
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setObjectName(item.object);
        action->setShortcuts(QKeySequence::listFromString(item.keys, QKeySequence::PortableText));
        actions_.push_back(action);
        switch (item.kind) {
        case Kind::Tiles:
            action->setCheckable(true);
            action->setChecked(item.tiles == area_->tiles());
            tiles_->addAction(action);
            connect(action, &QAction::triggered, this, [this, n = item.tiles] { area_->setTiles(n); });
            break;
        case Kind::Zoom:
            needTexture_.push_back(action);
            connect(action, &QAction::triggered, area_, item.zoom);
            break;
        case Kind::Compare:
            action->setCheckable(true);
            needTexture_.push_back(action);
            compareItem_ = action;
            connect(action, &QAction::toggled, this, [this](bool on) { compare_(on); });
            break;
        case Kind::Separator:
            break;
        }
    }
    setTextureLoaded(false);
}

void ViewMenu::setTextureLoaded(bool loaded) {
    for (QAction* a : needTexture_) a->setEnabled(loaded);
}

void ViewMenu::endCompare() {
    if (compareItem_->isChecked()) compareItem_->setChecked(false);
}

bool ViewMenu::comparing() const { return compareItem_->isChecked(); }

}  // namespace kelvane::ui
