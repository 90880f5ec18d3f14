#include "SplashDialog.h"

#include "DialogPictures.h"
#include "WidgetKit.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {} // namespace

SplashDialog::SplashDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("splashDialog"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(589, 235);
    setWindowIcon(MakeProgramIcon());

    Image1 = Create<QLabel>(this, "Image1", rect());
    Image1->setPixmap(RenderDialogPicture(DialogPicture::SplashBackground, size(), devicePixelRatioF()));

    titleText = Create<QLabel>(this, "titleText", QRect(8, 8, 573, 32));
    titleText->setFont(Tahoma(16, true));
    titleText->setAlignment(Qt::AlignCenter);
    SetTextColor(titleText, Qt::black);
    titleText->setText(QStringLiteral("โปรแกรม") + QStringLiteral("VELUNAR") + QStringLiteral(" รุ่นที่ ๒.๑ [16161]"));

    descriptionText = Create<QLabel>(this, "descriptionText", QRect(20, 46, 470, 160));
    descriptionText->setFont(Tahoma(13));
    SetTextColor(descriptionText, QColor(0x80, 0x00, 0x00));
    descriptionText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Ten lines; the Thai fonts found on Linux need more height per line than Tahoma, so the lines are
    // set a little closer than the font asks.
    descriptionText->setTextFormat(Qt::RichText);
    const QStringList lines{
        QStringLiteral("ซอฟต์แวร์นี้ใช้อ่านข้อมูลจากบัตรประจำตัวประชาชนไทยแบบสมาร์ทการ์ด"),
        QStringLiteral("โดยต้องใช้เครื่องอ่านบัตรสมาร์ทการ์ดตามมาตรฐาน ISO/IEC 7816"),
        QStringLiteral("ซึ่งผู้ใช้ต้องจัดหาเอง"),
        QString(),
        QStringLiteral("ซอฟต์แวร์นี้แจกจ่ายให้ใช้งานได้โดยไม่มีค่าใช้จ่าย"),
        QStringLiteral("ห้ามนำไปจำหน่าย หรือใช้เพื่อส่งเสริมการขาย โดยไม่ได้รับอนุญาต"),
        QString(),
        QStringLiteral("ขอบคุณที่เลือกใช้"),
        QStringLiteral("ทีมพัฒนา VELUNAR"),
        QString(),
    };
    QString html = QStringLiteral("<div style=\"line-height:80%\">");
    for (const QString& line : lines)
        html += (line.isEmpty() ? QStringLiteral("&nbsp;") : line.toHtmlEscaped()) + QStringLiteral("<br>");
    html += QStringLiteral("</div>");
    descriptionText->setText(html);

    Image2 = Create<QLabel>(this, "Image2", QRect(499, 118, 72, 72));
    Image2->setPixmap(RenderDialogPicture(DialogPicture::CardInReader, QSize(72, 72), devicePixelRatioF()));

    pBar = Create<QProgressBar>(this, "pBar", QRect(8, 209, 573, 18));
    pBar->setRange(0, 100);
    pBar->setTextVisible(false);

    Button1 = Create<QPushButton>(this, "Button1", QRect(234, 202, 120, 30));
    Button1->setText(QStringLiteral("เปิดใช้งาน"));
    Button1->setFont(Tahoma(13));
    Button1->setVisible(false);

    Shape1 = Create<QFrame>(this, "Shape1", rect());
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setFrameShadow(QFrame::Plain);
    Shape1->setLineWidth(1);
    SetTextColor(Shape1, QColor(0x40, 0x40, 0x40));
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);

    progressTimer.setInterval(25);
    closeTimer.setInterval(20000);
    closeTimer.setSingleShot(true);
    connect(&progressTimer, &QTimer::timeout, this, [this] { AdvanceProgress(); });
    connect(&closeTimer, &QTimer::timeout, this, [this] { CloseByItself(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    closeTimer.start();
    Start();
}

void SplashDialog::Start() {
    pBar->setValue(1);
    progressTimer.start();
}

void SplashDialog::AdvanceProgress() {
    pBar->setValue(pBar->value() + 1);
    if (pBar->value() < pBar->maximum())
        return;
    Button1->setVisible(true);
    pBar->hide();
    progressTimer.stop();
    Button1->setDefault(true);
    Button1->setFocus();
}

void SplashDialog::Button1Click() {
    accept();
}

void SplashDialog::CloseByItself() {
    accept();
}

void SplashDialog::keyPressEvent(QKeyEvent* event) {
    // The splash ends by its button or its timer only; Escape does not close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool SplashSkipped() {
    return qgetenv("VELUNAR_NO_SPLASH") == "1";
}

void ShowSplash() {
    if (SplashSkipped())
        return;
    SplashDialog splash;
    splash.exec();
}
