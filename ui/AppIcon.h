#pragma once

#include <QIcon>

namespace kelvane::ui {

// The application's icon in every size drawn for it (16 to 512 pixels),
// from the program's own resources: the window shows it without an install.
QIcon ApplicationIcon();

}  // namespace kelvane::ui
