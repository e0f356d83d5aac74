/*
 * Declares the holder of the main window's widget tree: setupUi creates every widget, layout and
 * spacer and stores each in a member, and retranslateUi then writes all visible texts into them.
 */
#pragma once

#include <QtGlobal>

// Only pointers are held, so forward declarations are enough; the source includes the full
// headers.
class QAction;
class QCheckBox;
class QDateTimeEdit;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenuBar;
class QPushButton;
class QSpacerItem;
class QStatusBar;
class QTabWidget;
class QTextEdit;
class QToolButton;
class QWidget;

namespace Hux::Tools {
// Used for the digest, certificate and output folder fields; the annotation field is a plain
// QLineEdit.
class ZORLineEdit;
}

// The main window's widget tree and texts, without behaviour. The pointers do not own: the Qt parent
// tree does.
class Ui_kdmguiClass {
public:
    // Every member stays null until setupUi runs.
    QAction* actionHelp = nullptr;
    QWidget* centralWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QSpacerItem* spacerItem = nullptr;
    QPushButton* pushButtonQuit = nullptr;
    QToolButton* toolButtonGenerate = nullptr;
    QTabWidget* tabWidget = nullptr;
    QWidget* tabSettings = nullptr;
    QGridLayout* gridLayout1 = nullptr;
    QGridLayout* gridLayout2 = nullptr;
    QLabel* labelDigest = nullptr;
    Hux::Tools::ZORLineEdit* lineEditDigest = nullptr;
    QToolButton* toolButtonDigestFilechooser = nullptr;
    QSpacerItem* spacerItem1 = nullptr;
    QLabel* labelAnnotation = nullptr;
    QLineEdit* lineEditAnnotation = nullptr;
    QCheckBox* checkBoxEditAnnotation = nullptr;
    QSpacerItem* spacerItem2 = nullptr;
    QLabel* labelServerCert = nullptr;
    Hux::Tools::ZORLineEdit* lineEditCert = nullptr;
    QToolButton* toolButtonCertFilechooser = nullptr;
    QSpacerItem* spacerItem3 = nullptr;
    QLabel* labelStartTime = nullptr;
    QDateTimeEdit* dateTimeEditStart = nullptr;
    QToolButton* selectStartTimeButton = nullptr;
    QLabel* labelEndTime = nullptr;
    QDateTimeEdit* dateTimeEditEnd = nullptr;
    QToolButton* selectEndTimeButton = nullptr;
    QHBoxLayout* hboxLayout1 = nullptr;
    QSpacerItem* spacerItem4 = nullptr;
    QLabel* labelDuration = nullptr;
    QLabel* labelDateDiff = nullptr;
    QSpacerItem* spacerItem5 = nullptr;
    QLabel* labelOutFolder = nullptr;
    Hux::Tools::ZORLineEdit* lineEditOutFolder = nullptr;
    QToolButton* toolButtonOutFilechooser = nullptr;
    QWidget* tabOutput = nullptr;
    QGridLayout* gridLayout3 = nullptr;
    QGridLayout* gridLayout4 = nullptr;
    QTextEdit* textEditOutput = nullptr;
    QStatusBar* statusBar = nullptr;
    QMenuBar* menuBar = nullptr;

    // Must run before retranslateUi, which dereferences the members it fills.
    void setupUi(QMainWindow* kdmguiClass);
    // Only sets texts, tooltips and display formats, so calling it again rewrites them without
    // touching the layout.
    void retranslateUi(QMainWindow* kdmguiClass);
};
