/*
 * Checks how ZORQCineStyle paints complex controls (scroll bars, sliders, spin boxes and combo
 * boxes) by rendering each into a sentinel-filled image and comparing single pixels with colours
 * taken from the style's standard palette. The Complex fixture derives these expected colours once
 * per test. It also offers draw, which renders a control at its option's size, and scrollBar,
 * which builds a horizontal, 16-pixel-high option with range 0..100 and page step 20. Each test
 * builds an option, changes one field or state, and checks pixels at positions worked out in its
 * comments or taken from subControlRect.
 */
#include "StyleTestSupport.h"
#include "style/ZORQCineStyleDrawing.h"

#include <QAbstractSpinBox>
#include <QSlider>
#include <gtest/gtest.h>

using namespace ZORQCineStyleDrawing;

namespace {

struct Complex : ::testing::Test {
    ZORQCineStyle style;
    QPalette palette = style.standardPalette();
    QColor window = palette.color(QPalette::Window);
    // Expected frame colour: the window colour darkened by factor 178. Compared through Rgb, so it
    // matches however the style builds the same colour.
    QColor outline = window.darker(178);
    QColor windowText = palette.color(QPalette::WindowText);

    // Renders on a canvas the size of option.rect, so pixel coordinates match the option only when
    // its rect starts at the origin, as every option here does. renderStyled clears the pixmap
    // cache first, so no earlier draw can supply cached pieces.
    QImage draw(QStyle::ComplexControl control, const QStyleOptionComplex& option) {
        return renderStyled(option.rect.size(),
                            [&](QPainter* p) { style.drawComplexControl(control, &option, p); });
    }
    // State_Horizontal is added to whatever state the caller passes, and orientation is set to
    // match. With maximum 100 and pageStep 20, a 100-wide bar puts the slider at 16..41, as the
    // first test notes.
    QStyleOptionSlider scrollBar(int length, QStyle::State state) {
        auto o = styledOption<QStyleOptionSlider>(style, QRect(0, 0, length, 16),
                                                  state | QStyle::State_Horizontal);
        o.orientation = Qt::Horizontal;
        o.maximum = 100;
        o.pageStep = 20;
        o.subControls = QStyle::SC_All;
        return o;
    }
    // Stops at the first pixel that is exactly white and reports its coordinates as a non-fatal
    // failure. Near-white pixels pass, and an empty image returns true.
    static bool noWhite(const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgb(255, 255, 255)) {
                    ADD_FAILURE() << "white at " << x << "," << y;
                    return false;
                }
        return true;
    }
};

} // namespace

// Disabled bar faces must be the flat window colour where enabled faces differ from it, while
// outline and arrows keep their own colours.
TEST_F(Complex, DisabledScrollBarHasNoGradientFaces) {
    // 100 wide: slider 16..41, sub-line button 0..15, add-line button 84..99.
    const QImage on = draw(QStyle::CC_ScrollBar, scrollBar(100, QStyle::State_Enabled));
    // State_None lacks State_Enabled, so styledOption selects the palette's Disabled group, which
    // the arrow check at the end relies on.
    const QImage off = draw(QStyle::CC_ScrollBar, scrollBar(100, QStyle::State_None));
    // Inside the slider (clear of its grip) and inside both kinds of line button (clear of the arrows).
    for (const QPoint& p : {QPoint(20, 2), QPoint(3, 12), QPoint(87, 12)}) {
        EXPECT_EQ(pixel(off, p.x(), p.y()), window) << p.x();
        EXPECT_NE(pixel(on, p.x(), p.y()), window) << p.x();
    }
    EXPECT_EQ(pixel(on, 16, 8), outline) << "slider outline";
    // Arrows at x 8 and x 76 show two sub-line buttons: one at the start and one just before the
    // add-line button at 84.
    EXPECT_EQ(pixel(on, 8, 7), windowText) << "arrow of the first sub-line button";
    EXPECT_EQ(pixel(on, 76, 7), windowText) << "arrow of the second sub-line button";
    EXPECT_EQ(pixel(off, 8, 7), palette.color(QPalette::Disabled, QPalette::WindowText))
        << "arrows stay on a disabled bar";
    EXPECT_TRUE(noWhite(on));
}

