/*
 * Renders single primitives of ZORQCineStyle into images and checks chosen pixels. The primitives
 * covered are frame edges and focus, line edit corners, group boxes, check boxes, radio buttons,
 * push button panels, tree branches, tool bar handles and tab frames. The Primitives fixture
 * derives the expected colours from the style's standard palette. draw() paints one element
 * through drawPrimitive into an image made by renderStyled. Pixels a primitive does not paint
 * compare equal to kSentinel, which is how the tests tell drawn pixels from untouched ones.
 */
#include "StyleTestSupport.h"
#include "style/ZORQCineStyleDrawing.h"

#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace ZORQCineStyleDrawing;

namespace {

// Members initialise in declaration order: palette reads style, and every colour reads palette or
// window, so moving a member above what it uses would read an unconstructed value.
struct Primitives : ::testing::Test {
    ZORQCineStyle style;
    QPalette palette = style.standardPalette();
    QColor window = palette.color(QPalette::Active, QPalette::Window);
    // The expected colour of frame edges is the active window colour passed through darker(178).
    QColor outline = window.darker(178);
    // As the BlendColors test shows, the first colour weighs percent and the second the rest, so
    // hover is 35% button and 65% highlight.
    QColor hover = blendColors(palette.color(QPalette::Button), palette.color(QPalette::Highlight), 35);
    QColor windowText = palette.color(QPalette::Active, QPalette::WindowText);
    // textMid is an even mix of window and text.
    QColor textMid = blendColors(window, palette.color(QPalette::Active, QPalette::Text), 50);

    // The image is the rect's size plus its offset on both sides. A rect at (3, 4) sized 100×20 is
    // therefore drawn into a 106×28 image with equal margins.
    template <typename Option>
    QImage draw(QStyle::PrimitiveElement element, const Option& option, const QWidget* widget = nullptr) {
        return renderStyled(option.rect.size() + QSize(option.rect.x() * 2, option.rect.y() * 2),
                            [&](QPainter* p) { style.drawPrimitive(element, &option, p, widget); });
    }
};

} // namespace

// Only Enabled together with HasFocus gives the hover-coloured edge; focus without Enabled, and
// Enabled without focus, both keep the outline. Every case leaves the corner pixel and the inside
// untouched.
TEST_F(Primitives, FrameEdgeShowsFocusOnlyWhenEnabled) {
    struct Case {
        QStyle::State state;
        bool focusColour;
    };
    const Case cases[] = {
        {QStyle::State_Enabled | QStyle::State_Sunken, false},
        {QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_HasFocus, true},
        {QStyle::State_Sunken | QStyle::State_HasFocus, false},
        {QStyle::State_Enabled, false},
    };
    for (const Case& c : cases) {
        auto option = styledOption<QStyleOptionFrame>(style, QRect(0, 0, 30, 20), c.state);
        // Pinning the Active group makes the expected colours, all taken from Active, hold for the
        // case without State_Enabled too.
        option.palette.setCurrentColorGroup(QPalette::Active);
        const QImage image = draw(QStyle::PE_Frame, option);
        EXPECT_EQ(pixel(image, 10, 0), c.focusColour ? hover : outline) << int(c.state);
        EXPECT_EQ(pixel(image, 0, 10), c.focusColour ? hover : outline) << int(c.state);
        EXPECT_EQ(pixel(image, 0, 0), kSentinel) << "corner is cut";
        EXPECT_EQ(pixel(image, 10, 10), kSentinel) << "frame leaves the inside";
    }
    // Too small to frame, or not a frame option: nothing.
    auto tiny = styledOption<QStyleOptionFrame>(style, QRect(0, 0, 1, 5), QStyle::State_Enabled);
    // A frame 1 pixel wide gets nothing drawn, so the sample at (0, 2) stays the sentinel.
    const QImage none =
        renderStyled(QSize(4, 6), [&](QPainter* p) { style.drawPrimitive(QStyle::PE_Frame, &tiny, p); });
    EXPECT_EQ(pixel(none, 0, 2), kSentinel);
}

