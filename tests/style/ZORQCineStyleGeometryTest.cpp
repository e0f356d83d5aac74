/*
 * Checks the rectangles, hit tests and sizes ZORQCineStyle reports for scroll bars, spin boxes,
 * combo boxes and sliders, its content sizes and sub-elements, and clicks live widgets with QTest
 * to show that each rectangle drives what a click does. The Geometry fixture owns one style.
 * scrollBar() builds slider options through styledOption, and part() asks that style for one
 * sub-control's rectangle. Many size checks take Qt's Windows style as the reference and expect
 * fixed differences from it. Expected rectangles are written with span() as inclusive corners.
 */
#include "StyleTestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTest>
#include <climits>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Corners are inclusive, as with QRect's point constructor, so the width is x2 − x1 + 1. span(16,
// 0, 15, 15) is therefore zero wide, which is how the tables write an empty page.
QRect span(int x1, int y1, int x2, int y2) {
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

struct Geometry : ::testing::Test {
    ZORQCineStyle style;

    // Builds an enabled option of the given size at the origin, with single step 1 and every
    // sub-control requested; position is where the slider sits within minimum..maximum.
    QStyleOptionSlider scrollBar(QSize size, int minimum, int maximum, int pageStep, int position,
                                 Qt::Orientation orientation = Qt::Horizontal) {
        auto o = styledOption<QStyleOptionSlider>(style, QRect(QPoint(), size), QStyle::State_Enabled);
        o.orientation = orientation;
        o.minimum = minimum;
        o.maximum = maximum;
        o.pageStep = pageStep;
        o.singleStep = 1;
        // Setting both fields describes a bar at rest rather than mid-drag, when Qt can let
        // sliderPosition differ from sliderValue.
        o.sliderPosition = o.sliderValue = position;
        o.subControls = QStyle::SC_All;
        return o;
    }
    // Passes no widget, so the rectangle depends on the option alone.
    QRect part(const QStyleOptionComplex& o, QStyle::ComplexControl control, QStyle::SubControl sc) {
        return style.subControlRect(control, &o, sc);
    }
};

} // namespace

// The 100×16 bar has a sub-line button at 0..15, a 52-pixel groove at 16..67, a second sub-line
// button at 68..83 and the add-line button at 84..99. The sub-line rectangle is expected to span
// both sub-line buttons. In the middle case the slider starts at 16 + (52 − 26) × 50 / 100 = 29.
TEST_F(Geometry, ScrollBarParts) {
    using S = QStyle;
    // One row per option, with the six rectangles expected for the slider, both pages, the groove
    // and both line buttons.
    struct Case {
        const char* name;
        QStyleOptionSlider option;
        QRect slider, subPage, addPage, groove, subLine, addLine;
    };
    // Right to left mirrors the layout: add-line at the left, the groove at 32..83 and, at
    // position 0, the slider at the groove's right end.
    auto rtl = scrollBar({100, 16}, 0, 100, 20, 0);
    rtl.direction = Qt::RightToLeft;
    // The empty range makes the slider the whole groove, with both pages zero wide. The
    // INT_MIN..INT_MAX range with page step 1 makes the proportional length almost nothing, so the
    // 26-pixel minimum applies.
    const Case cases[] = {
        // maxlen 52, len 20 * 52 / 120 = 8 raised to 26.
        {"worked example", scrollBar({100, 16}, 0, 100, 20, 0), span(16, 0, 41, 15), span(16, 0, 15, 15),
         span(42, 0, 67, 15), span(16, 0, 67, 15), span(0, 0, 83, 15), span(84, 0, 99, 15)},
        {"middle", scrollBar({100, 16}, 0, 100, 20, 50), span(29, 0, 54, 15), span(16, 0, 28, 15),
         span(55, 0, 67, 15), span(16, 0, 67, 15), span(0, 0, 83, 15), span(84, 0, 99, 15)},
        {"empty range fills the groove", scrollBar({100, 16}, 0, 0, 20, 0), span(16, 0, 67, 15),
         span(16, 0, 15, 15), span(68, 0, 67, 15), span(16, 0, 67, 15), span(0, 0, 83, 15),
         span(84, 0, 99, 15)},
        {"full int range keeps the minimum length", scrollBar({100, 16}, INT_MIN, INT_MAX, 1, INT_MIN),
         span(16, 0, 41, 15), span(16, 0, 15, 15), span(42, 0, 67, 15), span(16, 0, 67, 15),
         span(0, 0, 83, 15), span(84, 0, 99, 15)},
        {"vertical", scrollBar({16, 100}, 0, 100, 20, 0, Qt::Vertical), span(0, 16, 15, 41),
         span(0, 16, 15, 15), span(0, 42, 15, 67), span(0, 16, 15, 67), span(0, 0, 15, 83),
         span(0, 84, 15, 99)},
        {"right to left", rtl, span(58, 0, 83, 15), span(84, 0, 83, 15), span(32, 0, 57, 15),
         span(32, 0, 83, 15), span(16, 0, 99, 15), span(0, 0, 15, 15)},
    };
    // Each part is asked for separately, and failures carry the case's name, so a wrong rectangle
    // identifies its row.
    for (const Case& c : cases) {
        EXPECT_EQ(part(c.option, S::CC_ScrollBar, S::SC_ScrollBarSlider), c.slider) << c.name;
        EXPECT_EQ(part(c.option, S::CC_ScrollBar, S::SC_ScrollBarSubPage), c.subPage) << c.name;
        EXPECT_EQ(part(c.option, S::CC_ScrollBar, S::SC_ScrollBarAddPage), c.addPage) << c.name;
        EXPECT_EQ(part(c.option, S::CC_ScrollBar, S::SC_ScrollBarGroove), c.groove) << c.name;
        EXPECT_EQ(part(c.option, S::CC_ScrollBar, S::SC_ScrollBarSubLine), c.subLine) << c.name;
        EXPECT_EQ(part(c.option, S::CC_ScrollBar, S::SC_ScrollBarAddLine), c.addLine) << c.name;
    }
    // Shorter than its three buttons: no slider room, and no crash.
    const auto tiny = scrollBar({30, 16}, 0, 100, 20, 50);
    // 30 pixels cannot hold three 16-pixel buttons (48 pixels), so only a non-positive slider
    // width is required, not exact rectangles.
    EXPECT_LE(part(tiny, S::CC_ScrollBar, S::SC_ScrollBarSlider).width(), 0);
}

