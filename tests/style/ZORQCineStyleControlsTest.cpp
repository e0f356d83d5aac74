/*
 * Checks how ZORQCineStyle draws plain control elements (progress bars, tabs, menu items and
 * separators, header sections, menu-bar items and tool-box tabs) pixel by pixel. The expected
 * colours come from the style's standard palette. The Controls fixture renders through
 * renderStyled, either at the option's size or on a larger canvas given by the caller, and
 * progress builds enabled horizontal progress-bar options. Busy-bar tests write the style's
 * private animateStep through ZORQCineStyleTestAccess, which freezes the animation at a chosen
 * step for each draw. The expected positions follow the geometry worked out in each test's
 * comments, so a change of margins or offsets in the style moves them.
 */
#include "StyleTestSupport.h"
#include "style/ZORQCineStyleDrawing.h"

#include <gtest/gtest.h>

using namespace ZORQCineStyleDrawing;

namespace {

struct Controls : ::testing::Test {
    ZORQCineStyle style;
    QPalette palette = style.standardPalette();
    QColor window = palette.color(QPalette::Window);
    // Outline as the style is expected to derive it: the window colour darkened by 178.
    QColor outline = window.darker(178);
    QColor highlight = palette.color(QPalette::Highlight);
    QColor base = palette.color(QPalette::Base);
    QColor text = palette.color(QPalette::Text);

    // An empty size draws on a canvas exactly the option's rect. A non-empty size gives a separate
    // canvas, which the degenerate tests need because an empty or negative rect would make an
    // empty image.
    template <typename Option>
    QImage draw(QStyle::ControlElement element, const Option& option, QSize size = {}) {
        return renderStyled(size.isEmpty() ? option.rect.size() : size,
                            [&](QPainter* p) { style.drawControl(element, &option, p); });
    }

    // Enabled and horizontal, 100 x 20 by default. Callers pass minimum == maximum for busy or
    // degenerate bars, and a negative value for the below-minimum and -1 cases.
    QStyleOptionProgressBar progress(int minimum, int maximum, int value, QSize size = {100, 20}) {
        auto o = styledOption<QStyleOptionProgressBar>(style, QRect(QPoint(), size),
                                                       QStyle::State_Enabled | QStyle::State_Horizontal);
        o.minimum = minimum;
        o.maximum = maximum;
        o.progress = value;
        return o;
    }
    // A pixel counts as filled when it is the highlight or the highlight lightened by 105, the two
    // colours accepted for stripes.
    bool isStripe(const Rgb& c) const { return c == highlight || c == highlight.lighter(105); }
};

} // namespace

// Each case fills half the bar and probes a quarter from each end. Direction and inversion choose
// the filled side of horizontal bars, while vertical bars fill from the bottom unless inverted.
TEST_F(Controls, ProgressBarFillsFromTheRightEnd) {
    struct Case {
        Qt::LayoutDirection direction;
        bool inverted, vertical;
        bool fromStart; // the filled half is at the start (left, or top for vertical)
    };
    const Case cases[] = {
        {Qt::LeftToRight, false, false, true}, {Qt::RightToLeft, false, false, false},
        {Qt::LeftToRight, true, false, false}, {Qt::RightToLeft, true, false, true},
        {Qt::LeftToRight, false, true, false}, // vertical bars grow from the bottom
        {Qt::LeftToRight, true, true, true},
    };
    for (const Case& c : cases) {
        // Vertical cases are 20 x 100.
        auto option = progress(0, 100, 50, c.vertical ? QSize(20, 100) : QSize(100, 20));
        option.direction = c.direction;
        option.invertedAppearance = c.inverted;
        // The state's horizontal flag is cleared so the style treats the bar as vertical.
        if (c.vertical)
            option.state &= ~QStyle::State_Horizontal;
        const QImage image = draw(QStyle::CE_ProgressBarContents, option);
        // Probes at 20 and 80 along the bar, on its middle line across.
        const Rgb start = c.vertical ? pixel(image, 10, 20) : pixel(image, 20, 10);
        const Rgb end = c.vertical ? pixel(image, 10, 80) : pixel(image, 80, 10);
        EXPECT_EQ(isStripe(start), c.fromStart) << c.direction << c.inverted << c.vertical;
        EXPECT_EQ(isStripe(end), !c.fromStart) << c.direction << c.inverted << c.vertical;
    }
}

