#include "backends/qt/banded_scroll_bar_style.h"

#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {

// A long list's scroll bar, drawn without the raster engine's worker threads. The style fills the whole bar
// with a gradient, and the engine shares out any fill of 96 or more spans (here, rows) among threads that it
// starts on first use; on the editor's first showing, starting them took longer than the bar's drawing saved.
// So the bar is drawn in bands of fewer rows, into a copy of its part of the window, and the copy is put back
// in one piece. Cuts fall only in the plain groove, clear of the handle, the arrows and the groove's ends,
// where every row is drawn alike and a cut changes no pixel. Whatever this cannot be sure of is drawn as the
// style draws it: another style, a surface with alpha, a painter not clipped to the bar's widget or clipped
// by its caller, and any scale but 1 (where the style's lines are no longer hairlines, and a band would have
// to be a few rows to stay on one thread).
class BandedScrollBarStyle : public QProxyStyle {
  public:
    BandedScrollBarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // The style for a list's bar under `style`, the list's own: the banded one only in place of the style
    // that its cuts were checked against.
    static QStyle* For(QStyle* style) {
        if (style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0 ||
            !qApp->styleSheet().isEmpty()) {
            return style;
        }
        static QPointer<BandedScrollBarStyle> banded;
        if (banded.isNull()) {
            banded = new BandedScrollBarStyle;
            banded->setParent(qApp);
        }
        return banded;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || bar == nullptr || !DrawInBands(*bar, painter, widget)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
        }
    }

  private:
    static constexpr int kThreadedRows = 96;  // rows from which the engine shares a fill out
    static constexpr int kBandRows = 90;      // rows to a band at most
    static constexpr int kClearance = 4;      // rows between a cut and anything but the plain groove

    // The rows, counted from the bar's top, above which bands are cut; none for a bar short enough already.
    QList<int> Cuts(const QStyleOptionSlider& bar, const QWidget* widget) const {
        QList<int> cuts;
        const int height = bar.rect.height();
        if (height < kThreadedRows) {
            return cuts;
        }
        const QRect groove = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarGroove, widget);
        const QRect handle = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
        const auto plain = [&](int row) {  // the rows on either side of a cut above `row` are plain groove
            const int y = bar.rect.top() + row;
            const bool inGroove = y >= groove.top() + kClearance && y <= groove.bottom() + 1 - kClearance;
            const bool offHandle =
                handle.isEmpty() || y <= handle.top() - kClearance || y >= handle.bottom() + 1 + kClearance;
            return inGroove && offHandle;
        };
        for (int from = 0; height - from > kBandRows;) {
            int cut = from + kBandRows;
            while (cut > from && !plain(cut)) {
                --cut;
            }
            if (cut == from) {  // no plain row within reach (a tall handle): a longer band, to the next one
                cut = from + kBandRows + 1;
                while (cut < height && !plain(cut)) {
                    ++cut;
                }
                if (cut >= height) {
                    break;
                }
            }
            cuts.append(cut);
            from = cut;
        }
        return cuts;
    }

    bool DrawInBands(const QStyleOptionSlider& bar, QPainter* painter, const QWidget* widget) const {
        QPaintEngine* engine = painter->paintEngine();
        if (bar.orientation != Qt::Vertical || painter->hasClipping() || engine == nullptr ||
            engine->type() != QPaintEngine::Raster || engine->paintDevice() == nullptr ||
            engine->paintDevice()->devType() != QInternal::Image) {
            return false;
        }
        const QImage& surface = *static_cast<const QImage*>(engine->paintDevice());
        // Whole pixels, one to a logical one: a band's drawing then lands on the very pixels, in the very
        // colours, of drawing the bar in one piece.
        const QTransform toDevice = painter->deviceTransform();
        if (surface.hasAlphaChannel() || toDevice.type() > QTransform::TxTranslate ||
            toDevice.dx() != qRound(toDevice.dx()) || toDevice.dy() != qRound(toDevice.dy())) {
            return false;
        }
        // The copy holds the bar's rectangle and no more: what the style draws outside it (its handle reaches
        // a pixel or two past the edge) would be lost, which only a clip to the bar's widget makes right.
        const QRect onSurface = toDevice.mapRect(bar.rect);
        const QRegion clip = engine->systemClip();
        const QList<int> cuts = Cuts(bar, widget);
        if (cuts.isEmpty() || !surface.rect().contains(onSurface) || clip.isEmpty() ||
            !onSurface.contains(clip.boundingRect())) {
            return false;
        }
        // Each band starts from what is under the bar, as the style's drawing in one piece would.
        QImage copy = surface.copy(onSurface);
        int from = 0;
        for (qsizetype i = 0; i <= cuts.size(); ++i) {
            const int to = i < cuts.size() ? cuts[i] : bar.rect.height();
            QImage band(copy.bits() + qsizetype(from) * copy.bytesPerLine(), copy.width(), to - from,
                        copy.bytesPerLine(), copy.format());
            QPainter bandPainter(&band);
            bandPainter.setPen(painter->pen());
            bandPainter.setBrush(painter->brush());
            bandPainter.setBrushOrigin(painter->brushOrigin());
            bandPainter.setFont(painter->font());
            bandPainter.setBackground(painter->background());
            bandPainter.setBackgroundMode(painter->backgroundMode());
            bandPainter.setLayoutDirection(painter->layoutDirection());
            bandPainter.setRenderHints(painter->renderHints());
            bandPainter.setOpacity(painter->opacity());
            bandPainter.setCompositionMode(painter->compositionMode());
            bandPainter.translate(-bar.rect.left(), -(bar.rect.top() + from));
            QProxyStyle::drawComplexControl(CC_ScrollBar, &bar, &bandPainter, widget);
            from = to;
        }
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->setOpacity(1.0);  // the bands were drawn at the caller's opacity already
        painter->drawImage(bar.rect.topLeft(), copy);
        painter->restore();
        return true;
    }
};

}  // namespace

QStyle* ScrollBarStyleFor(QStyle* style) {
    return BandedScrollBarStyle::For(style);
}
