/*
 * Checks ZORQCineStyle as a whole: that it wraps Qt's Windows style, its standard and polished
 * palettes, its pixel metrics, and what polish and unpolish set on widgets. It also checks the
 * drawing helpers blendColors, drawGradientRect and drawHandleDots, and the sizes and colour
 * tables of the XPM images. The AnimatedStyle tests reach the style's private state through
 * ZORQCineStyleTestAccess. They watch one timer, the list of animated busy progress bars and the
 * animation step as bars are shown, hidden, deleted and repainted. The last two tests grab whole
 * buttons and fields enabled and disabled, and require the disabled look to be dimmer and
 * different.
 */
#include "StyleTestSupport.h"
#include "style/ZORQCineStyleDrawing.h"
#include "style/ZORQCineStyleImages.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace ZORQCineStyleDrawing;

// baseStyle must exist and be the Windows style by name, ignoring case, while the meta-object
// reports the class's own name.
TEST(ZORQCineStyle, WrapsTheWindowsStyle) {
    ZORQCineStyle style;
    ASSERT_NE(style.baseStyle(), nullptr);
    EXPECT_EQ(style.baseStyle()->name().toLower(), QStringLiteral("windows"));
    EXPECT_STREQ(style.metaObject()->className(), "ZORQCineStyle");
}

// Each row gives a role's colour in the Active, Inactive and Disabled groups; failures print the
// role.
TEST(ZORQCineStyle, StandardPaletteHasTheDarkColours) {
    struct Row {
        QPalette::ColorRole role;
        QRgb active, inactive, disabled;
    };
    const Row rows[] = {
        {QPalette::WindowText, 0xC7C7C7, 0xC7C7C7, 0x606060},
        {QPalette::Button, 0x404040, 0x404040, 0x404040},
        {QPalette::Light, 0xFFFFFF, 0xFFFFFF, 0x272727},
        {QPalette::Midlight, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
        {QPalette::Dark, 0x272727, 0x272727, 0x272727},
        {QPalette::Mid, 0x808080, 0x808080, 0x808080},
        {QPalette::Text, 0xC7C7C7, 0xA7A7A7, 0x606060},
        {QPalette::BrightText, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
        {QPalette::ButtonText, 0xC7C7C7, 0xC7C7C7, 0xC7C7C7},
        {QPalette::Base, 0x313131, 0x313131, 0x404040},
        {QPalette::Window, 0x404040, 0x404040, 0x404040},
        {QPalette::Shadow, 0x000000, 0x000000, 0x000000},
        {QPalette::Highlight, 0x8AB307, 0x8AB307, 0x41462E},
        {QPalette::HighlightedText, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
    };
    const QPalette palette = ZORQCineStyle().standardPalette();
    for (const Row& row : rows) {
        EXPECT_EQ(palette.color(QPalette::Active, row.role), QColor(row.active)) << row.role;
        EXPECT_EQ(palette.color(QPalette::Inactive, row.role), QColor(row.inactive)) << row.role;
        EXPECT_EQ(palette.color(QPalette::Disabled, row.role), QColor(row.disabled)) << row.role;
    }
    // Roles not in the table are derived in every group: AlternateBase is Base through
    // darker(110), and both link roles equal Text.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(palette.color(group, QPalette::AlternateBase),
                  palette.color(group, QPalette::Base).darker(110));
        EXPECT_EQ(palette.color(group, QPalette::Link), palette.color(group, QPalette::Text));
        EXPECT_EQ(palette.color(group, QPalette::LinkVisited), palette.color(group, QPalette::Text));
    }
    // Inactive Link follows the inactive Text value from the table, not the active one, so the
    // derivation is made per group.
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Link), QColor(0xA7A7A7));
}

// QPalette::setColor without a group sets all three groups, so each group's AlternateBase must
// come from that one Base through darker(110).
TEST(ZORQCineStyle, PolishedPaletteTakesAlternateBaseFromBase) {
    ZORQCineStyle style;
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(100, 120, 140));
    style.polish(palette);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(palette.color(group, QPalette::AlternateBase), QColor(100, 120, 140).darker(110));
}