TEST_F(Controls, EmptyProgressBarIsFourPixelsWithCornerPoints) {
    const QColor buttonTint35 = blendColors(palette.color(QPalette::Button), highlight, 35);
    // For 0 and -20 the empty bar must look the same.
    for (const int value : {0, -20}) { // below the minimum counts as the minimum
        const QImage image = draw(QStyle::CE_ProgressBarContents, progress(0, 100, value));
        // P spans x 2..5: the start line at 2, end line at 5, corner points on top at 3.
        EXPECT_EQ(pixel(image, 3, 2), buttonTint35);
        EXPECT_EQ(pixel(image, 2, 10), buttonTint35);
        EXPECT_EQ(pixel(image, 5, 10), buttonTint35);
        // x 10 lies past the 4-pixel block and stays untouched.
        EXPECT_EQ(pixel(image, 10, 10), kSentinel);
    }
    // progress -1 draws nothing.
    EXPECT_EQ(pixel(draw(QStyle::CE_ProgressBarContents, progress(0, 100, -1)), 3, 2), kSentinel);
}

TEST_F(Controls, BusyBarSlidesAsATriangleWave) {
    // 100 wide: maxWidth 96, slide 64, block 32 wide; step = animateStep * 64 / 25.
    auto* d = ZORQCineStyleTestAccess::data(style);
    // minimum = maximum = 0 makes a busy bar, which moves with animateStep instead of showing
    // progress.
    auto option = progress(0, 0, 0);
    const auto blockLeft = [&](int animateStep) {
        // Set before each draw, so each call sees exactly this step.
        d->animateStep = animateStep;
        const QImage image = draw(QStyle::CE_ProgressBarContents, option);
        for (int x = 0; x < 100; ++x)
            if (isStripe(pixel(image, x, 10)))
                return x - 3; // stripes start one pixel inside the outline at 2 + pos
        return -1;
    };
    EXPECT_EQ(blockLeft(0), 0);
    EXPECT_EQ(blockLeft(10), 25);           // step 25
    EXPECT_EQ(blockLeft(25), 64);           // step 64: the turning point
    // Step 89 is 25 past the turning point at 64, so the block has come back to 64 - 25 = 39.
    EXPECT_EQ(blockLeft(35), 64 - 89 % 64); // step 89, on the way back
    EXPECT_EQ(blockLeft(50), 0);            // step 128: one full period
    // A copy of the busy option with text added must still leave the centre untouched.
    EXPECT_EQ(pixel(draw(QStyle::CE_ProgressBarLabel,
                         [&] {
                             auto o = option;
                             o.text = QStringLiteral("busy");
                             return o;
                         }()),
                    50, 10),
              kSentinel)
        << "busy bars carry no label";
}

TEST_F(Controls, DegenerateProgressBarsDrawWithoutDividingByZero) {
    auto* d = ZORQCineStyleTestAccess::data(style);
    d->animateStep = 7;
    // Widths or heights below 5, zero and negative sizes, each paired with a busy bar (0..0) and
    // with empty ranges (5..5), at and below the minimum.
    for (const QSize size : {QSize(4, 20), QSize(5, 5), QSize(0, 0), QSize(-3, 10), QSize(20, 4)}) {
        for (auto option : {progress(0, 0, 0, size), progress(5, 5, 4, size), progress(5, 5, 5, size)}) {
            option.text = QStringLiteral("x");
            // At least 1 pixel plus a 4-pixel margin, so the canvas is valid even when the rect is
            // empty or negative.
            const QSize canvas(std::max(size.width(), 1) + 4, std::max(size.height(), 1) + 4);
            draw(QStyle::CE_ProgressBarGroove, option, canvas);
            draw(QStyle::CE_ProgressBarContents, option, canvas);
            draw(QStyle::CE_ProgressBarLabel, option, canvas);
        }
    }
    // The test passes once every draw has returned.
    SUCCEED();
}