// Points lie on the middle row (y = 8) of the same 100×16 bar. At position 0 the slider covers
// 16..41 and the add page 42..67. At position 50 the slider covers 29..54, so x = 20 falls on the
// sub page and x = 60 on the add page. x = 70 lands in the second sub-line button at 68..83.
TEST_F(Geometry, ScrollBarHitTest) {
    using S = QStyle;
    struct Case {
        int position, x;
        S::SubControl expected;
    };
    const Case cases[] = {
        {0, 5, S::SC_ScrollBarSubLine},   {0, 70, S::SC_ScrollBarSubLine}, // both sub-line buttons
        {0, 90, S::SC_ScrollBarAddLine},  {0, 99, S::SC_ScrollBarAddLine},  {0, 20, S::SC_ScrollBarSlider},
        {0, 50, S::SC_ScrollBarAddPage},  {50, 20, S::SC_ScrollBarSubPage}, {50, 40, S::SC_ScrollBarSlider},
        {50, 60, S::SC_ScrollBarAddPage},
    };
    for (const Case& c : cases) {
        const auto o = scrollBar({100, 16}, 0, 100, 20, c.position);
        EXPECT_EQ(style.hitTestComplexControl(S::CC_ScrollBar, &o, QPoint(c.x, 8)), c.expected)
            << c.position << " " << c.x;
    }
}

// Drives a real QScrollBar with the same 100-pixel layout. A click on the add page moves by the
// page step (0 to 20), a click on the second sub-line button moves back by the single step (to
// 19), and a click on the add-line button moves forward by one (to 20). Each expected value
// depends on where the previous click left the bar.
TEST_F(Geometry, ScrollBarClicksDoWhatTheHitTestSays) {
    QScrollBar bar(Qt::Horizontal);
    // The bar is a local in the test body, so it is destroyed before the fixture's style.
    bar.setStyle(&style);
    bar.setRange(0, 100);
    bar.setPageStep(20);
    bar.setSingleStep(1);
    bar.resize(100, 16);
    bar.show();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(50, 8)); // the add page
    EXPECT_EQ(bar.value(), 20);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(70, 8)); // the second sub-line button
    EXPECT_EQ(bar.value(), 19);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(92, 8)); // the add-line button
    EXPECT_EQ(bar.value(), 20);
}

