#pragma once

#include <QFont>

namespace kelvane::ui {

// The windows' controls are placed in twips for a narrow 8-point font; the
// usual desktop fonts are wider and would not fit the labels and fields.
inline QFont DesignFont(QFont font) {
    font.setPointSizeF(8);
    font.setStretch(QFont::SemiCondensed);
    return font;
}

}  // namespace kelvane::ui