// The line edit's parent has Base as its background role. The edit's corner pixels come out in
// that Base colour, and the pixel beside the corner is a half blend of Base and the outline.
TEST_F(Primitives, LineEditCornersShowTheParentsBackground) {
    QWidget parent;
    parent.setBackgroundRole(QPalette::Base);
    QLineEdit edit(&parent);
    auto option = styledOption<QStyleOptionFrame>(style, QRect(0, 0, 40, 20),
                                                  QStyle::State_Enabled | QStyle::State_Sunken);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QImage image = draw(QStyle::PE_FrameLineEdit, option, &edit);
    EXPECT_EQ(pixel(image, 0, 0), base);
    EXPECT_EQ(pixel(image, 39, 19), base);
    EXPECT_EQ(pixel(image, 1, 0), blendColors(base, outline, 50));
}

// A flat group box paints only its top row. A sunken boxed one has a plain outline at the inner
// corner (1, 1) and nothing along row 1 at x = 10.
TEST_F(Primitives, GroupBoxFlatDrawsOnlyTheTopLineAndNeverLooksSunken) {
    auto flat = styledOption<QStyleOptionFrame>(style, QRect(0, 0, 30, 20), QStyle::State_Enabled);
    flat.features = QStyleOptionFrame::Flat;
    QImage image = draw(QStyle::PE_FrameGroupBox, flat);
    EXPECT_EQ(pixel(image, 0, 0), outline);
    EXPECT_EQ(pixel(image, 0, 5), kSentinel);

    auto boxed = styledOption<QStyleOptionFrame>(style, QRect(0, 0, 30, 20),
                                                 QStyle::State_Enabled | QStyle::State_Sunken);
    image = draw(QStyle::PE_FrameGroupBox, boxed);
    EXPECT_EQ(pixel(image, 1, 1), outline) << "plain inner corner, not the sunken bevel";
    EXPECT_EQ(pixel(image, 10, 1), kSentinel);
}

TEST_F(Primitives, CheckBoxStates) {
    // textLight mixes the lightened window and text colours; the partial state's cross centre is
    // that colour through lighter(110).
    const QColor textLight = blendColors(window.lighter(250), palette.color(QPalette::Text).lighter(250), 50);
    struct Case {
        QStyle::State state;
        QColor centre; // (6, 6): the cross's middle
        bool hoverRim; // the hover line down the left inside
    };
    const Case cases[] = {
        {QStyle::State_Enabled | QStyle::State_On, windowText, false},
        {QStyle::State_Enabled | QStyle::State_NoChange, textLight.lighter(110), false},
        {QStyle::State_Enabled | QStyle::State_On | QStyle::State_MouseOver, windowText, true},
    };
    for (const Case& c : cases) {
        auto option = styledOption<QStyleOptionButton>(style, QRect(0, 0, 13, 13), c.state);
        const QImage image = draw(QStyle::PE_IndicatorCheckBox, option);
        EXPECT_EQ(pixel(image, 6, 6), c.centre) << int(c.state);
        // Comparing the equality against a bool checks both directions: the rim must be there when
        // hovered and absent otherwise.
        EXPECT_EQ(pixel(image, 2, 6) == hover, c.hoverRim) << int(c.state);
        // (5, 0) lies on the top edge, which is the outline in every state.
        EXPECT_EQ(pixel(image, 5, 0), outline);
    }
    // Hovered but unchecked: the hover face and no cross.
    auto hovered = styledOption<QStyleOptionButton>(
        style, QRect(0, 0, 13, 13), QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Off);
    const QImage image = draw(QStyle::PE_IndicatorCheckBox, hovered);
    EXPECT_NE(pixel(image, 6, 6), windowText);
    EXPECT_EQ(pixel(image, 2, 6), hover);
    // Not a button option: nothing at all.
    auto plain = styledOption<QStyleOption>(style, QRect(0, 0, 13, 13), QStyle::State_On);
    EXPECT_EQ(pixel(draw(QStyle::PE_IndicatorCheckBox, plain), 6, 6), kSentinel);
}