// Each table row is the metric asked for with no option and no widget. Later checks show the
// widget, the slider's ticks and a tab's icon changing the answer, and show that unlisted metrics
// come from the Windows style.
TEST(ZORQCineStyle, PixelMetrics) {
    ZORQCineStyle style;
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    const std::pair<QStyle::PixelMetric, int> table[] = {
        {QStyle::PM_ButtonDefaultIndicator, 0},
        {QStyle::PM_ButtonShiftHorizontal, 1},
        {QStyle::PM_ButtonShiftVertical, 1},
        {QStyle::PM_DefaultFrameWidth, 2},
        {QStyle::PM_MaximumDragDistance, -1},
        {QStyle::PM_ScrollBarExtent, 16},
        {QStyle::PM_ScrollBarSliderMin, 26},
        {QStyle::PM_SliderThickness, 15},
        {QStyle::PM_SliderControlThickness, 11},
        {QStyle::PM_SliderLength, 11},
        {QStyle::PM_SliderTickmarkOffset, 5},
        {QStyle::PM_SliderSpaceAvailable, 16},
        {QStyle::PM_DockWidgetSeparatorExtent, 6},
        {QStyle::PM_DockWidgetHandleExtent, 20},
        {QStyle::PM_ProgressBarChunkWidth, 1},
        {QStyle::PM_SplitterWidth, 6},
        {QStyle::PM_MenuBarPanelWidth, 1},
        {QStyle::PM_MenuBarItemSpacing, 3},
        {QStyle::PM_MenuBarVMargin, 2},
        {QStyle::PM_MenuBarHMargin, 0},
        {QStyle::PM_MdiSubWindowFrameWidth, 4},
        {QStyle::PM_ToolBarFrameWidth, 2},
        {QStyle::PM_ToolBarHandleExtent, 9},
        {QStyle::PM_ToolBarItemSpacing, 1},
        {QStyle::PM_ToolBarItemMargin, 1},
        {QStyle::PM_ToolBarSeparatorExtent, 2},
        {QStyle::PM_ToolBarIconSize, 24},
    };
    for (const auto& [metric, value] : table)
        EXPECT_EQ(style.pixelMetric(metric), value) << metric;

    QMenu menu;
    QLabel label;
    // A menu gets a 1-pixel frame, while a label gets 2.
    EXPECT_EQ(style.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &menu), 1);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &label), 2);

    // With a slider option, the space depends on the ticks: 15 without, 16 with one side, 17 with
    // both. The table's 16 is the value with no option.
    QStyleOptionSlider slider;
    for (const auto& [ticks, space] : {std::pair{QSlider::NoTicks, 15},
                                       {QSlider::TicksAbove, 16},
                                       {QSlider::TicksBelow, 16},
                                       {QSlider::TicksBothSides, 17}}) {
        slider.tickPosition = ticks;
        EXPECT_EQ(style.pixelMetric(QStyle::PM_SliderSpaceAvailable, &slider), space) << ticks;
    }

    // Without an icon, the tab's vertical space is the Windows style's; an 8×8 icon makes it 15.
    QStyleOptionTab tab;
    EXPECT_EQ(style.pixelMetric(QStyle::PM_TabBarTabVSpace, &tab),
              windows->pixelMetric(QStyle::PM_TabBarTabVSpace, &tab));
    QPixmap icon(8, 8);
    icon.fill(Qt::red);
    tab.icon = QIcon(icon);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_TabBarTabVSpace, &tab), 15);
    // Metrics the style leaves alone are the Windows style's.
    EXPECT_EQ(style.pixelMetric(QStyle::PM_IndicatorWidth), windows->pixelMetric(QStyle::PM_IndicatorWidth));
    EXPECT_EQ(style.pixelMetric(QStyle::PM_MenuHMargin), windows->pixelMetric(QStyle::PM_MenuHMargin));
}

// Hover is cleared first so the checks show polish setting it. A push button gains WA_Hover and a
// label does not, and a menu bar and a widget whose parent is a tool bar get the Window background
// role. Unpolish clears the button's hover and gives the menu bar the Button role.
TEST(ZORQCineStyle, PolishSetsHoverAndBackgroundAndUnpolishUndoesIt) {
    ZORQCineStyle style;
    QPushButton button;
    QLabel label;
    QMenuBar menuBar;
    QToolBar toolBar;
    QLabel onToolBar(&toolBar);
    for (QWidget* w : {static_cast<QWidget*>(&button), static_cast<QWidget*>(&label),
                       static_cast<QWidget*>(&menuBar), static_cast<QWidget*>(&onToolBar)}) {
        w->setAttribute(Qt::WA_Hover, false);
        style.polish(w);
    }
    EXPECT_TRUE(button.testAttribute(Qt::WA_Hover));
    EXPECT_FALSE(label.testAttribute(Qt::WA_Hover));
    EXPECT_EQ(menuBar.backgroundRole(), QPalette::Window);
    EXPECT_EQ(onToolBar.backgroundRole(), QPalette::Window);
    style.unpolish(&button);
    style.unpolish(&menuBar);
    EXPECT_FALSE(button.testAttribute(Qt::WA_Hover));
    EXPECT_EQ(menuBar.backgroundRole(), QPalette::Button);
}