TEST_F(Controls, ProgressLabelIsBaseOverTheBarAndTextBeyondIt) {
    // A half-done 200-wide bar, so its fill ends at x 100. Fourteen M characters make a label wide
    // enough to cross both halves.
    auto option = progress(0, 100, 50, {200, 30});
    option.text = QStringLiteral("MMMMMMMMMMMMMM");
    const QImage image = draw(QStyle::CE_ProgressBarLabel, option);
    int baseLeft = 0, textLeft = 0, baseRight = 0, textRight = 0;
    // Counts base and text pixels separately left and right of x 100. Base must appear only over
    // the fill and text only beyond it.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x) {
            const Rgb c = pixel(image, x, y);
            (x < 100 ? (c == base   ? baseLeft
                        : c == text ? textLeft
                                    : x)
                     : (c == base   ? baseRight
                        : c == text ? textRight
                                    : x))++;
        }
    EXPECT_GT(baseLeft, 10);
    EXPECT_EQ(textLeft, 0);
    EXPECT_GT(textRight, 10);
    EXPECT_EQ(baseRight, 0);
}

TEST_F(Controls, TabShapes) {
    // West and East tabs get a 30 x 60 rect, taller than wide, so their outer edge runs down the
    // left or right side.
    const auto tab = [&](QTabBar::Shape shape, QStyleOptionTab::TabPosition position, bool selected) {
        auto o = styledOption<QStyleOptionTab>(style, QRect(0, 0, 60, 30),
                                               QStyle::State_Enabled |
                                                   (selected ? QStyle::State_Selected : QStyle::State_None));
        if (shape == QTabBar::RoundedWest || shape == QTabBar::RoundedEast)
            o.rect = QRect(0, 0, 30, 60);
        o.shape = shape;
        o.position = position;
        return o;
    };
    // A selected tab's outer edge is at the border; an unselected one sits 3 pixels lower.
    QImage image = draw(QStyle::CE_TabBarTabShape, tab(QTabBar::RoundedNorth, QStyleOptionTab::Middle, true));
    EXPECT_EQ(pixel(image, 30, 0), outline);
    image = draw(QStyle::CE_TabBarTabShape, tab(QTabBar::RoundedNorth, QStyleOptionTab::Middle, false));
    EXPECT_EQ(pixel(image, 30, 0), kSentinel);
    EXPECT_EQ(pixel(image, 30, 3), outline);
    // Equal red and blue on an unselected tab body shows it has no tint.
    EXPECT_EQ(pixel(image, 30, 10).red(), pixel(image, 30, 10).blue()) << "grey body";
    // The only tab is always drawn as selected.
    image = draw(QStyle::CE_TabBarTabShape, tab(QTabBar::RoundedNorth, QStyleOptionTab::OnlyOneTab, false));
    EXPECT_EQ(pixel(image, 30, 0), outline);
    // South and West put the outer edge at the bottom and at the left.
    image = draw(QStyle::CE_TabBarTabShape, tab(QTabBar::RoundedSouth, QStyleOptionTab::Middle, true));
    EXPECT_EQ(pixel(image, 30, 29), outline);
    image = draw(QStyle::CE_TabBarTabShape, tab(QTabBar::RoundedWest, QStyleOptionTab::Middle, false));
    EXPECT_EQ(pixel(image, 3, 30), outline);
    EXPECT_EQ(pixel(image, 0, 30), kSentinel);
    // The first unselected tab's start edge moves one pixel in; right to left it is at the right.
    auto first = tab(QTabBar::RoundedNorth, QStyleOptionTab::Beginning, false);
    image = draw(QStyle::CE_TabBarTabShape, first);
    // A Beginning tab left to right has its start edge at x 1. Mirrored, the same edge moves to x
    // 58.
    EXPECT_EQ(pixel(image, 1, 15), outline);
    first.direction = Qt::RightToLeft;
    image = draw(QStyle::CE_TabBarTabShape, first);
    EXPECT_EQ(pixel(image, 58, 15), outline);
    // Triangular tabs are the base style's.
    auto triangular = tab(QTabBar::TriangularNorth, QStyleOptionTab::Middle, true);
    image = draw(QStyle::CE_TabBarTabShape, triangular);
    // The base style draws triangular tabs, so the top row lacks this style's outline.
    EXPECT_NE(pixel(image, 30, 0), outline);
}