// In an 80×21 box the buttons take a 17-pixel column (63..79), with the up and down halves both
// including row 10. The edit field is inset 2 from the frame and stops at 61. Right to left
// mirrors both: the up button goes to 0..16 and the field to 18..77.
TEST_F(Geometry, SpinBoxParts) {
    using S = QStyle;
    auto o = styledOption<QStyleOptionSpinBox>(style, QRect(0, 0, 80, 21), S::State_Enabled);
    EXPECT_EQ(part(o, S::CC_SpinBox, S::SC_SpinBoxUp), span(63, 0, 79, 10));
    EXPECT_EQ(part(o, S::CC_SpinBox, S::SC_SpinBoxDown), span(63, 10, 79, 20));
    EXPECT_EQ(part(o, S::CC_SpinBox, S::SC_SpinBoxEditField), span(2, 2, 61, 18));
    o.direction = Qt::RightToLeft;
    EXPECT_EQ(part(o, S::CC_SpinBox, S::SC_SpinBoxUp), span(0, 0, 16, 10));
    EXPECT_EQ(part(o, S::CC_SpinBox, S::SC_SpinBoxEditField), span(18, 2, 77, 18));
}

// (71, 4) lies inside the up rectangle and (71, 16) inside the down rectangle of the SpinBoxParts
// layout, so the value goes 3 → 4 → 3.
TEST_F(Geometry, SpinBoxUpArrowRaisesTheValue) {
    QSpinBox spin;
    spin.setStyle(&style);
    spin.setRange(0, 10);
    spin.setValue(3);
    spin.resize(80, 21);
    spin.show();
    QTest::mouseClick(&spin, Qt::LeftButton, {}, QPoint(71, 4));
    EXPECT_EQ(spin.value(), 4);
    QTest::mouseClick(&spin, Qt::LeftButton, {}, QPoint(71, 16));
    EXPECT_EQ(spin.value(), 3);
}

TEST_F(Geometry, ComboBoxParts) {
    using S = QStyle;
    auto o = styledOption<QStyleOptionComboBox>(style, QRect(0, 0, 100, 20), S::State_Enabled);
    o.frame = true;
    o.editable = true;
    // The arrow column is 17 wide over the full height; the edit field leaves it and the frame out.
    EXPECT_EQ(part(o, S::CC_ComboBox, S::SC_ComboBoxArrow), span(82, 0, 98, 19));
    EXPECT_EQ(part(o, S::CC_ComboBox, S::SC_ComboBoxEditField), span(2, 2, 81, 17));
    // A non-editable combo's field is inset further, at 4..79 instead of 2..81.
    o.editable = false;
    EXPECT_EQ(part(o, S::CC_ComboBox, S::SC_ComboBoxEditField), span(4, 2, 79, 17));
    // Sunken shifts the field one pixel right and down, the same amount as the
    // PM_ButtonShiftHorizontal and PM_ButtonShiftVertical values of 1 in the pixel-metric test.
    o.state |= S::State_Sunken;
    EXPECT_EQ(part(o, S::CC_ComboBox, S::SC_ComboBoxEditField), span(5, 3, 80, 18));
    // Sunken is cleared so the right-to-left expectations are unshifted. editable stays false, so
    // the expected field is the mirror of 4..79 within 0..99, which is 20..95, and the arrow
    // mirrors 82..98 to 1..17.
    o.state &= ~S::State_Sunken;
    o.direction = Qt::RightToLeft;
    EXPECT_EQ(part(o, S::CC_ComboBox, S::SC_ComboBoxArrow), span(1, 0, 17, 19));
    EXPECT_EQ(part(o, S::CC_ComboBox, S::SC_ComboBoxEditField), span(20, 2, 95, 17));
}

// Clicks the arrow rectangle the style reports for the live combo. It then waits up to ten seconds
// for the popup view before choosing the second item with Down and Return.
TEST_F(Geometry, ComboBoxArrowClickOpensThePopupToChangeTheItem) {
    QComboBox combo;
    combo.setStyle(&style);
    combo.addItems({QStringLiteral("first"), QStringLiteral("second")});
    combo.resize(120, 22);
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    QStyleOptionComboBox option;
    // initFrom copies only the generic QStyleOption fields, such as rect, state and direction,
    // from the widget; the combo-specific fields keep their defaults.
    option.initFrom(&combo);
    const QRect arrow = style.subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &combo);
    QTest::mouseClick(&combo, Qt::LeftButton, {}, arrow.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo.view()->isVisible(); }, 10000));
    QTest::keyClick(combo.view(), Qt::Key_Down);
    QTest::keyClick(combo.view(), Qt::Key_Return);
    EXPECT_EQ(combo.currentIndex(), 1);
}

