/*
 * Declares the dark proxy style. Its drawing, metric and polish overrides are implemented across
 * several source files, and whatever they do not handle falls through to QProxyStyle. State that
 * lives as long as the style, such as the progress-bar animation data, is kept in the private
 * object d rather than in the class itself.
 */
#pragma once

#include <QProxyStyle>

class ZORQCineStylePrivate;

// The application's dark widget style. Qt 6 keeps its Windows style private, so this style wraps it
// as a proxy: everything it does not draw itself looks and measures as the Windows style does.
class ZORQCineStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Creates d; the base style comes from QStyleFactory.
    ZORQCineStyle();
    ~ZORQCineStyle() override;

    void polish(QPalette& palette) override;
    void polish(QApplication* application) override;
    // Pairs with unpolish(QWidget*). What one sets on a widget, the other undoes.
    void polish(QWidget* widget) override;
    void unpolish(QApplication* application) override;
    void unpolish(QWidget* widget) override;
    QPalette standardPalette() const override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& pos, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

protected:
    // eventFilter and timerEvent work together. The filter tracks which progress bars are shown,
    // and the timer repaints the busy ones while any of them remain.
    bool eventFilter(QObject* object, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Helpers that drawControl and drawComplexControl dispatch to. Each one draws a single control
    // type and returns quietly when the option is not of the kind it expects.
    void drawTabShape(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawProgressBarContents(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawProgressBarLabel(const QStyleOption* option, QPainter* painter) const;
    void drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawSlider(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawSpinBox(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawComboBox(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;

    friend class ZORQCineStyleTestAccess;
    // Owned by the style; created in the constructor and deleted in the destructor. The style has
    // no copy operations of its own, so it must not be copied.
    ZORQCineStylePrivate* d;
};
