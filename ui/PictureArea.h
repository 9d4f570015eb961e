#pragma once

#include <QFrame>

#include "core/Surface.h"

namespace kelvane::ui {

// A picture area: a 2-pixel frame around a drawing area that shows a Surface
// at natural size, through a QImage over the surface's own memory. The
// surface belongs to the window; the area only looks at it.
class PictureArea : public QFrame {
    Q_OBJECT
public:
    PictureArea(const Surface& surface, QWidget* parent);

signals:
    // The right button went down over the area (any modifiers), at this
    // global position.
    void rightButtonPressed(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const Surface& surface_;
};

}  // namespace kelvane::ui
