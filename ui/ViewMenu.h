#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QMenuBar;

namespace kelvane::ui {

class PictureArea;

// The View menu: how many tiles the display shows, the zoom, and a look at
// the revert point. Its items come from one table (ViewMenu.cpp); none of
// them touches the texture or its history.
class ViewMenu : public QObject {
    Q_OBJECT
public:
    // The menu goes into `bar` before the menu of `before`. `compare` is
    // called with true to show the revert point, false to show the texture again.
    ViewMenu(QMenuBar* bar, QAction* before, PictureArea* area, std::function<void(bool)> compare);

    // The zoom and Compare need a texture; the tile counts are always there.
    void setTextureLoaded(bool loaded);
    // Compare ends (the texture changed, or a new one came): its item unchecked.
    void endCompare();
    bool comparing() const;
    const std::vector<QAction*>& actions() const { return actions_; }

private:
    PictureArea* area_;
    std::function<void(bool)> compare_;
    QActionGroup* tiles_ = nullptr;
    QAction* compareItem_ = nullptr;
    std::vector<QAction*> actions_;
    std::vector<QAction*> needTexture_;
};

}  // namespace kelvane::ui
