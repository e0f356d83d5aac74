// The complex controls: spin boxes, combo boxes, scroll bars and sliders.
#include "style/ZORQCineStyle.h"

void ZORQCineStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QStyle::SubControl ZORQCineStyle::hitTestComplexControl(ComplexControl control,
                                                        const QStyleOptionComplex* option, const QPoint& pos,
                                                        const QWidget* widget) const {
    return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
}
