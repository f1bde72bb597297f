#pragma once

#include <QPixmap>

namespace quiverly
{

// The application logo from the resources, drawn sharp at any device pixel ratio.
class Logo final
{
public:
    Logo() = delete;
    static QPixmap pixmap(int size, qreal devicePixelRatio = 1.0);
};

} // namespace quiverly