// percent weights the first colour and the rest weights the second, with each channel term
// truncated separately. 199 × 50 / 100 = 99 and 101 × 50 / 100 = 50 give 149, not 150. At 0 the
// result takes the second colour's RGB but keeps the first colour's alpha of 77.
TEST(ZORQCineStyleDrawing, BlendColors) {
    struct Case {
        QColor a, b;
        int percent;
        QColor expected;
    };
    const Case cases[] = {
        {QColor(199, 0, 0), QColor(101, 0, 0), 50, QColor(149, 0, 0)}, // each term truncates on its own
        {QColor(10, 20, 30), QColor(200, 100, 50), 100, QColor(10, 20, 30)},
        {QColor(10, 20, 30, 77), QColor(200, 100, 50, 255), 0, QColor(200, 100, 50, 77)},
        {QColor(0x40, 0x40, 0x40), QColor(0x8A, 0xB3, 0x07), 35,
         QColor(0x40 * 35 / 100 + 0x8A * 65 / 100, 0x40 * 35 / 100 + 0xB3 * 65 / 100,
                0x40 * 35 / 100 + 0x07 * 65 / 100)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blendColors(c.a, c.b, c.percent).rgba(), c.expected.rgba()) << c.percent;
}

// Draws a 10×20 gradient, then checks that QPixmapCache holds an entry under gradientCacheKey for
// that rect and those colours. It draws the same size again at (20, 15): each row of column 3 must
// equal column 23 shifted down by 15. The zero-width rect must draw nothing.
TEST(ZORQCineStyleDrawing, GradientRectRendersOnceAndRunsTopToBottom) {
    const QColor top(200, 10, 10), bottom(10, 10, 200);
    QImage image = renderStyled(QSize(40, 40), [&](QPainter* p) {
        drawGradientRect(p, QRect(0, 0, 10, 20), top, bottom);
        QPixmap cached;
        EXPECT_TRUE(QPixmapCache::find(gradientCacheKey(QRect(0, 0, 10, 20), top, bottom), &cached));
        drawGradientRect(p, QRect(20, 15, 10, 20), top, bottom);
        drawGradientRect(p, QRect(0, 0, 0, 5), top, bottom); // empty: nothing, no warning
    });
    EXPECT_TRUE(near(pixel(image, 5, 0), top));
    EXPECT_TRUE(near(pixel(image, 5, 19), bottom));
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(image.pixel(3, y), image.pixel(23, 15 + y)) << y;
}

TEST(ZORQCineStyleDrawing, HandleDotsTileAlongTheRectangle) {
    ZORQCineStyle style;
    const auto option = styledOption<QStyleOption>(style, QRect(0, 0, 20, 20), QStyle::State_Enabled);
    const QImage image = renderStyled(QSize(20, 20), [&](QPainter* p) {
        // The strip given is 3 wide and 12 high at (2, 1); a third dot would start at y = 1 + 2 ×
        // 5 = 11, and there is no room for it.
        drawHandleDots(p, &option, nullptr, QRect(2, 1, 3, 12), Qt::Horizontal);
    });
    // 12 / (3 + 2) = 2 dots, at the top and 5 pixels down; the top-left pixel of each is painted.
    EXPECT_NE(pixel(image, 2, 1), kSentinel);
    EXPECT_NE(pixel(image, 2, 6), kSentinel);
    EXPECT_EQ(pixel(image, 2, 11), kSentinel);
    EXPECT_EQ(pixel(image, 4, 1), kSentinel); // the image's transparent corner
}

// Loads each XPM through QImage and checks its size and indexed colour table. Entries marked none
// need only zero alpha, and the others must match exactly. The colour counts must agree first, so
// the inner loop never indexes past the expected table.
TEST(ZORQCineStyleImages, SizesAndColourTablesMatchTheirUse) {
    namespace I = ZORQCineStyleImages;
    // none (0) marks a transparent entry, whose RGB is not compared.
    const QRgb none = 0;
    struct Image {
        const char* name;
        const char* const* xpm;
        int w, h;
        std::vector<QRgb> colours; // none for transparent
    };
    const std::vector<QRgb> slider{none, 0xFF979797, 0xFFC9C9C9, 0xFFC1C1C1};
    const std::vector<QRgb> round{none, 0xFFBFBFBF, 0xFF979797, 0xFFFAFAFA, 0xFFFAFAFA, 0xFFFAFAFA};
    const std::vector<QRgb> arrow{none, 0xFFBFBFBF};
    const std::vector<QRgb> dots{none, 0xFFC5C5C5, 0xFFEEEEEE, 0xFFFAFAFA};
    const std::vector<QRgb> grip{none, 0xFFBFBFBF, 0xFF979797};
    const Image images[] = {
        {"checkCross", I::checkCrossXpm, 9, 9, {0xFF323232, 0xFF979797, none}},
        {"checkCrossHighlight", I::checkCrossHighlightXpm, 9, 9, {0xFF828282, 0xFF8AB307, 0xFF929292, none}},
        {"arrowUp", I::arrowUpXpm, 7, 4, arrow},
        {"arrowDown", I::arrowDownXpm, 7, 4, arrow},
        {"arrowLeft", I::arrowLeftXpm, 4, 7, arrow},
        {"arrowRight", I::arrowRightXpm, 4, 7, arrow},
        {"circleOutline", I::circleOutlineXpm, 13, 13, {0xFF828282, none, none, none, none}},
        {"radioOutline", I::radioOutlineXpm, 13, 13, {0xFF000000, none}},
        {"radioOuterDots", I::radioOuterDotsXpm, 13, 13, {0xFF000000, none}},
        {"radioInnerDots", I::radioInnerDotsXpm, 13, 13, {0xFF000000, none}},
        {"radioFocusRing", I::radioFocusRingXpm, 11, 11, {none, 0xFF567CB6, 0xFF7AA1DB, 0xFFABC3E8}},
        {"radioDot", I::radioDotXpm, 13, 13, {none, 0xFFAA00AA, 0xFFBB00BB}},
        {"toolBarHandleDots", I::toolBarHandleDotsXpm, 6, 6, dots},
        {"handleDot", I::handleDotXpm, 3, 3, dots},
        {"sliderHandleRight", I::sliderHandleRightXpm, 15, 11, slider},
        {"sliderHandleLeft", I::sliderHandleLeftXpm, 15, 11, slider},
        {"sliderHandleDown", I::sliderHandleDownXpm, 11, 15, slider},
        {"sliderHandleUp", I::sliderHandleUpXpm, 11, 15, slider},
        {"buttonRoundLeft", I::buttonRoundLeftXpm, 16, 16, round},
        {"buttonRoundRight", I::buttonRoundRightXpm, 16, 16, round},
        {"buttonRoundTop", I::buttonRoundTopXpm, 16, 16, round},
        {"buttonRoundBottom", I::buttonRoundBottomXpm, 16, 16, round},
        {"gripVertical", I::gripVerticalXpm, 10, 18, grip},
        {"gripHorizontal", I::gripHorizontalXpm, 18, 10, grip},
    };
    for (const Image& image : images) {
        const QImage loaded(image.xpm);
        ASSERT_FALSE(loaded.isNull()) << image.name;
        EXPECT_EQ(loaded.size(), QSize(image.w, image.h)) << image.name;
        ASSERT_EQ(loaded.colorCount(), int(image.colours.size())) << image.name;
        for (int i = 0; i < loaded.colorCount(); ++i) {
            if (image.colours[i] == none)
                EXPECT_EQ(qAlpha(loaded.color(i)), 0) << image.name << " " << i;
            else
                EXPECT_EQ(loaded.color(i), image.colours[i]) << image.name << " " << i;
        }
    }
    // The radio's dots lie just beyond and just inside its outline.
    const QImage outline(I::radioOutlineXpm), outer(I::radioOuterDotsXpm), inner(I::radioInnerDotsXpm);
    // In these three images index 0 is the one opaque colour, per their tables above. Wherever a
    // dot image is opaque the outline must be transparent, so the dots never cover the outline.
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 13; ++x)
            if (outer.pixelIndex(x, y) == 0 || inner.pixelIndex(x, y) == 0) {
                EXPECT_NE(outline.pixelIndex(x, y), 0) << x << "," << y;
            }
    // (3, 0) in the outer dots and (4, 1) in the inner dots are opaque, so neither image is blank.
    EXPECT_EQ(outer.pixelIndex(3, 0), 0);
    EXPECT_EQ(inner.pixelIndex(4, 1), 0);
}

