// Where the parts of controls go, and how large controls are.
#include "style/ZORQCineStyle.h"

QRect ZORQCineStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                    SubControl subControl, const QWidget* widget) const {
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QSize ZORQCineStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                      const QSize& contentsSize, const QWidget* widget) const {
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

QRect ZORQCineStyle::subElementRect(SubElement element, const QStyleOption* option,
                                    const QWidget* widget) const {
    return QProxyStyle::subElementRect(element, option, widget);
}
