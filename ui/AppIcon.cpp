/*
 * Builds one QIcon from square PNG resources, each named by its pixel size.
 */
#include "ui/AppIcon.h"

#include <QString>

namespace kelvane::ui {

QIcon ApplicationIcon() {
    QIcon icon;
    // Size 48, for example, adds :/icons/48.png as 48x48.
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace kelvane::ui