namespace {

struct AnimatedStyle : ::testing::Test {
    ZORQCineStyle style;
    // d reads from style, which is declared first and so is built before it.
    ZORQCineStylePrivate* d = ZORQCineStyleTestAccess::data(style);

    // Gives a 100×20 progress bar with range 0..0, which Qt treats as busy, using this style and
    // not yet shown.
    std::unique_ptr<QProgressBar> bar() {
        auto b = std::make_unique<QProgressBar>();
        b->setStyle(&style);
        b->setRange(0, 0);
        b->resize(100, 20);
        return b;
    }
};

} // namespace

// Show and hide drive one shared timer. It starts with the first shown bar and keeps its id while
// any bar is shown, and timerId is 0 once the last one hides.
TEST_F(AnimatedStyle, OneTimerRunsWhileAnyBarIsShown) {
    auto a = bar(), b = bar();
    EXPECT_EQ(d->timerId, 0);
    a->show();
    const int timer = d->timerId;
    EXPECT_NE(timer, 0);
    b->show();
    EXPECT_EQ(d->timerId, timer);
    a->hide();
    EXPECT_EQ(d->timerId, timer);
    b->hide();
    EXPECT_EQ(d->timerId, 0);
    EXPECT_TRUE(d->animatedBars.isEmpty());

    // A bar shown twice stands in the list twice; one hide removes both entries.
    QShowEvent show;
    a->show();
    // The extra QShowEvent reaches the already shown bar and adds its second entry.
    QApplication::sendEvent(a.get(), &show);
    EXPECT_EQ(d->animatedBars.size(), 2);
    a->hide();
    EXPECT_TRUE(d->animatedBars.isEmpty());
    EXPECT_EQ(d->timerId, 0);
}