// The selected tab's light inner side line is the left one and its dark one the right one, whichever way
// the tabs run; mirroring moves the start and end sides, so the lines sit one pixel further in on the side
// of a last tab or of a first tab after a corner widget.
TEST_F(Controls, SelectedTabLightSideStaysLeftInBothDirections) {
    for (const QTabBar::Shape shape : {QTabBar::RoundedNorth, QTabBar::RoundedSouth})
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft})
            for (const auto position :
                 {QStyleOptionTab::Middle, QStyleOptionTab::End, QStyleOptionTab::Beginning}) {
                auto o = styledOption<QStyleOptionTab>(style, QRect(0, 0, 60, 30),
                                                       QStyle::State_Enabled | QStyle::State_Selected);
                o.shape = shape;
                o.direction = direction;
                o.position = position;
                // A left corner widget makes a Beginning tab count as the first tab after a corner
                // widget.
                o.cornerWidgets = QStyleOptionTab::LeftCornerWidget;
                // Colors gives the tabLight and buttonDark colours that the style uses for this
                // option, with no widget passed.
                const Colors c(&o, nullptr);
                // Worked values: left to right, Beginning gives left = 1 + 1 = 2, right = 58.
                // Right to left, Beginning gives left = 1, right = 58 - 1 = 57. Right to left, End
                // gives left = 2, right = 58.
                const int start = position == QStyleOptionTab::Beginning ? 1 : 0;
                const int end = position == QStyleOptionTab::End ? 1 : 0;
                const bool rtl = direction == Qt::RightToLeft;
                const int left = 1 + (rtl ? end : start);
                const int right = 58 - (rtl ? start : end);
                const QImage image = draw(QStyle::CE_TabBarTabShape, o);
                SCOPED_TRACE(testing::Message() << "shape " << shape << ", direction " << direction
                                                << ", position " << position);
                EXPECT_EQ(pixel(image, left, 15), c.tabLight);
                EXPECT_EQ(pixel(image, right, 15), c.buttonDark);
                // The outline stays outside both lines.
                EXPECT_EQ(pixel(image, left - 1, 15), outline);
                EXPECT_EQ(pixel(image, right + 1, 15), outline);
            }
}

TEST_F(Controls, MenuItemCheckMarks) {
    // The tab character splits the label from the shortcut, and maxIconWidth 0 reserves no icon
    // width.
    const auto item = [&](QStyleOptionMenuItem::CheckType type, bool checked, bool selected) {
        auto o = styledOption<QStyleOptionMenuItem>(
            style, QRect(0, 0, 120, 22),
            QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None));
        o.menuItemType = QStyleOptionMenuItem::Normal;
        o.checkType = type;
        o.checked = checked;
        o.text = QStringLiteral("Item\tCtrl+I");
        o.maxIconWidth = 0;
        return o;
    };
    // The check rectangle is at (7, 11 - 6), 13 x 13; its centre is (13, 11).
    QImage image = draw(QStyle::CE_MenuItem, item(QStyleOptionMenuItem::NonExclusive, true, false));
    EXPECT_EQ(pixel(image, 13, 11), text);
    // (8, 6) is just inside the top-left of the 13 x 13 box, which is filled with base.
    EXPECT_EQ(pixel(image, 8, 6), base);
    // The background of an unselected item is the window colour lightened by 103.
    EXPECT_EQ(pixel(image, 60, 1), window.lighter(103));
    image = draw(QStyle::CE_MenuItem, item(QStyleOptionMenuItem::NonExclusive, false, false));
    EXPECT_EQ(pixel(image, 13, 11), base);
    image = draw(QStyle::CE_MenuItem, item(QStyleOptionMenuItem::Exclusive, true, false));
    // The exclusive (radio) mark is drawn in WindowText, not Text.
    EXPECT_EQ(pixel(image, 13, 11), palette.color(QPalette::WindowText));
    image = draw(QStyle::CE_MenuItem, item(QStyleOptionMenuItem::NotCheckable, false, true));
    // The background of a selected row is the highlight lightened by 110.
    EXPECT_EQ(pixel(image, 60, 0), highlight.lighter(110));
    // The shortcut after the tab is drawn at the right.
    int shortcutPixels = 0;
    // Compares each pixel with the last pixel of its row, the background, so pixels that differ in
    // 90..119 belong to the right-aligned shortcut.
    for (int y = 0; y < 22; ++y)
        for (int x = 90; x < 120; ++x)
            shortcutPixels += pixel(image, x, y) != pixel(image, 119, y);
    EXPECT_GT(shortcutPixels, 10);
}

