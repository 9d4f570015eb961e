#pragma once

#include <QAbstractScrollArea>
#include <QImage>

#include "core/Surface.h"
#include "ui/DisplayView.h"

class QAction;

namespace kelvane::ui {

// A picture area: a 2-pixel frame around a drawing area that shows a Surface,
// through a QImage over the surface's own memory. The surface belongs to the
// window; the area only looks at it and never changes a pixel of it.
//
// At natural size (the usual case) the drawing area is the surface's size and
// shows it pixel for pixel. As a scaled view (a display too large for the
// screen) the area is smaller than the surface and shows it through a
// DisplayView: at first all of it, shrunk by area averaging; Ctrl+wheel,
// Ctrl+= and Ctrl+- zoom about the pointer, Ctrl+0 fits again, Ctrl+1 shows
// pixels 1:1 centred where the tiles meet; the scroll bars and a drag with
// the middle button pan.
class PictureArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    PictureArea(const Surface& surface, QWidget* parent);

    // Natural size (false) or the scaled view (true); a new view starts fitted.
    void setScaledView(bool scaled);
    bool scaledView() const { return scaled_; }
    const DisplayView& view() const { return view_; }

    // The surface's pixels changed (a load or a refresh): the shrunk picture
    // is made again now, so painting only copies it.
    void displayChanged();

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
    QImage surfaceImage() const;
    void syncView();        // view sizes from the surface and viewport; bars from the view
    void syncScrollBars();
    void updateShrunk();    // the cached shrunk picture covers what the view shows
    QPointF zoomCentre() const;

    const Surface& surface_;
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

    QList<QAction*> zoomActions_;
};

}  // namespace kelvane::ui
