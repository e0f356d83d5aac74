/*
 * Holds each built-in image as an inline array of XPM strings: a header with width, height, colour
 * count and characters per pixel, then one line per colour, then one string per row of pixels.
 * Because the arrays are C++17 inline variables defined in a header, every file that includes it
 * shares one definition of each. The drawing code passes an array to loadImage with index and
 * colour pairs; drawCheckBox, for instance, gives index 0 the window text colour and index 1 the
 * mid text colour.
 */
#pragma once

// The style's built-in images as XPM text, one character per pixel. The drawing code recolours them by
// colour-table index, which is the position of the colour line (the first line is index 0). The circles,
// slider handles and round buttons were drawn with scripts/make-style-images.py.

namespace ZORQCineStyleImages {

// The check mark.
inline const char* const checkCrossXpm[] = {
    "9 9 3 1",   "X c #323232", "o c #979797", ". c None",  "oXo...oXo", "XXXo.oXXX", "oXXXoXXXo",
    ".oXXXXXo.", "..oXXXo..",   ".oXXXXXo.",   "oXXXoXXXo", "XXXo.oXXX", "oXo...oXo"};

// The check mark with a lighter centre line.
inline const char* const checkCrossHighlightXpm[] = {
    "9 9 4 1",   "X c #828282", "o c #8ab307", "* c #929292", ". c None",  "oXo...oXo", "X*Xo.oX*X",
    "oX*XoX*Xo", ".oX*X*Xo.",   "..oX*Xo..",   ".oX*X*Xo.",   "oX*XoX*Xo", "X*Xo.oX*X", "oXo...oXo"};

// A 7 by 4 upward triangle whose rows widen from 1 to 7 pixels; index 0, the space, is transparent
// and index 1 is the arrow colour.
inline const char* const arrowUpXpm[] = {"7 4 2 1", "  c None", "* c #BFBFBF", "   *   ",
                                         "  ***  ", " ***** ",  "*******"};

// The same 7 by 4 triangle as the up arrow, with its rows in reverse order.
inline const char* const arrowDownXpm[] = {"7 4 2 1", "  c None", "* c #BFBFBF", "*******",
                                           " ***** ", "  ***  ",  "   *   "};

// A 4 by 7 triangle pointing left, whose columns widen from 1 to 7 pixels toward the right edge.
inline const char* const arrowLeftXpm[] = {"4 7 2 1", "  c None", "* c #BFBFBF", "   *", "  **",
                                           " ***",    "****",     " ***",        "  **", "   *"};

// The left arrow's mirror image: 4 by 7, widest in its first column.
inline const char* const arrowRightXpm[] = {"4 7 2 1", "  c None", "* c #BFBFBF", "*   ", "**  ",
                                            "*** ",    "****",     "*** ",        "**  ", "*   "};

// Outline X; o just outside it, - the inside, * just inside it.
inline const char* const circleOutlineXpm[] = {
    "13 13 5 1",     "X c #828282",   "o c None",      "- c None",      "* c None",
    ". c None",      "...oXXXXXo...", "..XX*---*XX..", ".X*-------*X.", "oX---------Xo",
    "X*---------*X", "X-----------X", "X-----------X", "X-----------X", "X*---------*X",
    "oX---------Xo", ".X*-------*X.", "..XX*---*XX..", "...oXXXXXo..."};

// A 13 by 13 ring of one colour at index 0, which drawRadioButton sets to the outline colour and
// draws at the rectangle's top left.
inline const char* const radioOutlineXpm[] = {
    "13 13 2 1",     "X c #000000",   ". c None",      "....XXXXX....", "..XX.....XX..", ".X.........X.",
    ".X.........X.", "X...........X", "X...........X", "X...........X", "X...........X", "X...........X",
    ".X.........X.", ".X.........X.", "..XX.....XX..", "....XXXXX...."};

// Eight single pixels, two at each diagonal of the 13 by 13 ring, all at index 0, which
// drawRadioButton sets to the corner colour.
inline const char* const radioOuterDotsXpm[] = {
    "13 13 2 1",     "o c #000000",   ". c None",      "...o.....o...", ".............", ".............",
    "o...........o", ".............", ".............", ".............", ".............", ".............",
    "o...........o", ".............", ".............", "...o.....o..."};

// Eight pixels that sit just inside the ring's diagonals on the 13 by 13 grid; drawRadioButton
// sets index 0 to the deep grey colour and draws them only when the button is not hovered.
inline const char* const radioInnerDotsXpm[] = {
    "13 13 2 1",     "o c #000000",   ". c None",      ".............", "....o...o....", "..o.......o..",
    ".............", ".o.........o.", ".............", ".............", ".............", ".o.........o.",
    ".............", "..o.......o..", "....o...o....", "............."};

// An 11 by 11 ring with three colour bands at indices 1 to 3, which drawRadioButton draws at (1,
// 1), so it sits centred inside the 13-pixel outline; index 0, the space, stays transparent.
inline const char* const radioFocusRingXpm[] = {"11 11 4 1",   "  c None",    ". c #567CB6", "+ c #7AA1DB",
                                                "@ c #ABC3E8", "   .+++.   ", " .++@@@++. ", " +@@@ @@@+ ",
                                                ".+@     @+.", "+@@     @@+", "+@       @+", "+@@     @@+",
                                                ".+@     @+.", " +@@@ @@@+ ", " .++@@@++. ", "   .+++.   "};

// A 13 by 13 filled dot with a rim at index 1 and a centre at index 2; drawRadioButton replaces
// both colours and scales the image to the indicator rectangle.
inline const char* const radioDotXpm[] = {
    "13 13 3 1",     ". c None",      "g c #aa00aa",   "* c #bb00bb",   ".............", ".............",
    ".............", ".....ggg.....", "....g***g....", "...g*****g...", "...g*****g...", "...g*****g...",
    "....g***g....", ".....ggg.....", ".............", ".............", "............."};

// A 6 by 6 tile of two three-pixel dots on a diagonal; drawToolBarHandle gives indices 1 to 3 the
// corner, a blend and the base colour, and repeats the tile every 6 pixels.
inline const char* const toolBarHandleDotsXpm[] = {"6 6 4 1",     "  c None", ". c #C5C5C5", "+ c #EEEEEE",
                                                   "@ c #FAFAFA", "..    ",   ".+@   ",      " @@   ",
                                                   "   .. ",      "   .+@",   "    @@"};

// A single 3 by 3 dot built from the same three shades as one dot of the toolbar handle tile.
inline const char* const handleDotXpm[] = {"3 3 4 1",     "  c None", ". c #C5C5C5", "+ c #EEEEEE",
                                           "@ c #FAFAFA", ".. ",      ".+@",         " @@"};

// A 15 by 11 handle whose point is on the right; 15 by 11 is the size subControlRect gives a
// vertical slider's handle.
inline const char* const sliderHandleRightXpm[] = {
    "15 11 4 1",       "  c None",        "+ c #979797",     "@ c #C9C9C9",
    "$ c #C1C1C1",     "$++++++++++    ", "+@@@@@@@@@@+   ", "+@         @+  ",
    "+@          @+ ", "+@ $ $       @+", "+@ $ $        +", "+@ $ $        +",
    "+@           + ", "+@          +  ", "+@         +   ", "$++++++++++    "};

// The right-pointing handle mirrored left to right, with the same 15 by 11 size and four colours.
inline const char* const sliderHandleLeftXpm[] = {
    "15 11 4 1",       "  c None",        "+ c #979797",     "@ c #C9C9C9",
    "$ c #C1C1C1",     "    ++++++++++$", "   +@@@@@@@@@@+", "  +@         @+",
    " +@          @+", "+@       $ $ @+", "+        $ $ @+", "+        $ $ @+",
    " +           @+", "  +          @+", "   +         @+", "    ++++++++++$"};

// An 11 by 15 handle pointing down; 11 by 15 is the size subControlRect gives a horizontal
// slider's handle.
inline const char* const sliderHandleDownXpm[] = {
    "11 15 4 1",   "  c None",    "+ c #979797", "@ c #C9C9C9", "$ c #C1C1C1", "$+++++++++$", "+@@@@@@@@@+",
    "+@        +", "+@  $$$   +", "+@        +", "+@  $$$   +", "+@        +", "+@        +", "+@        +",
    "+@        +", "+@        +", " +@      + ", "  +@    +  ", "   +@  +   ", "    +++    "};

// The down-pointing handle with its rows reversed, so the point is at the top.
inline const char* const sliderHandleUpXpm[] = {
    "11 15 4 1",   "  c None",    "+ c #979797", "@ c #C9C9C9", "$ c #C1C1C1", "    +++    ", "   +@  +   ",
    "  +@    +  ", " +@      + ", "+@        +", "+@        +", "+@        +", "+@        +", "+@        +",
    "+@  $$$   +", "+@        +", "+@  $$$   +", "+@        +", "+@@@@@@@@@+", "$+++++++++$"};

// A 16 by 16 button face with six colour entries, whose left corners are cut, one pixel of index 1
// in each.
inline const char* const buttonRoundLeftXpm[] = {
    "16 16 6 1",        "  c None",         ". c #BFBFBF",      "+ c #979797",      "# c #FAFAFA",
    "< c #FAFAFA",      "* c #FAFAFA",      " .++++++++++++++", ".+#############+", "+#            <+",
    "+#            <+", "+#            <+", "+#            <+", "+#            <+", "+#            <+",
    "+#            <+", "+#            <+", "+#            <+", "+#            <+", "+#            <+",
    "+#            <+", ".+<<<<<<<<<<<<<+", " .++++++++++++++"};

// The left-rounded button mirrored, with its cut corners on the right.
inline const char* const buttonRoundRightXpm[] = {
    "16 16 6 1",        "  c None",         ". c #BFBFBF",      "+ c #979797",      "# c #FAFAFA",
    "< c #FAFAFA",      "* c #FAFAFA",      "++++++++++++++. ", "+#############+.", "+#            <+",
    "+#            <+", "+#            <+", "+#            <+", "+#            <+", "+#            <+",
    "+#            <+", "+#            <+", "+#            <+", "+#            <+", "+#            <+",
    "+#            <+", "+#<<<<<<<<<<<<+.", "++++++++++++++. "};

// A 16 by 16 button face with both top corners cut and a square bottom edge.
inline const char* const buttonRoundTopXpm[] = {
    "16 16 6 1",        "  c None",         ". c #BFBFBF",      "+ c #979797",      "# c #FAFAFA",
    "< c #FAFAFA",      "* c #FAFAFA",      " .++++++++++++. ", ".+############+.", "+#            <+",
    "+#            <+", "+#            <+", "+#            <+", "+#            <+", "+#            <+",
    "+#            <+", "+#            <+", "+#            <+", "+#            <+", "+#            <+",
    "+#            <+", "+#<<<<<<<<<<<<<+", "++++++++++++++++"};

// The top-rounded button turned upside down, with both bottom corners cut.
inline const char* const buttonRoundBottomXpm[] = {
    "16 16 6 1",        "  c None",         ". c #BFBFBF",      "+ c #979797",      "# c #FAFAFA",
    "< c #FAFAFA",      "* c #FAFAFA",      "++++++++++++++++", "+##############+", "+#            <+",
    "+#            <+", "+#            <+", "+#            <+", "+#            <+", "+#            <+",
    "+#            <+", "+#            <+", "+#            <+", "+#            <+", "+#            <+",
    "+#            <+", ".+<<<<<<<<<<<<+.", " .++++++++++++. "};

// A 10 by 18 grip of two-pixel dot pairs repeating every 4 pixels: three columns across and five
// rows down.
inline const char* const gripVerticalXpm[] = {
    "10 18 3 1",  "  c None",   ". c #BFBFBF", "+ c #979797", "..  ..  ..", ".+  .+  .+",
    "          ", "          ", "..  ..  ..",  ".+  .+  .+",  "          ", "          ",
    "..  ..  ..", ".+  .+  .+", "          ",  "          ",  "..  ..  ..", ".+  .+  .+",
    "          ", "          ", "..  ..  ..",  ".+  .+  .+"};

// The vertical grip turned on its side: 18 by 10, five columns of dot pairs across and three rows
// down.
inline const char* const gripHorizontalXpm[] = {
    "18 10 3 1",          "  c None",           ". c #BFBFBF",        "+ c #979797",
    "..  ..  ..  ..  ..", ".+  .+  .+  .+  .+", "                  ", "                  ",
    "..  ..  ..  ..  ..", ".+  .+  .+  .+  .+", "                  ", "                  ",
    "..  ..  ..  ..  ..", ".+  .+  .+  .+  .+"};

} // namespace ZORQCineStyleImages