// The checked dot is the window text colour. When pressed it becomes the half blend of window and
// text, and when unchecked the centre is something else. (6, 0) is the top of the circle's
// outline.
TEST_F(Primitives, RadioDotFadesTowardsTheBackgroundWhenPressed) {
    auto on = styledOption<QStyleOptionButton>(style, QRect(0, 0, 13, 13),
                                               QStyle::State_Enabled | QStyle::State_On);
    EXPECT_EQ(pixel(draw(QStyle::PE_IndicatorRadioButton, on), 6, 6), windowText);
    EXPECT_EQ(pixel(draw(QStyle::PE_IndicatorRadioButton, on), 6, 0), outline);
    auto pressed = on;
    pressed.state |= QStyle::State_Sunken;
    EXPECT_EQ(pixel(draw(QStyle::PE_IndicatorRadioButton, pressed), 6, 6),
              blendColors(window, windowText, 50));
    auto off = styledOption<QStyleOptionButton>(style, QRect(0, 0, 13, 13), QStyle::State_Enabled);
    EXPECT_NE(pixel(draw(QStyle::PE_IndicatorRadioButton, off), 6, 6), windowText);
}

// Grabs a real checked radio button, whose 13×13 indicator must show its right column, bottom row
// and dot inside the widget's own painting.
TEST_F(Primitives, RadioButtonWidgetShowsTheWholeCircle) {
    QRadioButton radio(QStringLiteral("Radio"));
    radio.setStyle(&style);
    radio.setPalette(palette);
    radio.setChecked(true);
    radio.resize(radio.sizeHint());
    QStyleOptionButton option;
    option.initFrom(&radio);
    const QRect indicator = style.subElementRect(QStyle::SE_RadioButtonIndicator, &option, &radio);
    ASSERT_EQ(indicator.size(), QSize(13, 13));
    // Clearing the pixmap cache makes the grab paint the indicator afresh instead of reusing
    // pixmaps cached by earlier drawing in this process.
    QPixmapCache::clear();
    const QImage image = radio.grab().toImage();
    // The outline's right column and bottom row, and the dot in the middle.
    EXPECT_EQ(pixel(image, indicator.left() + 12, indicator.top() + 6), outline);
    EXPECT_EQ(pixel(image, indicator.left() + 6, indicator.top() + 12), outline);
    EXPECT_EQ(pixel(image, indicator.left() + 6, indicator.top() + 6), windowText);
}

