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
// Form1Ui and calls setupUi(this). Every widget's objectName equals its member name.
struct Form1Ui {
    // The QR area is swapped for a real QR view later; its place lives here only.
    static constexpr QRect myQRGeometry{552, 224, 156, 156};
    static constexpr int ClientWidth = 710;
    static constexpr int ClientHeight = 599;

    QWidget* centralwidget = nullptr;

    // Toolbar
    QToolBar* TBar = nullptr;
    QToolButton* btRUN = nullptr;
    QToolButton* btAutoSave = nullptr;
    QToolButton* btReadPic = nullptr;
    QToolButton* btPrint = nullptr;
    QToolButton* btnOption = nullptr;
    QToolButton* btInfo = nullptr;
    QToolButton* btnFillform = nullptr;
    std::vector<QIcon> ImageList1;

    // Data panel: headings (bold maroon) and English sub-headings (white on navy)
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;  // "เลขประจำตัวประชาชน"
    QLabel* Label4 = nullptr;  // " Identification Number"
    QLabel* Label2 = nullptr;  // "ชื่อตัวและชื่อสกุล"
    QLabel* Label3 = nullptr;  // " Full name"
    QLabel* Label5 = nullptr;  // "เกิดวันที่"
    QLabel* Label6 = nullptr;  // " Date of Birth"
    QLabel* Label7 = nullptr;  // "ที่อยู่ขณะขอมีบัตร"
    QLabel* Label8 = nullptr;  // " Address"
    QLabel* Label9 = nullptr;  // "วันออกบัตร"
    QLabel* Label10 = nullptr; // " Date of Issue"
    QLabel* Label11 = nullptr; // "วันบัตรหมดอายุ"
    QLabel* Label12 = nullptr; // " Date of Expiry"
    QLabel* Label13 = nullptr; // " Sex"
    QLabel* Label14 = nullptr; // "เพศ"
    QLabel* Label15 = nullptr; // "นับถือศาสนา"
    QLabel* Label16 = nullptr; // "อายุปัจจุบัน"
    QLabel* Label17 = nullptr; // "อายุขณะทำบัตร"
    QLabel* Label18 = nullptr; // "สถานที่ออกบัตร"
    QLabel* Label19 = nullptr; // "เลขหมายคำขอ"
    QLabel* Label20 = nullptr; // "วันที่ทำรายการ"
    QLabel* Label21 = nullptr; // "เวลาที่ทำรายการ"
    QLabel* Label22 = nullptr; // "เวอร์ชั่นของบัตร" (never shown)
    QLabel* Label23 = nullptr; // "ประเภทของบัตร" (never shown)
    QLabel* Label24 = nullptr; // "สถานะบัตรประชาชน"
    QLabel* Label25 = nullptr; // " ID Card Status"

    // Value labels; the clickable ones feed the QR code
    ClickableLabel* lbNID = nullptr;
    ClickableLabel* lbTName = nullptr;
    ClickableLabel* lbEName = nullptr;
    ClickableLabel* lbBirth1 = nullptr;
    ClickableLabel* lbBirth2 = nullptr;
    ClickableLabel* lbSex = nullptr;
    ClickableLabel* lbSex2 = nullptr;
    QLabel* lbRel = nullptr;
    QLabel* lbAge = nullptr;
    QLabel* lbOAge = nullptr;
    ClickableLabel* lbAddr1 = nullptr;
    QLabel* lbAddr2 = nullptr;
    ClickableLabel* lbIssue = nullptr;
    ClickableLabel* lbIssue2 = nullptr;
    ClickableLabel* lbExpire = nullptr;
    ClickableLabel* lbExpire2 = nullptr;
    QFrame* Shape2 = nullptr; // grey rounded box behind lbCardStat
    QLabel* lbCardStat = nullptr;
    QLabel* lbOrg = nullptr;
    QLabel* lbDoc = nullptr;
    QLabel* lbDate = nullptr;
    QLabel* lbTime = nullptr;
    QLabel* lbVer = nullptr;  // never shown
    QLabel* lbType = nullptr; // never shown
    QCheckBox* ckAge = nullptr;

    // Custom fields
    QCheckBox* ckCust1 = nullptr;
    QCheckBox* ckCust2 = nullptr;
    QCheckBox* ckCust3 = nullptr;
    QCheckBox* ckCust4 = nullptr;
    QLineEdit* txtCustom1 = nullptr;
    QLineEdit* txtCustom2 = nullptr;
    QLineEdit* txtCustom3 = nullptr;
    QLineEdit* txtCustom4 = nullptr;

    // Photo column
    QFrame* Shape1 = nullptr; // navy frame around the photograph
    QLabel* MyPIC = nullptr;
    ClickableLabel* picREM = nullptr;
    QLabel* lbCardNo = nullptr;
    QProgressBar* pgBar = nullptr;
    QRCodeView* myQR = nullptr;
    QLabel* lbQRinfo = nullptr;

    // Data folder row
    QLabel* Label26 = nullptr; // "ที่เก็บแฟ้มข้อมูล"
    QLineEdit* txtDataPath = nullptr;
    QPushButton* btnSelFolder = nullptr;

    // Log box
    QGroupBox* GroupBox1 = nullptr;
    QPlainTextEdit* LogMemo = nullptr;

    // Read button area: btnStart covers Label27; DisconnectButton sits over both when shown
    QLabel* Label27 = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* DisconnectButton = nullptr;

    // Card channel controls that are never shown
    QListWidget* ReaderListBox = nullptr;
    QPushButton* ConnectSharedButton = nullptr;
    QComboBox* CommandComboBox = nullptr;
    QPushButton* TransmitButton = nullptr;

    // Status bar
    QStatusBar* sBar = nullptr;
    QLabel* sBarPanel0 = nullptr;
    QLabel* sBarPanel1 = nullptr;
    QLabel* sBarPanel2 = nullptr;

    void setupUi(QMainWindow* form);

    // Shows image `index` of ImageList1 on a toolbar button and remembers the index (property "ImageIndex").
    void SetToolImage(QToolButton* button, int index) const;
};
