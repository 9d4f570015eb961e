#include "ui/PictureArea.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "core/AreaScale.h"
#include "core/Layout.h"
#include "io/Picture.h"

namespace kelvane::ui {

namespace {

// A shrunk picture up to this many pixels is made whole, so panning at that
// scale copies it; past that only the part in view is made, a little more
// than the view each way.
constexpr qint64 kWholeShrunkPixels = qint64(4096) * 4096;

}  // namespace

PictureArea::PictureArea(const Surface& surface, QWidget* parent) : QAbstractScrollArea(parent), surface_(surface) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kPictureFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The drawing area shows the window's background where there is no picture.
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto zoom = [this](QKeySequence keys, void (PictureArea::*slot)()) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        zoomActions_ << action;
    };
    zoom(QKeySequence(Qt::CTRL | Qt::Key_Equal), &PictureArea::zoomIn);
    zoom(QKeySequence(Qt::CTRL | Qt::Key_Plus), &PictureArea::zoomIn);
    zoom(QKeySequence(Qt::CTRL | Qt::Key_Minus), &PictureArea::zoomOut);
    zoom(QKeySequence(Qt::CTRL | Qt::Key_0), &PictureArea::zoomToFit);
    zoom(QKeySequence(Qt::CTRL | Qt::Key_1), &PictureArea::zoomOneToOne);
}

QImage PictureArea::surfaceImage() const {
    return io::ImageOf(surface_);
}

void PictureArea::setScaledView(bool scaled) {
    scaled_ = scaled;
    const Qt::ScrollBarPolicy policy = scaled ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
    for (QAction* a : zoomActions_) a->setEnabled(scaled);
    view_.fit();
    shrunk_ = {};
    shrunkScale_ = 0;
    syncView();
    viewport()->update();
}

void PictureArea::displayChanged() {
    shrunk_ = {};
    shrunkScale_ = 0;
    syncView();
    if (scaled_) updateShrunk();
    viewport()->update();
}

void PictureArea::syncView() {
    view_.setSizes(QSize(surface_.Width(), surface_.Height()), viewport()->size());
    syncScrollBars();
}

void PictureArea::syncScrollBars() {
    syncing_ = true;
    const QPoint most = scaled_ ? view_.maxScroll() : QPoint();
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
    if (!scaled_ || scale >= 1.0 || surface_.Empty()) return;
    const QRect visible = view_.visibleScaled();
    if (visible.isEmpty()) return;
    if (!shrunk_.isNull() && shrunkScale_ == scale && shrunkRect_.contains(visible)) return;
    const QSize whole = view_.scaledSize();
    QRect want(QPoint(0, 0), whole);
    if (qint64(whole.width()) * whole.height() > kWholeShrunkPixels) {
        const int mx = viewport()->width() / 2, my = viewport()->height() / 2;
        want = visible.adjusted(-mx, -my, mx, my) & want;
    }
    QImage image(want.size(), QImage::Format_RGB32);
    if (image.isNull()) return;
    AreaScale(surface_.View(), scale, want.left(), want.top(), want.width(), want.height(),
              reinterpret_cast<std::uint32_t*>(image.bits()), static_cast<std::size_t>(image.bytesPerLine() / 4));
    shrunk_ = std::move(image);
    shrunkRect_ = want;
    shrunkScale_ = scale;
}

void PictureArea::paintEvent(QPaintEvent* event) {
    if (surface_.Empty()) return;
    QPainter painter(viewport());
    const QImage image = surfaceImage();
    if (!scaled_) {
        // Only the exposed part: a large texture's display is many megapixels.
        const QRect target = event->rect() & QRect(QPoint(0, 0), image.size());
        if (!target.isEmpty()) painter.drawImage(target, image, target);
        return;
    }
    const QPoint origin = view_.origin();
    const QRect visible = view_.visibleScaled() & event->rect().translated(-origin);
    if (visible.isEmpty()) return;
    const double scale = view_.scale();
    if (scale < 1.0) {
        updateShrunk();
        if (shrunk_.isNull()) return;
        const QRect part = visible & shrunkRect_;
        painter.drawImage(part.translated(origin), shrunk_, part.translated(-shrunkRect_.topLeft()));
    } else if (scale == 1.0) {
        painter.drawImage(visible.translated(origin), image, visible);
    } else {
        // Enlarged: each display pixel a block of its own colour.
        const int x0 = static_cast<int>(std::floor(visible.left() / scale));
        const int y0 = static_cast<int>(std::floor(visible.top() / scale));
        const int x1 = std::min(image.width(), static_cast<int>(std::ceil((visible.right() + 1) / scale)));
        const int y1 = std::min(image.height(), static_cast<int>(std::ceil((visible.bottom() + 1) / scale)));
        const QRect source(x0, y0, x1 - x0, y1 - y0);
        const QRectF target(QPointF(origin) + QPointF(x0, y0) * scale, QSizeF(source.size()) * scale);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, image, source);
    }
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
    if (event->button() == Qt::MiddleButton && scaled_) {
        dragging_ = true;
        dragFrom_ = event->globalPosition().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void PictureArea::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const QPoint at = event->globalPosition().toPoint();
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
    if (!scaled_ || !(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    wheelRest_ += event->angleDelta().y();
    const int steps = wheelRest_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRest_ -= steps * QWheelEvent::DefaultDeltasPerStep;
    // Wheel events come through the drawing area, in its coordinates.
    if (steps != 0) zoomBy(steps, event->position());
    event->accept();
}

QPointF PictureArea::zoomCentre() const {
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(pointer)) return pointer;
    return QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0);
}

void PictureArea::zoomBy(int steps, QPointF at) {
    if (!scaled_) return;
    view_.zoomAbout(view_.steppedScale(steps), at);
    syncScrollBars();
    updateShrunk();
    viewport()->update();
}

void PictureArea::zoomIn() { zoomBy(1, zoomCentre()); }
void PictureArea::zoomOut() { zoomBy(-1, zoomCentre()); }

void PictureArea::zoomToFit() {
    if (!scaled_) return;
    view_.fit();
    syncScrollBars();
    updateShrunk();
    viewport()->update();
}

void PictureArea::zoomOneToOne() {
    if (!scaled_) return;
    view_.oneToOne();
    syncScrollBars();
    viewport()->update();
}

}  // namespace kelvane::ui
