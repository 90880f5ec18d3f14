#include "SplashWindow.h"

#include "DialogPictures.h"
#include "WidgetKit.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {} // namespace

TfrmSplash::TfrmSplash(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(589, 235);
    setWindowIcon(MakeProgramIcon());

    Image1 = Create<QLabel>(this, "Image1", rect());
    Image1->setPixmap(RenderDialogPicture(DialogPicture::SplashBackground, size(), devicePixelRatioF()));

    Label2 = Create<QLabel>(this, "Label2", QRect(8, 8, 573, 32));
    Label2->setFont(Tahoma(16, true));
    Label2->setAlignment(Qt::AlignCenter);
    SetTextColor(Label2, Qt::black);
    Label2->setText(QStringLiteral("โปรแกรม") + QStringLiteral("VELUNAR") + QStringLiteral(" รุ่นที่ ๒.๑ [16161]"));

    Label1 = Create<QLabel>(this, "Label1", QRect(20, 46, 470, 160));
    Label1->setFont(Tahoma(13));
    SetTextColor(Label1, QColor(0x80, 0x00, 0x00));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Ten lines; the Thai fonts found on Linux need more height per line than Tahoma, so the lines are
    // set a little closer than the font asks.
    Label1->setTextFormat(Qt::RichText);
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
    Label1->setText(html);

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

    Timer1.setInterval(25);
    Timer2.setInterval(20000);
    Timer2.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(&Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    Timer2.start();
    FormCreate();
}

void TfrmSplash::FormCreate() {
    pBar->setValue(1);
    Timer1.start();
}

void TfrmSplash::Timer1Timer() {
    pBar->setValue(pBar->value() + 1);
    if (pBar->value() < pBar->maximum())
        return;
    Button1->setVisible(true);
    pBar->hide();
    Timer1.stop();
    Button1->setDefault(true);
    Button1->setFocus();
}

void TfrmSplash::Button1Click() {
    accept();
}

void TfrmSplash::Timer2Timer() {
    accept();
}

void TfrmSplash::keyPressEvent(QKeyEvent* event) {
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
    TfrmSplash splash;
    splash.exec();
}
