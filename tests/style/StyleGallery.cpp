/*
 * Builds one page holding common Qt widgets in typical states, such as default, disabled, checked,
 * partial, busy and expanded, and renders it to an image so a style's drawing can be inspected.
 * makeStyleGallery returns the page, which owns every widget through layout parenting.
 * renderStyleGallery shows that page, renders it onto a black ARGB image and pastes a separately
 * rendered open menu to its right.
 */
#include "StyleGallery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

std::unique_ptr<QWidget> makeStyleGallery() {
    auto page = std::make_unique<QWidget>();
    // Widgets made with new become children of the page once added to a layout, so the unique_ptr
    // owning the page frees them all.
    auto* outer = new QVBoxLayout(page.get());
    auto* menuBar = new QMenuBar;
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Open..."));
    menuBar->addMenu(QStringLiteral("&Options"));
    menuBar->addMenu(QStringLiteral("&Help"));
    // setMenuBar places the bar above all other layout items instead of as one more row.
    outer->setMenuBar(menuBar);

    auto* tabs = new QTabWidget;
    auto* main = new QWidget;
    tabs->addTab(main, QStringLiteral("Controls"));
    tabs->addTab(new QWidget, QStringLiteral("Second tab"));
    tabs->addTab(new QWidget, QStringLiteral("Third"));
    outer->addWidget(tabs);
    auto* grid = new QGridLayout(main);

    auto* normal = new QPushButton(QStringLiteral("Push button"));
    auto* byDefault = new QPushButton(QStringLiteral("Default"));
    byDefault->setDefault(true);
    auto* disabled = new QPushButton(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    grid->addWidget(normal, 0, 0);
    grid->addWidget(byDefault, 0, 1);
    grid->addWidget(disabled, 0, 2);

    auto* checked = new QCheckBox(QStringLiteral("Checked"));
    checked->setChecked(true);
    auto* partial = new QCheckBox(QStringLiteral("Partial"));
    partial->setTristate(true);
    partial->setCheckState(Qt::PartiallyChecked);
    grid->addWidget(checked, 1, 0);
    grid->addWidget(partial, 1, 1);
    grid->addWidget(new QCheckBox(QStringLiteral("Unchecked")), 1, 2);

    auto* radioOn = new QRadioButton(QStringLiteral("Radio on"));
    radioOn->setChecked(true);
    grid->addWidget(radioOn, 2, 0);
    grid->addWidget(new QRadioButton(QStringLiteral("Radio off")), 2, 1);

    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("SMPTE KDM"), QStringLiteral("Interop KDM")});
    auto* editable = new QComboBox;
    editable->setEditable(true);
    editable->addItem(QStringLiteral("Editable combo"));
    grid->addWidget(combo, 3, 0);
    grid->addWidget(editable, 3, 1);
    auto* spin = new QSpinBox;
    spin->setValue(42);
    grid->addWidget(spin, 3, 2);

    // A fixed date and time keep the rendered image the same on every run.
    auto* dateTime = new QDateTimeEdit(QDateTime(QDate(2026, 12, 24), QTime(18, 30)));
    dateTime->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    grid->addWidget(dateTime, 4, 0);
    auto* edit = new QLineEdit(QStringLiteral("Line edit text"));
    grid->addWidget(edit, 4, 1, 1, 2);

    auto* slider = new QSlider(Qt::Horizontal);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setValue(30);
    grid->addWidget(slider, 5, 0);
    auto* scroll = new QScrollBar(Qt::Horizontal);
    scroll->setRange(0, 100);
    scroll->setValue(40);
    grid->addWidget(scroll, 5, 1, 1, 2);

    auto* progress = new QProgressBar;
    progress->setValue(60);
    grid->addWidget(progress, 6, 0, 1, 2);
    auto* busy = new QProgressBar;
    // A range of 0 to 0 puts the progress bar in its busy state, with no percentage shown.
    busy->setRange(0, 0);
    busy->setValue(0);
    grid->addWidget(busy, 6, 2);

    auto* group = new QGroupBox(QStringLiteral("Group box"));
    auto* groupLayout = new QVBoxLayout(group);
    auto* log = new QTextEdit;
    // Twelve lines in a box fixed at 90 pixels high make the log show its scroll bar.
    log->setPlainText(QStringLiteral("Log view with a scroll bar.\n").repeated(12));
    log->setFixedHeight(90);
    groupLayout->addWidget(log);
    grid->addWidget(group, 7, 0, 1, 2);

    auto* tree = new QTreeWidget;
    tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    auto* parent = new QTreeWidgetItem(tree, {QStringLiteral("Folder"), QString()});
    new QTreeWidgetItem(parent, {QStringLiteral("file.xml"), QStringLiteral("12 KB")});
    auto* closed = new QTreeWidgetItem(tree, {QStringLiteral("Closed folder"), QString()});
    // This folder has a child but is never expanded, so it shows the closed branch indicator
    // beside the open one above.
    closed->addChild(new QTreeWidgetItem({QStringLiteral("inner")}));
    parent->setExpanded(true);
    tree->setFixedHeight(110);
    grid->addWidget(tree, 7, 2);
    // A fixed 620 by 520 page gives the rendered image a stable size.
    page->resize(620, 520);
    return page;
}

QImage renderStyleGallery() {
    auto page = makeStyleGallery();
    page->ensurePolished();
    // Showing the page activates its layouts, so the widgets have their sizes and positions before
    // they are rendered.
    page->show();
    QImage image(page->size(), QImage::Format_ARGB32);
    // A ratio of 1 keeps one image pixel per widget pixel, whatever the screen's scaling.
    image.setDevicePixelRatio(1);
    image.fill(Qt::black);
    page->render(&image);

    // An open menu beside the page, drawn as a separate image and pasted in.
    QMenu menu;
    menu.addAction(QStringLiteral("Open digest...\tCtrl+O"));
    QAction* checkedAction = menu.addAction(QStringLiteral("Checked option"));
    checkedAction->setCheckable(true);
    checkedAction->setChecked(true);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Disabled entry"))->setEnabled(false);
    menu.addMenu(QStringLiteral("Submenu"))->addAction(QStringLiteral("Inner"));
    menu.ensurePolished();
    // adjustSize gives the unshown menu its size, which the combined image needs below.
    menu.adjustSize();
    // The width is the page, a 10-pixel gap and the menu; the height is the taller of the two. For
    // example, a 620-wide page and a 200-wide menu give 830.
    QImage withMenu(image.width() + menu.width() + 10, std::max(image.height(), menu.height()),
                    QImage::Format_ARGB32);
    withMenu.fill(Qt::black);
    QPainter painter(&withMenu);
    painter.drawImage(0, 0, image);
    menu.render(&painter, QPoint(image.width() + 10, 0));
    return withMenu;
}