TEST_F(Controls, CheckedMenuItemWithIconSitsOnASunkenPanel) {
    auto item = styledOption<QStyleOptionMenuItem>(style, QRect(0, 0, 120, 22), QStyle::State_Enabled);
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.checkType = QStyleOptionMenuItem::NonExclusive;
    item.text = QStringLiteral("With icon");
    // A solid red icon makes its pixels easy to pick out from every style colour checked.
    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    item.icon = QIcon(icon);
    // The panel is 20 x 20 at (1, 2); its frame's top line runs along y = 2.
    QImage image = draw(QStyle::CE_MenuItem, item);
    EXPECT_EQ(pixel(image, 10, 2), window.lighter(103)) << "unchecked: no panel";
    item.checked = true;
    image = draw(QStyle::CE_MenuItem, item);
    EXPECT_EQ(pixel(image, 10, 2), outline);
    // The icon is centred on the 20-pixel check column, then moved one pixel right and down.
    EXPECT_EQ(pixel(image, 3, 4), QColor(Qt::red));
    EXPECT_NE(pixel(image, 2, 4), QColor(Qt::red));
    EXPECT_NE(pixel(image, 3, 3), QColor(Qt::red));
}

TEST_F(Controls, MenuSeparatorLeavesRoomForItsText) {
    auto separator = styledOption<QStyleOptionMenuItem>(style, QRect(0, 0, 120, 20), QStyle::State_Enabled);
    separator.menuItemType = QStyleOptionMenuItem::Separator;
    // The line colour of the separator is the half-way blend of window and outline.
    const QColor corner = blendColors(window, outline, 50);
    // The line runs through the centre row, 9 of 0..19.
    QImage image = draw(QStyle::CE_MenuItem, separator);
    EXPECT_EQ(pixel(image, 5, 9), corner);
    EXPECT_EQ(pixel(image, 114, 9), corner);
    separator.text = QStringLiteral("Group");
    // With text, the line starts after the text's advance plus 5, measured with the option's own
    // font metrics.
    const int gap = separator.fontMetrics.horizontalAdvance(separator.text) + 5;
    image = draw(QStyle::CE_MenuItem, separator);
    EXPECT_NE(pixel(image, 5 + gap - 1, 9), corner);
    EXPECT_EQ(pixel(image, 5 + gap, 9), corner);
    // Mirrored, the line ends at 114 - gap and the text takes the right-hand side.
    separator.direction = Qt::RightToLeft;
    image = draw(QStyle::CE_MenuItem, separator);
    EXPECT_EQ(pixel(image, 114 - gap, 9), corner);
    EXPECT_NE(pixel(image, 115 - gap, 9), corner);
}

TEST_F(Controls, HeaderAndMenuBarPanels) {
    auto header = styledOption<QStyleOptionHeader>(style, QRect(0, 0, 50, 20), QStyle::State_Enabled);
    QImage image = draw(QStyle::CE_HeaderSection, header);
    EXPECT_EQ(pixel(image, 20, 0), outline);
    // A fixed grey, 0x60 in each channel, lies just under the header's top outline.
    EXPECT_EQ(pixel(image, 20, 1), QColor(0x60, 0x60, 0x60));
    auto menuBarItem = styledOption<QStyleOptionMenuItem>(style, QRect(0, 0, 50, 20),
                                                          QStyle::State_Enabled | QStyle::State_Selected);
    menuBarItem.text = QStringLiteral("File");
    image = draw(QStyle::CE_MenuBarItem, menuBarItem);
    EXPECT_EQ(pixel(image, 20, 0), outline);
    // An unselected menu-bar item shows plain window colour, with no frame.
    menuBarItem.state = QStyle::State_Enabled;
    image = draw(QStyle::CE_MenuBarItem, menuBarItem);
    EXPECT_EQ(pixel(image, 2, 2), window);
}

TEST_F(Controls, ToolBoxTabIsAnOutlineWithoutText) {
    auto option = styledOption<QStyleOptionToolBox>(style, QRect(0, 0, 100, 20), QStyle::State_Enabled);
    option.text = QStringLiteral("Hidden title");
    const QImage image = draw(QStyle::CE_ToolBoxTab, option);
    EXPECT_EQ(pixel(image, 10, 0), outline);
    EXPECT_EQ(pixel(image, 10, 1), base);
    // Column 10, rows 4..15, stays sentinel: the inside is not filled and the title is not drawn.
    for (int y = 4; y < 16; ++y)
        EXPECT_EQ(pixel(image, 10, y), kSentinel) << y;
}
