#pragma once

#include <QPixmap>

namespace vantrel {

// The application's icon, `side` × `side` logical pixels at `dpr`: the application's window
// icon when it has one, else the product mark, a white "V" on a rounded accent square.
QPixmap applicationIcon(int side, qreal dpr);

} // namespace vantrel
