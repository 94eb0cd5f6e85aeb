#pragma once

// The style for a list box's vertical scroll bar: under the style its drawing was checked against, one that
// draws a long bar in bands, clear of the raster engine's worker threads (a start-up measure; see the .cpp);
// under any other, `style` itself.

class QStyle;

QStyle* ScrollBarStyleFor(QStyle* style);
