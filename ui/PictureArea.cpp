#include "ui/PictureArea.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "core/Layout.h"
#include "io/Picture.h"

namespace kelvane::ui {

PictureArea::PictureArea(const Surface& surface, QWidget* parent) : QFrame(parent), surface_(surface) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kPictureFrame);
    setFocusPolicy(Qt::StrongFocus);
}

void PictureArea::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (surface_.Empty()) return;
    const QImage image = io::ImageOf(surface_);
    // Only the exposed part: a large texture's display is many megapixels.
    const QPoint origin = contentsRect().topLeft();
    const QRect target = event->rect() & contentsRect() & QRect(origin, image.size());
    if (target.isEmpty()) return;
    QPainter painter(this);
    painter.drawImage(target, image, target.translated(-origin));
}

void PictureArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) emit rightButtonPressed(event->globalPosition().toPoint());
    QFrame::mousePressEvent(event);
}

}  // namespace kelvane::ui
