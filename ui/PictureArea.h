#pragma once

#include <QAbstractScrollArea>
#include <QImage>

#include "core/Display.h"
#include "ui/DisplayView.h"

namespace kelvane::ui {

// A picture area: a 2-pixel frame around a drawing area that shows the
// texture tiled, drawn from a DisplaySource (a TiledDisplay). The source
// belongs to the window; the area only reads it.
//
// At natural size (the usual case, two tiles each way) the drawing area is the
// display's size and shows it pixel for pixel. As a scaled view (a display
// too large for the screen, or more tiles than the area holds) it shows the
// display through a DisplayView: at first all of it, shrunk by area
// averaging. Either way Ctrl+wheel and zoomIn/zoomOut zoom about the pointer,
// zoomToFit shows the whole display again, zoomOneToOne shows pixels 1:1
// centred where the tiles meet; the scroll bars and a drag with the middle
// button pan.
class PictureArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PictureArea(QWidget* parent);

    // Natural size (false) or the scaled view (true); a new view starts fitted.
    void setScaledView(bool scaled);
    bool scaledView() const { return scaled_; }
    const DisplayView& view() const { return view_; }
    const TiledDisplay& display() const { return display_; }

    // What to show (null: nothing), or its pixels changed: the display's
    // reduced copies and the shrunk picture are made again now, so painting
    // only copies them.
    void setSource(const DisplaySource* source);
    void displayChanged() { setSource(display_.Source()); }

    // The texture repeated this many times each way (2, as the layout gives,
    // 3 or 4); the view fits the display again.
    void setTiles(int tiles);
    int tiles() const { return tiles_; }

    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void zoomOneToOne();
    // Zooms by `steps` sqrt-2 steps about `at`, in viewport pixels.
    void zoomBy(int steps, QPointF at);

signals:
    // The right button went down over the area (any modifiers), at this
    // global position.
    void rightButtonPressed(const QPoint& globalPos);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize displaySize() const;
    void syncView();        // view sizes from the surface and viewport; bars from the view
    void syncScrollBars();
    void updateShrunk();    // the cached shrunk picture covers what the view shows
    QPointF zoomCentre() const;

    TiledDisplay display_;
    int tiles_ = 2;
    DisplayView view_;
    bool scaled_ = false;
    bool syncing_ = false;

    // The shrunk display at shrunkScale_, covering shrunkRect_ (scaled pixels).
    QImage shrunk_;
    QRect shrunkRect_;
    double shrunkScale_ = 0;

    bool dragging_ = false;
    QPoint dragFrom_;
    int wheelRest_ = 0;  // wheel turns below one step, kept for the next event
};

}  // namespace kelvane::ui