// Four variants of a 60×24 panel: normal, disabled, hovered and default.
TEST_F(Primitives, PushButtonPanel) {
    auto normal = styledOption<QStyleOptionButton>(style, QRect(0, 0, 60, 24), QStyle::State_Enabled);
    const QImage n = draw(QStyle::PE_PanelButtonCommand, normal);
    auto disabled = styledOption<QStyleOptionButton>(style, QRect(0, 0, 60, 24), QStyle::State_None);
    const QImage d = draw(QStyle::PE_PanelButtonCommand, disabled);
    auto hovered = normal;
    hovered.state |= QStyle::State_MouseOver;
    const QImage h = draw(QStyle::PE_PanelButtonCommand, hovered);
    auto isDefault = normal;
    isDefault.features = QStyleOptionButton::DefaultButton;
    const QImage def = draw(QStyle::PE_PanelButtonCommand, isDefault);

    // A disabled panel is filled plain window colour inside its outline. The enabled face is a
    // gradient, brighter at the top. The hovered face is greener than red near the bottom, and
    // only the default button paints row 0.
    EXPECT_EQ(pixel(d, 30, 12), window) << "a disabled button has no gradient";
    EXPECT_EQ(pixel(d, 30, 1), outline);
    EXPECT_NE(pixel(n, 30, 12), window);
    EXPECT_GT(pixel(n, 30, 4).red(), pixel(n, 30, 20).red()) << "light top, dark bottom";
    EXPECT_GT(pixel(h, 30, 18).green(), pixel(h, 30, 18).red()) << "the hover face turns green at the bottom";
    EXPECT_EQ(pixel(n, 30, 0), window) << "only a default button has the outer ring";
    EXPECT_NE(pixel(def, 30, 0), window);
    // No variant may leave a pure white pixel anywhere in its image.
    for (const QImage* image : {&n, &d, &h, &def})
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x)
                ASSERT_NE(image->pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

// With children, the 21×21 branch draws a box whose top edge passes through (10, 6). Closed shows
// both arms of a plus, through (8, 10) and (10, 8); open keeps only the horizontal arm; and a leaf
// draws nothing at the centre.
TEST_F(Primitives, BranchShowsPlusWhenClosedMinusWhenOpenNothingWithoutChildren) {
    auto closed = styledOption<QStyleOption>(style, QRect(0, 0, 21, 21),
                                             QStyle::State_Enabled | QStyle::State_Children);
    auto open = closed;
    open.state |= QStyle::State_Open;
    auto leaf = styledOption<QStyleOption>(style, QRect(0, 0, 21, 21), QStyle::State_Enabled);
    const QImage c = draw(QStyle::PE_IndicatorBranch, closed), o = draw(QStyle::PE_IndicatorBranch, open);
    EXPECT_EQ(pixel(c, 8, 10), textMid);
    EXPECT_EQ(pixel(c, 10, 8), textMid);
    EXPECT_EQ(pixel(o, 8, 10), textMid);
    EXPECT_NE(pixel(o, 10, 8), textMid);
    EXPECT_EQ(pixel(c, 10, 6), outline);
    EXPECT_EQ(pixel(draw(QStyle::PE_IndicatorBranch, leaf), 10, 10), kSentinel);
}

// The 9×20 handle places its dots at x = 3. Row 19, below the last image, is window colour, and
// the loop checks that no pixel is left pure blue.
TEST_F(Primitives, ToolBarHandleTilesItsDotsAndCoversItsRectangle) {
    auto option = styledOption<QStyleOption>(style, QRect(0, 0, 9, 20),
                                             QStyle::State_Enabled | QStyle::State_Horizontal);
    const QImage image = draw(QStyle::PE_IndicatorToolBarHandle, option);
    const QColor corner = blendColors(window, outline, 50);
    // Three 6-pixel images from y = (20 - 18) / 2 = 1, at x = 3.
    EXPECT_EQ(pixel(image, 3, 1), corner);
    // 13 = 1 + 6 + 6, the top-left of the third image.
    EXPECT_EQ(pixel(image, 3, 13), corner);
    EXPECT_EQ(pixel(image, 3, 19), window);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_NE(image.pixel(x, y), qRgb(0, 0, 255)) << x << "," << y;
}

// For both a north and a west shape, the base is drawn along the bottom of the 40×10 rect: outline
// on row 8 and lightened button on row 9, with the 10-pixel tabBarRect left out of row 8.
TEST_F(Primitives, TabBarBaseDrawsAlongTheBottomForEveryShape) {
    for (const auto shape : {QTabBar::RoundedNorth, QTabBar::RoundedWest}) {
        auto option = styledOption<QStyleOptionTabBarBase>(style, QRect(0, 0, 40, 10), QStyle::State_Enabled);
        option.shape = shape;
        option.tabBarRect = QRect(0, 0, 10, 10);
        const QImage image = draw(QStyle::PE_FrameTabBarBase, option);
        EXPECT_EQ(pixel(image, 20, 8), outline) << shape;
        EXPECT_EQ(pixel(image, 20, 9), palette.color(QPalette::Button).lighter(105)) << shape;
        EXPECT_EQ(pixel(image, 5, 8), kSentinel) << "the tabs' place is left out";
    }
}

// A positive PM_TabBarBaseOverlap is required first. With a 40-pixel-wide tab bar on a north
// frame, the top row is left open under the tabs, at x = 20, and drawn at x = 60. Right to left
// moves the gap to the right end, so x = 80 is open and x = 40 is drawn.
TEST_F(Primitives, TabWidgetFrameLeavesTheTabBarsPlaceOpen) {
    const int overlap = style.pixelMetric(QStyle::PM_TabBarBaseOverlap);
    ASSERT_GT(overlap, 0);
    auto option =
        styledOption<QStyleOptionTabWidgetFrame>(style, QRect(0, 0, 100, 60), QStyle::State_Enabled);
    option.shape = QTabBar::RoundedNorth;
    option.tabBarSize = QSize(40, 20);
    QImage image = draw(QStyle::PE_FrameTabWidget, option);
    EXPECT_EQ(pixel(image, 20, 0), kSentinel) << "under the tabs";
    EXPECT_EQ(pixel(image, 60, 0), outline);
    EXPECT_EQ(pixel(image, 0, 30), outline);
    EXPECT_EQ(pixel(image, 60, 1), palette.color(QPalette::Button).lighter(105));
    option.direction = Qt::RightToLeft;
    image = draw(QStyle::PE_FrameTabWidget, option);
    EXPECT_EQ(pixel(image, 80, 0), kSentinel);
    EXPECT_EQ(pixel(image, 40, 0), outline);
}