TEST_F(Complex, ScrollBarSliderGripNeedsALongBar) {
    // With an empty range the slider fills the groove; the grip appears only when the bar exceeds 74 pixels.
    const QColor corner = blendColors(window, outline, 50);
    // Counts that colour in rows 3..12 and from column 19 to length - 36, clear of both ends.
    // maximum 0 empties the range, so the slider spans the whole groove.
    const auto gripPixels = [&](int length) {
        auto o = scrollBar(length, QStyle::State_Enabled);
        o.maximum = 0;
        const QImage image = draw(QStyle::CC_ScrollBar, o);
        int count = 0;
        for (int y = 3; y < 13; ++y)
            for (int x = 19; x < length - 35; ++x)
                count += pixel(image, x, y) == corner;
        return count;
    };
    // 75 and 74 bracket the length at which the grip starts to be drawn.
    EXPECT_GT(gripPixels(75), 0);
    EXPECT_EQ(gripPixels(74), 0);
}

TEST_F(Complex, PressedPageIsDarkerOnlyOnItsSide) {
    auto o = scrollBar(100, QStyle::State_Enabled | QStyle::State_Sunken);
    o.sliderPosition = 50; // slider 29..54
    o.activeSubControls = QStyle::SC_ScrollBarAddPage;
    const QImage pressed = draw(QStyle::CC_ScrollBar, o);
    // Clearing State_Sunken gives the reference image for the same page sub-control.
    o.state &= ~QStyle::State_Sunken;
    const QImage plain = draw(QStyle::CC_ScrollBar, o);
    bool darker = false;
    // Columns 56..65 lie in the add page, right of the slider that ends at 54. At least one pixel
    // there must change.
    for (int x = 56; x < 66; ++x)
        darker |= pixel(pressed, x, 5) != pixel(plain, x, 5);
    EXPECT_TRUE(darker);
    // Columns 17..27 lie in the sub page, between the sub-line button and the slider at 29, and
    // must be identical in both images.
    for (int x = 17; x < 28; ++x)
        EXPECT_EQ(pixel(pressed, x, 5), pixel(plain, x, 5)) << x;
}

TEST_F(Complex, SliderTicksFallBackToThePageStepAndAreLongerAtTheEnds) {
    auto o = styledOption<QStyleOptionSlider>(style, QRect(0, 0, 111, 30),
                                              QStyle::State_Enabled | QStyle::State_Horizontal);
    o.orientation = Qt::Horizontal;
    o.maximum = 1000;
    o.singleStep = 1;
    o.pageStep = 100;
    // tickInterval 0 makes the style use pageStep 100, giving 11 ticks over 0..1000.
    o.tickInterval = 0;
    o.tickPosition = QSlider::TicksBelow;
    o.subControls = QStyle::SC_SliderTickmarks;
    const QImage image = draw(QStyle::CC_Slider, o);
    // Ticks at 0, 100, ..., 1000: positions 5 + 10k on the 100-pixel span (111 - 11) plus half the handle.
    int ticks = 0;
    // Row 26 crosses every tick, so exactly 11 outline pixels there means one pixel per tick and
    // nothing else.
    for (int x = 0; x < 111; ++x)
        ticks += pixel(image, x, 26) == outline;
    EXPECT_EQ(ticks, 11);
    EXPECT_EQ(pixel(image, 5, 28), outline) << "tick at the minimum reaches one pixel further";
    EXPECT_EQ(pixel(image, 105, 28), outline) << "tick at the maximum";
    // Inner ticks stop at row 27, so only the two end ticks reach row 28.
    EXPECT_EQ(pixel(image, 55, 28), kSentinel) << "ticks between";
    EXPECT_EQ(pixel(image, 55, 27), outline);
}

TEST_F(Complex, SliderTicksEndNearTheIntLimit) {
    auto o = styledOption<QStyleOptionSlider>(style, QRect(0, 0, 100, 30),
                                              QStyle::State_Enabled | QStyle::State_Horizontal);
    o.orientation = Qt::Horizontal;
    // Ticks at INT_MAX - 10, -6 and -2: one more step of 4 would pass INT_MAX. The test only
    // requires drawing to return.
    o.minimum = INT_MAX - 10;
    o.maximum = INT_MAX;
    o.tickInterval = 4;
    o.tickPosition = QSlider::TicksAbove;
    o.subControls = QStyle::SC_SliderTickmarks;
    draw(QStyle::CC_Slider, o); // must return
    SUCCEED();
}

