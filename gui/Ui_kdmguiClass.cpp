/*
 * Builds the main window's widgets in code. setupUi creates every widget, layout and spacer,
 * stores each in its member pointer under a Qt parent, places them, fixes the keyboard order and
 * then calls retranslateUi for the visible texts. The window holds a tab widget above a
 * right-aligned Quit and Generate row. The first tab lays out the inputs as a grid of label, field
 * and button columns, and the second holds the read-only log view. The object names matter:
 * connectSlotsByName, called last, ties the window's slots to widgets by those names.
 */
#include "gui/Ui_kdmguiClass.h"

#include "foundation/ZORLineEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

namespace {

// A row gap of 20 pixels that grows with spare height, so extra window height is spread over the
// gaps between the input rows.
QSpacerItem* verticalGap() {
    return new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
}

// Keeps the widget at its size hint both ways; only the height-for-width flag of its current
// policy is carried over.
void setFixedPolicy(QWidget* widget) {
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
}

// Both validity edits are built here alike; only the name and the initial value differ.
QDateTimeEdit* makeDateTimeEdit(QWidget* parent, const char* name, const QDateTime& value) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setObjectName(name);
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setDateTime(value);
    return edit;
}

} // namespace

void Ui_kdmguiClass::setupUi(QMainWindow* kdmguiClass) {
    // A name the caller already set is kept; only an unnamed window gets the default.
    if (kdmguiClass->objectName().isEmpty())
        kdmguiClass->setObjectName("kdmguiClass");
    // The initial size; the menu bar below is given the same width of 760.
    kdmguiClass->resize(760, 409);
    QSizePolicy windowPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    windowPolicy.setHeightForWidth(kdmguiClass->sizePolicy().hasHeightForWidth());
    kdmguiClass->setSizePolicy(windowPolicy);
    kdmguiClass->setAcceptDrops(true);
    kdmguiClass->setWindowIcon(QIcon(QStringLiteral(":/kdm_gui/icon16x16.png")));
    kdmguiClass->setLayoutDirection(Qt::LeftToRight);

    actionHelp = new QAction(kdmguiClass);
    actionHelp->setObjectName("actionHelp");

    centralWidget = new QWidget(kdmguiClass);
    centralWidget->setObjectName("centralWidget");
    // The outer grid: row 0 holds the tab widget, row 1 the button row.
    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    gridLayout->setObjectName("gridLayout");

    hboxLayout = new QHBoxLayout();
    hboxLayout->setSpacing(6);
    hboxLayout->setObjectName("hboxLayout");
    // Expands to push Quit and Generate to the right edge.
    spacerItem = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    hboxLayout->addItem(spacerItem);
    pushButtonQuit = new QPushButton(centralWidget);
    pushButtonQuit->setObjectName("pushButtonQuit");
    setFixedPolicy(pushButtonQuit);
    pushButtonQuit->setLayoutDirection(Qt::LeftToRight);
    hboxLayout->addWidget(pushButtonQuit, 0);
    toolButtonGenerate = new QToolButton(centralWidget);
    toolButtonGenerate->setObjectName("toolButtonGenerate");
    hboxLayout->addWidget(toolButtonGenerate, 0);
    gridLayout->addLayout(hboxLayout, 1, 0, 1, 1);

    tabWidget = new QTabWidget(centralWidget);
    tabWidget->setObjectName("tabWidget");
    tabWidget->setAcceptDrops(true);

    // Created without a parent; addTab makes the tab widget its parent.
    tabSettings = new QWidget();
    tabSettings->setObjectName("tabSettings");
    gridLayout1 = new QGridLayout(tabSettings);
    gridLayout1->setSpacing(6);
    gridLayout1->setContentsMargins(11, 11, 11, 11);
    gridLayout1->setObjectName("gridLayout1");
    // The settings grid: column 0 labels, 1 fields, 2 buttons. Inputs sit in rows 0, 2 and 4 with
    // gaps in 1, 3 and 5, the two validity times in rows 6 and 7 with no gap between them, the
    // period in 8, a gap in 9 and the output folder in 10.
    gridLayout2 = new QGridLayout();
    gridLayout2->setSpacing(6);
    gridLayout2->setObjectName("gridLayout2");

    labelDigest = new QLabel(tabSettings);
    labelDigest->setObjectName("labelDigest");
    gridLayout2->addWidget(labelDigest, 0, 0, 1, 1);
    lineEditDigest = new Hux::Tools::ZORLineEdit(tabSettings);
    lineEditDigest->setObjectName("lineEditDigest");
    gridLayout2->addWidget(lineEditDigest, 0, 1, 1, 1);
    toolButtonDigestFilechooser = new QToolButton(tabSettings);
    toolButtonDigestFilechooser->setObjectName("toolButtonDigestFilechooser");
    gridLayout2->addWidget(toolButtonDigestFilechooser, 0, 2, 1, 1);
    spacerItem1 = verticalGap();
    gridLayout2->addItem(spacerItem1, 1, 1, 1, 1);

    labelAnnotation = new QLabel(tabSettings);
    labelAnnotation->setObjectName("labelAnnotation");
    setFixedPolicy(labelAnnotation);
    gridLayout2->addWidget(labelAnnotation, 2, 0, 1, 1);
    lineEditAnnotation = new QLineEdit(tabSettings);
    lineEditAnnotation->setObjectName("lineEditAnnotation");
    // Starts disabled, as do the certificate and output folder fields; setupUi never enables them.
    lineEditAnnotation->setEnabled(false);
    gridLayout2->addWidget(lineEditAnnotation, 2, 1, 1, 1);
    checkBoxEditAnnotation = new QCheckBox(tabSettings);
    checkBoxEditAnnotation->setObjectName("checkBoxEditAnnotation");
    gridLayout2->addWidget(checkBoxEditAnnotation, 2, 2, 1, 1);
    spacerItem2 = verticalGap();
    gridLayout2->addItem(spacerItem2, 3, 1, 1, 1);

    labelServerCert = new QLabel(tabSettings);
    labelServerCert->setObjectName("labelServerCert");
    setFixedPolicy(labelServerCert);
    gridLayout2->addWidget(labelServerCert, 4, 0, 1, 1);
    lineEditCert = new Hux::Tools::ZORLineEdit(tabSettings);
    lineEditCert->setObjectName("lineEditCert");
    lineEditCert->setEnabled(false);
    gridLayout2->addWidget(lineEditCert, 4, 1, 1, 1);
    toolButtonCertFilechooser = new QToolButton(tabSettings);
    toolButtonCertFilechooser->setObjectName("toolButtonCertFilechooser");
    gridLayout2->addWidget(toolButtonCertFilechooser, 4, 2, 1, 1);
    spacerItem3 = verticalGap();
    gridLayout2->addItem(spacerItem3, 5, 1, 1, 1);

    labelStartTime = new QLabel(tabSettings);
    labelStartTime->setObjectName("labelStartTime");
    setFixedPolicy(labelStartTime);
    gridLayout2->addWidget(labelStartTime, 6, 0, 1, 1);
    // The initial start and end times lie exactly seven days apart, both at midnight.
    dateTimeEditStart =
        makeDateTimeEdit(tabSettings, "dateTimeEditStart", QDateTime(QDate(2010, 5, 20), QTime(0, 0, 0)));
    gridLayout2->addWidget(dateTimeEditStart, 6, 1, 1, 1);
    selectStartTimeButton = new QToolButton(tabSettings);
    selectStartTimeButton->setObjectName("selectStartTimeButton");
    gridLayout2->addWidget(selectStartTimeButton, 6, 2, 1, 1);

    labelEndTime = new QLabel(tabSettings);
    labelEndTime->setObjectName("labelEndTime");
    setFixedPolicy(labelEndTime);
    gridLayout2->addWidget(labelEndTime, 7, 0, 1, 1);
    dateTimeEditEnd =
        makeDateTimeEdit(tabSettings, "dateTimeEditEnd", QDateTime(QDate(2010, 5, 27), QTime(0, 0, 0)));
    gridLayout2->addWidget(dateTimeEditEnd, 7, 1, 1, 1);
    selectEndTimeButton = new QToolButton(tabSettings);
    selectEndTimeButton->setObjectName("selectEndTimeButton");
    gridLayout2->addWidget(selectEndTimeButton, 7, 2, 1, 1);

    hboxLayout1 = new QHBoxLayout();
    hboxLayout1->setSpacing(6);
    hboxLayout1->setObjectName("hboxLayout1");
    spacerItem4 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    hboxLayout1->addItem(spacerItem4);
    labelDuration = new QLabel(tabSettings);
    labelDuration->setObjectName("labelDuration");
    hboxLayout1->addWidget(labelDuration, 0);
    // Only the placeholder text from retranslateUi is set; setupUi never computes the period.
    labelDateDiff = new QLabel(tabSettings);
    labelDateDiff->setObjectName("labelDateDiff");
    labelDateDiff->setFrameShadow(QFrame::Plain);
    hboxLayout1->addWidget(labelDateDiff, 0);
    // Spans the field column only, so the period sits under the date fields.
    gridLayout2->addLayout(hboxLayout1, 8, 1, 1, 1);
    spacerItem5 = verticalGap();
    gridLayout2->addItem(spacerItem5, 9, 1, 1, 1);

    labelOutFolder = new QLabel(tabSettings);
    labelOutFolder->setObjectName("labelOutFolder");
    setFixedPolicy(labelOutFolder);
    gridLayout2->addWidget(labelOutFolder, 10, 0, 1, 1);
    lineEditOutFolder = new Hux::Tools::ZORLineEdit(tabSettings);
    lineEditOutFolder->setObjectName("lineEditOutFolder");
    lineEditOutFolder->setEnabled(false);
    gridLayout2->addWidget(lineEditOutFolder, 10, 1, 1, 1);
    toolButtonOutFilechooser = new QToolButton(tabSettings);
    toolButtonOutFilechooser->setObjectName("toolButtonOutFilechooser");
    gridLayout2->addWidget(toolButtonOutFilechooser, 10, 2, 1, 1);

    gridLayout1->addLayout(gridLayout2, 0, 0, 1, 1);
    tabWidget->addTab(tabSettings, QString());

    tabOutput = new QWidget();
    tabOutput->setObjectName("tabOutput");
    gridLayout3 = new QGridLayout(tabOutput);
    gridLayout3->setSpacing(6);
    gridLayout3->setContentsMargins(11, 11, 11, 11);
    gridLayout3->setObjectName("gridLayout3");
    gridLayout4 = new QGridLayout();
    gridLayout4->setSpacing(6);
    gridLayout4->setObjectName("gridLayout4");
    // The log view: read-only, wrapped at the widget's width, with stretch factors of 100 both
    // ways.
    textEditOutput = new QTextEdit(tabOutput);
    textEditOutput->setObjectName("textEditOutput");
    QSizePolicy outputPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    outputPolicy.setHorizontalStretch(100);
    outputPolicy.setVerticalStretch(100);
    outputPolicy.setHeightForWidth(textEditOutput->sizePolicy().hasHeightForWidth());
    textEditOutput->setSizePolicy(outputPolicy);
    textEditOutput->setLineWrapMode(QTextEdit::WidgetWidth);
    textEditOutput->setReadOnly(true);
    gridLayout4->addWidget(textEditOutput, 0, 0, 1, 1);
    gridLayout3->addLayout(gridLayout4, 0, 0, 1, 1);
    tabWidget->addTab(tabOutput, QString());

    gridLayout->addWidget(tabWidget, 0, 0, 1, 1);
    kdmguiClass->setCentralWidget(centralWidget);
    statusBar = new QStatusBar(kdmguiClass);
    statusBar->setObjectName("statusBar");
    kdmguiClass->setStatusBar(statusBar);
    menuBar = new QMenuBar(kdmguiClass);
    menuBar->setObjectName("menuBar");
    // Only a starting geometry; setMenuBar leaves the menu bar's placement to the main window.
    menuBar->setGeometry(QRect(0, 0, 760, 21));
    kdmguiClass->setMenuBar(menuBar);

    // The tab widget leads into its first page by itself; chained by hand, Qt would append the first
    // field after the tab widget's last descendant, the log view.
    QWidget::setTabOrder(lineEditDigest, toolButtonDigestFilechooser);
    QWidget::setTabOrder(toolButtonDigestFilechooser, lineEditAnnotation);
    QWidget::setTabOrder(lineEditAnnotation, checkBoxEditAnnotation);
    QWidget::setTabOrder(checkBoxEditAnnotation, lineEditCert);
    QWidget::setTabOrder(lineEditCert, toolButtonCertFilechooser);
    QWidget::setTabOrder(toolButtonCertFilechooser, dateTimeEditStart);
    QWidget::setTabOrder(dateTimeEditStart, selectStartTimeButton);
    QWidget::setTabOrder(selectStartTimeButton, dateTimeEditEnd);
    QWidget::setTabOrder(dateTimeEditEnd, selectEndTimeButton);
    QWidget::setTabOrder(selectEndTimeButton, lineEditOutFolder);
    QWidget::setTabOrder(lineEditOutFolder, toolButtonOutFilechooser);
    QWidget::setTabOrder(toolButtonOutFilechooser, pushButtonQuit);
    QWidget::setTabOrder(pushButtonQuit, toolButtonGenerate);
    // The chain ends at the log view, so Tab moves from the Generate button to the output page's
    // text.
    QWidget::setTabOrder(toolButtonGenerate, textEditOutput);

    // Texts come only after every pointer is set, since retranslateUi dereferences all the
    // labelled widgets.
    retranslateUi(kdmguiClass);
    // Opens on the settings page, not on the tab added last.
    tabWidget->setCurrentIndex(0);
    // Last, so that every named child exists when slots named after them are connected.
    QMetaObject::connectSlotsByName(kdmguiClass);
}