// Destroying a bar that is still shown must drop its entry and stop the timer without a hide. The
// 100 ms wait lets any pending ticks run, and a new bar must then be able to start the timer
// again.
TEST_F(AnimatedStyle, BarDeletedWhileShownLeavesNoDanglingEntryOrTimer) {
    auto a = bar();
    a->show();
    ASSERT_EQ(d->animatedBars.size(), 1);
    a.reset();
    EXPECT_TRUE(d->animatedBars.isEmpty());
    EXPECT_EQ(d->timerId, 0);
    QTest::qWait(100); // ticks after the deletion must not touch the bar
    auto b = bar();
    b->show();
    EXPECT_NE(d->timerId, 0);
}

TEST_F(AnimatedStyle, TimerRepaintsOnlyBusyBars) {
    // Counts paint events and returns false, so each event still reaches the bar.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    };
    // ranged has a real range and value, so it is not busy. Once both have drawn a first frame and
    // the counters are reset, only busy may be repainted. At least two paints and an animateStep
    // above 0 show that the animation advanced.
    auto busy = bar(), ranged = bar();
    ranged->setRange(0, 100);
    ranged->setValue(50);
    PaintCounter busyPaints, rangedPaints;
    busy->installEventFilter(&busyPaints);
    ranged->installEventFilter(&rangedPaints);
    busy->show();
    ranged->show();
    // Both drawn once as they show, however long that takes on a busy machine; then only the timer paints.
    ASSERT_TRUE(QTest::qWaitFor([&] { return busyPaints.paints > 0 && rangedPaints.paints > 0; }, 10000));
    busyPaints.paints = rangedPaints.paints = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return busyPaints.paints >= 2; }, 10000));
    EXPECT_EQ(rangedPaints.paints, 0);
    EXPECT_GT(d->animateStep, 0);
}

