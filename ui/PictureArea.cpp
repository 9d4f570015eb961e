/*
 * Shows a tiled texture through a view that holds the scale and the scroll position, with the
 * scroll bars kept as a mirror of it. Zooming, dragging and resizing change the view first, then
 * the bars, and then ask for a repaint; moving a bar goes the other way, from bar to view. Below
 * scale 1 painting copies from a cached shrunk picture, which is made again when the scale changes
 * or the visible part leaves it. From scale 1 up, each paint draws just the exposed part from the
 * source.
 */
#include "ui/PictureArea.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "core/Layout.h"

namespace kelvane::ui {

namespace {

// A shrunk picture up to this many pixels is made whole, so panning at that
// scale copies it; past that only the part in view is made, a little more
// than the view each way.
constexpr qint64 kWholeShrunkPixels = qint64(4096) * 4096;

}  // namespace

PictureArea::PictureArea(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kPictureFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The drawing area shows the window's background where there is no picture.
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// In unscaled pixels: three tiles of a 512-pixel-wide texture give 1536. Without a source the size
// is Qt's invalid one, -1 by -1.
QSize PictureArea::displaySize() const {
    const DisplaySource* source = display_.Source();
    if (!source) return {};
    return {tiles_ * source->Width(), tiles_ * source->Height()};
}

void PictureArea::setScaledView(bool scaled) {
    scaled_ = scaled;
    view_.fit();
    // The cached picture is dropped here and made again by the next paint that needs it.
    shrunk_ = {};
    shrunkScale_ = 0;
    syncView();
    viewport()->update();
}

void PictureArea::setSource(const DisplaySource* source) {
    display_.Rebuild(source);
    // The cache check in updateShrunk compares only scale and rectangle, so new pixels at the same
    // scale would go unnoticed if the old picture stayed.
    shrunk_ = {};
    shrunkScale_ = 0;
    syncView();
    updateShrunk();
    viewport()->update();
}

void PictureArea::setTiles(int tiles) {
    tiles_ = tiles;
    view_.fit();
    shrunk_ = {};
    shrunkScale_ = 0;
    syncView();
    updateShrunk();
    viewport()->update();
}

void PictureArea::syncView() {
    view_.setSizes(displaySize(), viewport()->size());
    syncScrollBars();
}

void PictureArea::syncScrollBars() {
    // Moving a bar calls scrollContentsBy at once. Without this flag, setting the horizontal bar
    // would write the vertical bar's old value into the view, and the lines below would then read
    // that back.
    syncing_ = true;
    const QPoint most = view_.maxScroll();
    horizontalScrollBar()->setRange(0, most.x());
    verticalScrollBar()->setRange(0, most.y());
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    horizontalScrollBar()->setSingleStep(16);
    verticalScrollBar()->setSingleStep(16);
    horizontalScrollBar()->setValue(view_.scroll().x());
    verticalScrollBar()->setValue(view_.scroll().y());
    syncing_ = false;
}

// The distances are ignored: both bars are read afresh, so the view takes their absolute position.
void PictureArea::scrollContentsBy(int, int) {
    if (syncing_) return;
    view_.setScroll(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    viewport()->update();
}

void PictureArea::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    syncView();
}

void PictureArea::updateShrunk() {
    const double scale = view_.scale();
    if (scale >= 1.0 || !display_.Source()) return;
    const QRect visible = view_.visibleScaled();
    if (visible.isEmpty()) return;
    // Panning inside the cached rectangle at an unchanged scale costs no new drawing.
    if (!shrunk_.isNull() && shrunkScale_ == scale && shrunkRect_.contains(visible)) return;
    const QSize whole = view_.scaledSize();
    QRect want(QPoint(0, 0), whole);
    // The product is taken in 64 bits, as 50000 by 50000 overflows an int. A shrunk display of
    // 6000 by 4000 is past the limit of 16777216 pixels, so an 800 by 600 view gets a margin of
    // 400 pixels left and right and 300 above and below, cut off at the display's edges.
    if (qint64(whole.width()) * whole.height() > kWholeShrunkPixels) {
        const int mx = viewport()->width() / 2, my = viewport()->height() / 2;
        want = visible.adjusted(-mx, -my, mx, my) & want;
    }
    QImage image(want.size(), QImage::Format_RGB32);
    if (image.isNull()) return;
    // Draw takes its row stride in pixels, hence the bytes per line divided by the 4 bytes of an
    // RGB32 pixel.
    display_.Draw(tiles_, scale, want.left(), want.top(), want.width(), want.height(),
                  reinterpret_cast<std::uint32_t*>(image.bits()), static_cast<std::size_t>(image.bytesPerLine() / 4));
    shrunk_ = std::move(image);
    shrunkRect_ = want;
    shrunkScale_ = scale;
}

void PictureArea::paintEvent(QPaintEvent* event) {
    if (!display_.Source()) return;
    QPainter painter(viewport());
    const QPoint origin = view_.origin();
    // Subtracting the origin turns viewport positions into scaled display pixels: with the origin
    // at (100, 50), an exposed corner at (120, 60) becomes (20, 10).
    const QRect visible = view_.visibleScaled() & event->rect().translated(-origin);
    if (visible.isEmpty()) return;
    const double scale = view_.scale();
    if (scale < 1.0) {
        updateShrunk();
        if (shrunk_.isNull()) return;
        const QRect part = visible & shrunkRect_;
        // The cached image starts at shrunkRect_'s corner, not at the display's: for a part at x
        // 500 and a rectangle starting at 300, column 200 of the image is read.
        painter.drawImage(part.translated(origin), shrunk_, part.translated(-shrunkRect_.topLeft()));
        return;
    }
    // At 1:1 and enlarged only the exposed part is drawn, straight from the texture.
    QImage image(visible.size(), QImage::Format_RGB32);
    if (image.isNull()) return;
    display_.Draw(tiles_, scale, visible.left(), visible.top(), visible.width(), visible.height(),
                  reinterpret_cast<std::uint32_t*>(image.bits()), static_cast<std::size_t>(image.bytesPerLine() / 4));
    painter.drawImage(visible.topLeft() + origin, image);
}

// Mouse presses reach the area itself, not only through its drawing area, so
// that a press anywhere inside the frame counts.
bool PictureArea::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonRelease:
        mouseReleaseEvent(static_cast<QMouseEvent*>(event));
        return true;
    default:
        return QAbstractScrollArea::event(event);
    }
}

void PictureArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) emit rightButtonPressed(event->globalPosition().toPoint());
    if (event->button() == Qt::MiddleButton && display_.Source()) {
        dragging_ = true;
        dragFrom_ = event->globalPosition().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void PictureArea::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const QPoint at = event->globalPosition().toPoint();
    // The scroll moves against the pointer so that the picture follows it: 10 pixels to the right
    // take a scroll of 50 to 40. dragFrom_ then moves on, so each event adds only the distance
    // since the last.
    view_.setScroll(view_.scroll() - (at - dragFrom_));
    dragFrom_ = at;
    syncScrollBars();
    viewport()->update();
}

void PictureArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && dragging_) {
        dragging_ = false;
        viewport()->unsetCursor();
    }
    event->accept();
}

void PictureArea::wheelEvent(QWheelEvent* event) {
    if (!display_.Source() || !(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Fine wheels send less than the 120 units of a full step. Three turns of 50 add up to 150,
    // which zooms one step and keeps 30. Division truncates towards zero, so turning back works
    // the same way with negative numbers.
    wheelRest_ += event->angleDelta().y();
    const int steps = wheelRest_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRest_ -= steps * QWheelEvent::DefaultDeltasPerStep;
    // Wheel events come through the drawing area, in its coordinates.
    if (steps != 0) zoomBy(steps, event->position());
    event->accept();
}

// Gives zoomIn and zoomOut, which have no mouse event to take a position from, the pointer's
// place, or the middle of the viewport when the pointer is outside it.
QPointF PictureArea::zoomCentre() const {
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(pointer)) return pointer;
    return QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0);
}

void PictureArea::zoomBy(int steps, QPointF at) {
    if (!display_.Source()) return;
    // The view changes first, since the bars take their range and the shrunk picture its scale
    // from it.
    view_.zoomAbout(view_.steppedScale(steps), at);
    syncScrollBars();
    updateShrunk();
    viewport()->update();
}

void PictureArea::zoomIn() { zoomBy(1, zoomCentre()); }
void PictureArea::zoomOut() { zoomBy(-1, zoomCentre()); }

void PictureArea::zoomToFit() {
    if (!display_.Source()) return;
    view_.fit();
    syncScrollBars();
    updateShrunk();
    viewport()->update();
}

void PictureArea::zoomOneToOne() {
    if (!display_.Source()) return;
    view_.oneToOne();
    syncScrollBars();
    viewport()->update();
}

}  // namespace kelvane::ui