// For each orientation, the groove is 4 pixels thick and centred at 13 across the 30-pixel side,
// and the handle is 11 by 15, swapped when vertical. Ticks on both sides leave groove and handle
// where they are. Ticks above move both 5 pixels toward the far side, and ticks below move the
// handle 5 pixels the other way.
TEST_F(Geometry, SliderGrooveAndHandleFollowTheTicks) {
    using S = QStyle;
    // Builds a 100×30 or 30×100 option with range 0..100; horizontal options also carry
    // State_Horizontal.
    const auto slider = [&](QSlider::TickPosition ticks, Qt::Orientation orientation) {
        auto o = styledOption<QStyleOptionSlider>(
            style, orientation == Qt::Horizontal ? QRect(0, 0, 100, 30) : QRect(0, 0, 30, 100),
            S::State_Enabled);
        o.orientation = orientation;
        o.maximum = 100;
        o.tickPosition = ticks;
        if (orientation == Qt::Horizontal)
            o.state |= S::State_Horizontal;
        return o;
    };
    for (const auto orientation : {Qt::Horizontal, Qt::Vertical}) {
        const bool h = orientation == Qt::Horizontal;
        const QRect groove = part(slider(QSlider::NoTicks, orientation), S::CC_Slider, S::SC_SliderGroove);
        const QRect handle = part(slider(QSlider::NoTicks, orientation), S::CC_Slider, S::SC_SliderHandle);
        EXPECT_EQ(h ? groove.height() : groove.width(), 4);
        EXPECT_EQ(handle.size(), h ? QSize(11, 15) : QSize(15, 11));
        EXPECT_EQ(h ? groove.center().y() : groove.center().x(), 13);
        // The shift runs across the slider: down for horizontal, right for vertical.
        const QPoint shift = h ? QPoint(0, 5) : QPoint(5, 0);
        EXPECT_EQ(part(slider(QSlider::TicksBothSides, orientation), S::CC_Slider, S::SC_SliderGroove),
                  groove);
        EXPECT_EQ(part(slider(QSlider::TicksAbove, orientation), S::CC_Slider, S::SC_SliderGroove),
                  groove.translated(shift));
        EXPECT_EQ(part(slider(QSlider::TicksAbove, orientation), S::CC_Slider, S::SC_SliderHandle),
                  handle.translated(shift));
        EXPECT_EQ(part(slider(QSlider::TicksBelow, orientation), S::CC_Slider, S::SC_SliderHandle),
                  handle.translated(-shift));
    }
}

// At value 0 the handle sits at the left, so x = 150 on the 200-pixel slider is to its right. One
// click expects exactly one page step of 10, not a jump toward the clicked position.
TEST_F(Geometry, SliderClickInTheGroovePages) {
    QSlider slider(Qt::Horizontal);
    slider.setStyle(&style);
    slider.setRange(0, 100);
    slider.setPageStep(10);
    slider.resize(200, 20);
    slider.show();
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(slider.value(), 10);
}

