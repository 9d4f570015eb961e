#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QMenuBar;
class QWidget;

namespace kelvane::ui {

class PictureArea;

// The View menu: how many tiles the display shows, the zoom, and a look at
// the revert point. Its items come from one table (ViewMenu.cpp); none of
// them touches the texture or its history.
//
// The revert point shows while "Compare with Revert Point" is checked
// (Ctrl+K turns it on and off) and while the compare key, \, is held down:
// a quick look before and after, as photo tools give it. The key counts
// wherever a text field does not take it as typing.
class ViewMenu : public QObject {
    Q_OBJECT
public:
    static constexpr Qt::Key kCompareKey = Qt::Key_Backslash;

    // The menu goes into `bar` before the menu of `before`; the compare key
    // is read from `window` (its own keys and those its children pass on).
    // `compare` is called with true to show the revert point, false to show
    // the texture again.
    ViewMenu(QMenuBar* bar, QAction* before, QWidget* window, PictureArea* area, std::function<void(bool)> compare);

    // The zoom and Compare need a texture; the tile counts are always there.
    void setTextureLoaded(bool loaded);
    // Shows `tiles` each way (one of kTileCounts) and checks its item.
    void setTiles(int tiles);
    // The compare key went down (true) or up (false).
    void holdCompare(bool held);
    // Compare ends (the texture changes, or a new one comes): its item
    // unchecked and the key's hold let go, until the key goes down again.
    void endCompare();
    // Whether the revert point is on show.
    bool comparing() const;
    const std::vector<QAction*>& actions() const { return actions_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tells `compare_` when what should show differs from what shows.
    void showCompared();

    PictureArea* area_;
    std::function<void(bool)> compare_;
    QActionGroup* tiles_ = nullptr;
    QAction* compareItem_ = nullptr;
    bool held_ = false;
    bool shown_ = false;  // the revert point is what `compare_` was last told to show
    std::vector<QAction*> actions_;
    std::vector<QAction*> needTexture_;
};

}  // namespace kelvane::ui