// A disabled button must not look like one that takes a click: the window's Generate/Stop tool button
// (bold, on its dark red palette) and a push button, each grabbed enabled and disabled. The disabled
// one has no raised face and dimmer text.
TEST(ZORQCineStyle, DisabledButtonsLookDisabled) {
    // Both buttons are grabbed at 120×28, enabled and then disabled. The disabled grab's brightest
    // middle-row grey must be more than 40 below the enabled one's, and the face pixel at (6, 5)
    // must differ.
    ZORQCineStyle style;
    const QPalette dark = style.standardPalette();
    QToolButton generate;
    // Only the Window role changes for the tool button, in all groups at once.
    QPalette red = dark;
    red.setBrush(QPalette::All, QPalette::Window, QColor(90, 10, 10));
    generate.setPalette(red);
    QFont bold = generate.font();
    bold.setWeight(QFont::Bold);
    generate.setFont(bold);
    generate.setText(QStringLiteral("Generate KDMs!"));
    QPushButton quit(QStringLiteral("Quit"));
    quit.setPalette(dark);
    // The brightest pixel of a row through the text, and the face's colour beside it.
    const auto brightest = [](const QImage& image) {
        int most = 0;
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, qGray(image.pixel(x, image.height() / 2)));
        return most;
    };
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(&generate), static_cast<QAbstractButton*>(&quit)}) {
        SCOPED_TRACE(button->text().toStdString());
        button->setStyle(&style);
        button->resize(120, 28);
        button->setEnabled(true);
        const QImage enabled = button->grab().toImage();
        button->setEnabled(false);
        const QImage disabled = button->grab().toImage();
        ASSERT_EQ(enabled.size(), disabled.size());
        EXPECT_NE(enabled, disabled) << "enabled and disabled look the same";
        EXPECT_LT(brightest(disabled), brightest(enabled) - 40) << "the disabled text is as bright";
        // Face: a few pixels below the top edge, left of any text.
        EXPECT_NE(pixel(enabled, 6, 5), pixel(disabled, 6, 5)) << "the disabled face is raised alike";
    }
}

// A disabled field must not look like one that takes input: each kind of field, in the program's style
// and palette, grabbed enabled and disabled. The disabled one has dimmer text and another background; a
// read-only field that is enabled looks as an editable one does.
TEST(ZORQCineStyle, DisabledFieldsLookDisabled) {
    // look stays alive for the whole test, so every field is built and grabbed while it exists.
    const ProgramLook look;
    const QString text = QStringLiteral("/tmp/Example Server Certificates");
    // Each factory returns unique_ptr<QWidget>, so every row's std::function has the same type.
    const auto lineEdit = [text](bool readOnly) {
        auto edit = std::make_unique<QLineEdit>(text);
        edit->setReadOnly(readOnly);
        return std::unique_ptr<QWidget>(std::move(edit));
    };
    const auto combo = [text](bool editable) {
        auto box = std::make_unique<QComboBox>();
        box->setEditable(editable);
        box->addItems({text, QStringLiteral("Second")});
        return std::unique_ptr<QWidget>(std::move(box));
    };
    const struct {
        const char* kind;
        std::function<std::unique_ptr<QWidget>()> make;
    } fields[] = {
        {"line edit", [&] { return lineEdit(false); }},
        {"read-only line edit", [&] { return lineEdit(true); }},
        {"date and time edit",
         [] { return std::make_unique<QDateTimeEdit>(QDateTime(QDate(2026, 12, 14), QTime(2, 36, 42))); }},
        {"spin box",
         [] {
             auto spin = std::make_unique<QSpinBox>();
             spin->setRange(0, 99999);
             spin->setValue(12345);
             return std::unique_ptr<QWidget>(std::move(spin));
         }},
        {"combo box", [&] { return combo(false); }},
        {"editable combo box", [&] { return combo(true); }},
        {"text box", [text] { return std::make_unique<QTextEdit>(text); }},
    };
    std::map<std::string, QImage> enabledLook;
    // Each field is resized to 260×40 and grabbed enabled, then disabled.
    for (const auto& field : fields) {
        SCOPED_TRACE(field.kind);
        const std::unique_ptr<QWidget> widget = field.make();
        widget->resize(260, 40);
        const QImage enabled = widget->grab().toImage();
        widget->setEnabled(false);
        const QImage disabled = widget->grab().toImage();
        ASSERT_EQ(enabled.size(), disabled.size());
        // Inside the frame.
        const QRect inner = enabled.rect().adjusted(3, 3, -3, -3);
        EXPECT_LT(brightestGrey(disabled, inner), brightestGrey(enabled, inner) - 40)
            << "the disabled text is as bright";
        // The most frequent colour inside the frame is taken as the background, and it must change
        // when the field is disabled.
        EXPECT_NE(commonestColour(disabled, inner), commonestColour(enabled, inner))
            << "the disabled background is the enabled one";
        // Enabled grabs are kept by kind for the read-only comparison after the loop.
        enabledLook[field.kind] = enabled;
    }
    // A read-only line edit that is enabled must grab pixel for pixel the same as an editable one.
    EXPECT_EQ(enabledLook["read-only line edit"], enabledLook["line edit"]);
}
