#pragma once

#include "ClickableLabel.h"
#include "QRCodeView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <vector>

// The main window's controls, built the way Designer's generated code builds them: the window holds one
// MainWindowUi and calls setupUi(this). Every widget's objectName equals its member name.
struct MainWindowUi {
    // The QR area is swapped for a real QR view later; its place lives here only.
    static constexpr QRect QrGeometry{552, 224, 156, 156};
    static constexpr int ClientWidth = 710;
    static constexpr int ClientHeight = 599;

    QWidget* centralArea = nullptr;

    // Toolbar
    QToolBar* toolBar = nullptr;
    QToolButton* readModeButton = nullptr;
    QToolButton* saveToLogButton = nullptr;
    QToolButton* readPhotoButton = nullptr;
    QToolButton* printButton = nullptr;
    QToolButton* optionsButton = nullptr;
    QToolButton* aboutButton = nullptr;
    QToolButton* fillFormButton = nullptr;
    std::vector<QIcon> toolImages;

    // Data panel: headings (bold maroon) and English sub-headings (white on navy)
    QFrame* dataPanel = nullptr;
    QLabel* citizenNumberCaption = nullptr;        // "เลขประจำตัวประชาชน"
    QLabel* citizenNumberEnglishCaption = nullptr; // " Identification Number"
    QLabel* fullNameCaption = nullptr;             // "ชื่อตัวและชื่อสกุล"
    QLabel* fullNameEnglishCaption = nullptr;      // " Full name"
    QLabel* birthDateCaption = nullptr;            // "เกิดวันที่"
    QLabel* birthDateEnglishCaption = nullptr;     // " Date of Birth"
    QLabel* addressCaption = nullptr;              // "ที่อยู่ขณะขอมีบัตร"
    QLabel* addressEnglishCaption = nullptr;       // " Address"
    QLabel* issueDateCaption = nullptr;            // "วันออกบัตร"
    QLabel* issueDateEnglishCaption = nullptr;     // " Date of Issue"
    QLabel* expiryDateCaption = nullptr;           // "วันบัตรหมดอายุ"
    QLabel* expiryDateEnglishCaption = nullptr;    // " Date of Expiry"
    QLabel* sexEnglishCaption = nullptr;           // " Sex"
    QLabel* sexCaption = nullptr;                  // "เพศ"
    QLabel* religionCaption = nullptr;             // "นับถือศาสนา"
    QLabel* ageCaption = nullptr;                  // "อายุปัจจุบัน"
    QLabel* ageAtIssueCaption = nullptr;           // "อายุขณะทำบัตร"
    QLabel* issuerCaption = nullptr;               // "สถานที่ออกบัตร"
    QLabel* requestNumberCaption = nullptr;        // "เลขหมายคำขอ"
    QLabel* readDateCaption = nullptr;             // "วันที่ทำรายการ"
    QLabel* readTimeCaption = nullptr;             // "เวลาที่ทำรายการ"
    QLabel* cardVersionCaption = nullptr;          // "เวอร์ชั่นของบัตร" (never shown)
    QLabel* cardTypeCaption = nullptr;             // "ประเภทของบัตร" (never shown)
    QLabel* cardStatusCaption = nullptr;           // "สถานะบัตรประชาชน"
    QLabel* cardStatusEnglishCaption = nullptr;    // " ID Card Status"

    // Value labels; the clickable ones feed the QR code
    ClickableLabel* citizenNumberValue = nullptr;
    QLabel* citizenNumberWarning = nullptr; // shown when the number's check digit fails
    ClickableLabel* thaiNameValue = nullptr;
    ClickableLabel* englishNameValue = nullptr;
    ClickableLabel* birthDateValue = nullptr;
    ClickableLabel* birthDateEnglishValue = nullptr;
    ClickableLabel* sexValue = nullptr;
    ClickableLabel* sexEnglishValue = nullptr;
    QLabel* religionValue = nullptr;
    QLabel* ageValue = nullptr;
    QLabel* ageAtIssueValue = nullptr;
    ClickableLabel* addressValue = nullptr;
    QLabel* addressSecondLineValue = nullptr;
    ClickableLabel* issueDateValue = nullptr;
    ClickableLabel* issueDateEnglishValue = nullptr;
    ClickableLabel* expiryDateValue = nullptr;
    ClickableLabel* expiryDateEnglishValue = nullptr;
    QFrame* cardStatusBox = nullptr; // grey rounded box behind cardStatusValue
    QLabel* cardStatusValue = nullptr;
    QLabel* issuerValue = nullptr;
    QLabel* requestNumberValue = nullptr;
    QLabel* readDateValue = nullptr;
    QLabel* readTimeValue = nullptr;
    QLabel* cardVersionValue = nullptr; // never shown
    QLabel* cardTypeValue = nullptr;    // never shown
    QCheckBox* roundAgeUpCheck = nullptr;

    // Custom fields
    QCheckBox* customCheck1 = nullptr;
    QCheckBox* customCheck2 = nullptr;
    QCheckBox* customCheck3 = nullptr;
    QCheckBox* customCheck4 = nullptr;
    QLineEdit* customEdit1 = nullptr;
    QLineEdit* customEdit2 = nullptr;
    QLineEdit* customEdit3 = nullptr;
    QLineEdit* customEdit4 = nullptr;

    // Photo column
    QFrame* photoFrame = nullptr; // navy frame around the photograph
    QLabel* photoView = nullptr;
    ClickableLabel* photoRemark = nullptr;
    QLabel* cardNumberValue = nullptr;
    QProgressBar* readProgress = nullptr;
    QRCodeView* qrView = nullptr;
    QLabel* qrCaption = nullptr;

    // Data folder row
    QLabel* dataFolderCaption = nullptr; // "ที่เก็บแฟ้มข้อมูล"
    QLineEdit* dataFolderEdit = nullptr;
    QPushButton* chooseFolderButton = nullptr;

    // Log box
    QGroupBox* logBox = nullptr;
    QPlainTextEdit* logView = nullptr;

    // Read button area: readButton covers automaticModeCaption; disconnectButton sits over both when shown
    QLabel* automaticModeCaption = nullptr;
    QPushButton* readButton = nullptr;
    QPushButton* disconnectButton = nullptr;

    // Card channel controls that are never shown
    QListWidget* readerList = nullptr;
    QPushButton* connectSharedButton = nullptr;
    QComboBox* commandCombo = nullptr;
    QPushButton* transmitButton = nullptr;

    // Status bar
    QStatusBar* statusLine = nullptr;
    QLabel* readerStatus = nullptr;
    QLabel* cardStatusPanel = nullptr;
    QLabel* atrStatus = nullptr;

    void setupUi(QMainWindow* form);

    // Names for assistive technology, keyboard shortcuts and the tab order (after every widget is made).
    void SetUpAccessibility();

    // Shows image `index` of toolImages on a toolbar button and remembers the index (property "ImageIndex").
    void SetToolImage(QToolButton* button, int index) const;
};