// Most types are checked as the Windows style's size plus a fixed delta for the same 50×16
// contents; for example, a push button comes out 12 wider and 2 taller. Menu separators, scroll
// bars and spin boxes get absolute checks instead.
TEST_F(Geometry, ContentSizes) {
    using S = QStyle;
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    const QSize contents(50, 16);
    const auto compare = [&](S::ContentsType type, const QStyleOption& o, QSize delta) {
        EXPECT_EQ(style.sizeFromContents(type, &o, contents),
                  windows->sizeFromContents(type, &o, contents) + delta)
            << type;
    };
    QStyleOptionButton button;
    compare(S::CT_PushButton, button, {12, 2});
    compare(S::CT_RadioButton, button, {1, 1});
    QStyleOptionToolButton tool;
    compare(S::CT_ToolButton, tool, {3, 3});
    QStyleOptionComboBox combo;
    compare(S::CT_ComboBox, combo, {0, 1});
    QStyleOptionMenuItem menuItem;
    compare(S::CT_MenuBarItem, menuItem, {0, 2});
    // A separator without text is 2 pixels high; with text it is exactly one line spacing of its
    // font metrics.
    menuItem.menuItemType = QStyleOptionMenuItem::Separator;
    EXPECT_EQ(style.sizeFromContents(S::CT_MenuItem, &menuItem, contents).height(), 2);
    menuItem.text = QStringLiteral("Group");
    EXPECT_EQ(style.sizeFromContents(S::CT_MenuItem, &menuItem, contents).height(),
              menuItem.fontMetrics.lineSpacing());

    QStyleOptionSlider slider;
    slider.orientation = Qt::Horizontal;
    slider.tickPosition = QSlider::TicksBothSides;
    // Ticks on both sides add 10 to a horizontal slider's height, two 5-pixel offsets. Ticks on
    // one side of a vertical slider add 5 to its width.
    compare(S::CT_Slider, slider, {0, 10});
    slider.orientation = Qt::Vertical;
    slider.tickPosition = QSlider::TicksAbove;
    compare(S::CT_Slider, slider, {5, 0});
    slider.orientation = Qt::Horizontal;
    // Scroll bars come out 16 thick, the PM_ScrollBarExtent value, and 74 long, with the two
    // swapped when vertical.
    EXPECT_EQ(style.sizeFromContents(S::CT_ScrollBar, &slider, contents), QSize(74, 16));
    slider.orientation = Qt::Vertical;
    EXPECT_EQ(style.sizeFromContents(S::CT_ScrollBar, &slider, contents), QSize(16, 74));

    // A spin box is always an odd number of pixels high, its frame around the text's height.
    QStyleOptionSpinBox spin;
    // The expected height is the line edit's height for the same option plus 4, less one when that
    // sum is even: a sum of 24 gives 23, and a sum of 25 stays 25.
    for (const int h : {16, 17, 20, 21}) {
        const QSize s = style.sizeFromContents(S::CT_SpinBox, &spin, QSize(40, h));
        const int lineEdit = style.sizeFromContents(S::CT_LineEdit, &spin, QSize(40, h)).height() + 4;
        EXPECT_EQ(s.height(), lineEdit % 2 ? lineEdit : lineEdit - 1) << h;
        EXPECT_EQ(s.height() % 2, 1) << h;
    }
}

// The radio indicator is the Windows style's rectangle grown by one pixel at the bottom and on the
// right, or on the left when right to left. Every progress-bar sub-element is the full option
// rect, here offset to (3, 4) so that a lost origin would show.
TEST_F(Geometry, SubElements) {
    using S = QStyle;
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    auto radio = styledOption<QStyleOptionButton>(style, QRect(0, 0, 100, 20), S::State_Enabled);
    const QRect base = windows->subElementRect(S::SE_RadioButtonIndicator, &radio);
    EXPECT_EQ(style.subElementRect(S::SE_RadioButtonIndicator, &radio), base.adjusted(0, 0, 1, 1));
    radio.direction = Qt::RightToLeft;
    EXPECT_EQ(style.subElementRect(S::SE_RadioButtonIndicator, &radio),
              windows->subElementRect(S::SE_RadioButtonIndicator, &radio).adjusted(-1, 0, 0, 1));
    auto bar = styledOption<QStyleOptionProgressBar>(style, QRect(3, 4, 100, 20), S::State_Enabled);
    for (const auto element : {S::SE_ProgressBarGroove, S::SE_ProgressBarContents, S::SE_ProgressBarLabel})
        EXPECT_EQ(style.subElementRect(element, &bar), bar.rect);
}

// Sets the application style, which Qt takes ownership of, so the edit and its inner line edit use
// it. The line edit must be at least one font height tall and as wide as the displayed text. The
// Windows style is set again at the end so later tests in the process do not inherit this one.
TEST_F(Geometry, DateTimeFieldShowsItsWholeText) {
    QApplication::setStyle(new ZORQCineStyle);
    QDateTimeEdit edit(QDateTime(QDate(2026, 12, 24), QTime(18, 30)));
    edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    edit.resize(edit.sizeHint());
    edit.show();
    // QDateTimeEdit shows its text through a child QLineEdit, whose size is what is checked.
    const QLineEdit* line = edit.findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_GE(line->height(), line->fontMetrics().height());
    EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(edit.text()));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
}