TEST_F(Complex, SliderHandleAndGroove) {
    auto o = styledOption<QStyleOptionSlider>(style, QRect(0, 0, 100, 30),
                                              QStyle::State_Enabled | QStyle::State_Horizontal);
    o.orientation = Qt::Horizontal;
    o.maximum = 100;
    o.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QImage image = draw(QStyle::CC_Slider, o);
    // Positions come from subControlRect, so the checks follow the style's own geometry rather
    // than fixed numbers.
    const QRect groove = style.subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderGroove);
    const QRect handle = style.subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle);
    EXPECT_EQ(pixel(image, 50, groove.top()), outline);
    EXPECT_EQ(pixel(image, 50, groove.top() + 1), window);
    EXPECT_EQ(pixel(image, handle.left() + 5, handle.top()), outline);
    // The handle's bottom row is outline only at its point, five pixels in; its corner there is
    // window colour.
    EXPECT_EQ(pixel(image, handle.left() + 5, handle.bottom()), outline) << "the handle's point";
    EXPECT_EQ(pixel(image, handle.left(), handle.bottom()), window) << "beside the point";
}

TEST_F(Complex, SpinBoxSymbols) {
    // Enabled, full-size spin box with every sub-control. Only the button symbols vary.
    const auto spin = [&](QAbstractSpinBox::ButtonSymbols symbols) {
        auto o = styledOption<QStyleOptionSpinBox>(style, QRect(0, 0, 80, 21), QStyle::State_Enabled);
        o.buttonSymbols = symbols;
        o.subControls = QStyle::SC_All;
        return o;
    };
    // Up 63..79 x 0..10 (centre 71, 5), down 63..79 x 10..20 (centre 71, 15).
    const QImage plus = draw(QStyle::CC_SpinBox, spin(QAbstractSpinBox::PlusMinus));
    EXPECT_EQ(pixel(plus, 71, 3), windowText) << "vertical bar of the plus";
    EXPECT_EQ(pixel(plus, 69, 5), windowText);
    EXPECT_EQ(pixel(plus, 69, 15), windowText) << "the minus";
    // Centre column in the down button: a plus would have a bar there, but a minus leaves it
    // clear.
    EXPECT_NE(pixel(plus, 71, 13), windowText);
    // NoButtons is expected to draw the same arrows as UpDownArrows.
    for (const auto symbols : {QAbstractSpinBox::UpDownArrows, QAbstractSpinBox::NoButtons}) {
        const QImage arrows = draw(QStyle::CC_SpinBox, spin(symbols));
        EXPECT_EQ(pixel(arrows, 71, 3), windowText) << "tip of the up arrow";
        EXPECT_NE(pixel(arrows, 71, 2), windowText);
        EXPECT_EQ(pixel(arrows, 68, 13), windowText) << "base of the down arrow";
        // Only the outer corners are left for a parent to show through.
        EXPECT_TRUE(noWhite(arrows.copy(62, 1, 18, 19))) << "the buttons cover their column";
    }
    // x 63 is the left edge of the button column, drawn in the outline colour.
    EXPECT_EQ(pixel(draw(QStyle::CC_SpinBox, spin(QAbstractSpinBox::UpDownArrows)), 63, 5), outline);
}

TEST_F(Complex, ComboBoxes) {
    auto o = styledOption<QStyleOptionComboBox>(style, QRect(0, 0, 100, 20), QStyle::State_Enabled);
    o.subControls = QStyle::SC_All;
    o.frame = true;
    // Arrow column 82..98: the arrow image is centred at (90, 9) and moved one pixel right and down.
    QImage image = draw(QStyle::CC_ComboBox, o);
    // Two pixels of the arrow image, shifted one pixel right and down from its centre at (90, 9).
    EXPECT_EQ(pixel(image, 88, 8), windowText);
    EXPECT_EQ(pixel(image, 91, 10), windowText);
    EXPECT_EQ(pixel(image, 82, 10), outline) << "separator before the arrow";
    EXPECT_TRUE(noWhite(image));
    // An editable box keeps the arrow in place and closes its arrow block with an outline at x 99.
    o.editable = true;
    image = draw(QStyle::CC_ComboBox, o);
    EXPECT_EQ(pixel(image, 91, 10), windowText);
    EXPECT_EQ(pixel(image, 99, 10), outline) << "right edge of the arrow block";
    // A combo box painted with an option of another class paints nothing.
    auto wrong = styledOption<QStyleOptionSlider>(style, QRect(0, 0, 100, 20), QStyle::State_Enabled);
    // A slider option fails the combo box cast, so both the body and the arrow stay sentinel.
    image = draw(QStyle::CC_ComboBox, wrong);
    EXPECT_EQ(pixel(image, 50, 10), kSentinel);
    EXPECT_EQ(pixel(image, 91, 10), kSentinel);
}