void Ui_kdmguiClass::retranslateUi(QMainWindow* kdmguiClass) {
    // Every text is looked up under the context "kdmguiClass", whatever the window's object name
    // is.
    const auto tr = [](const char* text) { return QCoreApplication::translate("kdmguiClass", text); };
    // One tooltip shared by both time labels and both date edits.
    const QString localTime = tr("The selected time is your local time. Please take into consideration any "
                                 "timezone difference of the KDMs' recipients.");
    kdmguiClass->setWindowTitle(tr("Kelvora KDM Vozururar"));
    actionHelp->setText(tr("Help..."));
    pushButtonQuit->setText(tr("Quit"));
    toolButtonGenerate->setText(tr("Generate KDM!"));
    labelDigest->setText(tr("DCP Digest / Distribution KDM"));
    toolButtonDigestFilechooser->setText(tr("..."));
    labelAnnotation->setText(tr("KDM Annotation Text"));
    lineEditAnnotation->setToolTip(tr("Please enter Annotation text here..."));
    checkBoxEditAnnotation->setText(tr("Edit"));
    labelServerCert->setText(tr("Server Certificates Input Folder"));
    lineEditCert->setToolTip(tr("Select a folder with multiple public server certificates or a single public "
                                "server certificate file."));
    toolButtonCertFilechooser->setText(tr("..."));
    labelStartTime->setToolTip(localTime);
    labelStartTime->setText(tr("Validity Start Time"));
    dateTimeEditStart->setToolTip(localTime);
    // The display format is itself a translatable text, so a translation can change the date
    // layout.
    dateTimeEditStart->setDisplayFormat(tr("dd.MM.yyyy - HH:mm:ss"));
    selectStartTimeButton->setToolTip(tr("Open calender"));
    selectStartTimeButton->setText(tr("..."));
    labelEndTime->setToolTip(localTime);
    labelEndTime->setText(tr("Validity End Time"));
    dateTimeEditEnd->setToolTip(localTime);
    dateTimeEditEnd->setDisplayFormat(tr("dd.MM.yyyy - HH:mm:ss"));
    selectEndTimeButton->setToolTip(tr("Open calender"));
    selectEndTimeButton->setText(tr("..."));
    labelDuration->setText(tr("Validity Period:"));
    labelDateDiff->setText(tr("Diff"));
    labelOutFolder->setText(tr("KDM Output Folder"));
    toolButtonOutFilechooser->setText(tr("..."));
    // Tabs are found by their page, not by position, so the order of addTab does not matter here.
    tabWidget->setTabText(tabWidget->indexOf(tabSettings), tr("General Settings"));
    tabWidget->setTabText(tabWidget->indexOf(tabOutput), tr("Output"));
}
