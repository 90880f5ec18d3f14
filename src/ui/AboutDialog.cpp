#include "AboutDialog.h"

#include "DialogPictures.h"
#include "WidgetKit.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

void FillPage(QWidget* page, QWidget* content) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

} // namespace

QString AboutText() {
    return QStringLiteral("1. VELUNAR โปรแกรมอ่านบัตรประจำตัวประชาชนไทยแบบสมาร์ทการ์ด\n"
                          "VELUNAR รุ่นที่ 2 พัฒนาต่อจากโปรแกรมรุ่นก่อนหน้า โดยเขียนขึ้นใหม่ทั้งหมดด้วยภาษาโปรแกรมอีกภาษาหนึ่ง "
                          "รุ่นนี้เน้นการนำไปใช้งานจริงเป็นหลัก ลดการตกแต่งด้านกราฟิกลง "
                          "และเพิ่มความสามารถพิเศษสำหรับการทำงานร่วมกับโปรแกรมอื่น\n"
                          "\n"
                          "2. มีอะไรใหม่\n"
                          "Version 2.1 (code name16161) Update 16/01/2561\n"
                          "- แก้ไขข้อผิดพลาดที่พบในรุ่นก่อนหน้า\n"
                          "- อ่านข้อมูลศาสนาจากบัตรได้\n"
                          "- Fill Form ส่งข้อมูลได้ 3 ลักษณะ คือ ข้อมูลต้นฉบับ ข้อมูลจัดรูปแบบ และข้อมูลจัดรูปแบบตัดคำนำหน้า "
                          "ตามแม่แบบที่ผู้ใช้กำหนดเอง พร้อมเลือกรูปแบบวันที่ การระบุเพศ และเลขประจำตัวประชาชนได้\n"
                          "- บันทึก Log file ได้ทั้งแบบมาตรฐานและแบบตามแม่แบบ Fill Form "
                          "เลือกตัวคั่นข้อมูลได้ 4 แบบ แทนเครื่องหมายจุลภาคเพียงอย่างเดียว\n"
                          "- Log file แบบมาตรฐานบันทึกทุกครั้งที่อ่านบัตร และใส่เครื่องหมายคำพูดครอบค่าที่เป็นตัวเลข "
                          "เพื่อไม่ให้โปรแกรมตารางคำนวณนำค่าไปคำนวณ\n"
                          "- เข้าสู่การ Fill Form อัตโนมัติเมื่อเริ่มต้นโปรแกรม\n"
                          "- พิมพ์เอกสารพร้อมลายน้ำ ป้องกันการนำไปแอบอ้างเป็นเอกสารทางราชการ\n"
                          "\n"
                          "Version 2.0\n"
                          "- อ่านข้อมูลจากบัตรได้ 26 รายการ และข้อมูลกำหนดเองอีก 7 รายการ รวม 33 รายการ "
                          "หรือ 34 รายการเมื่อรวมภาพถ่าย\n"
                          "- อ่านบัตรได้ทั้งแบบกดปุ่มอ่าน (Manual) และแบบอัตโนมัติ (Automatic)\n"
                          "- โหมด Fill Form ส่งข้อมูลเข้าโปรแกรมอื่น ส่วนภาพถ่ายส่งผ่านคลิปบอร์ดได้เฉพาะโปรแกรมที่รับภาพได้\n"
                          "- พิมพ์ออกมาเป็นเอกสาร ไม่ใช่สำเนาหน้าบัตร\n"
                          "- สร้าง QR code บนหน้าจอ เพียงคลิกที่ข้อมูลที่ต้องการ\n"
                          "- คำนวณอายุอัตโนมัติ 2 แบบ คืออายุขณะทำบัตรและอายุปัจจุบัน จากวันที่ของเครื่องคอมพิวเตอร์\n"
                          "- ช่องข้อมูลกำหนดเอง 4 ช่อง สำหรับข้อมูลเช่น ชื่อจุดตรวจ ผู้ตรวจ ผลัดเวร หรือรหัสอ้างอิง\n"
                          "\n"
                          "3. ขอบเขตการทำงาน\n"
                          "โปรแกรมอ่านได้เฉพาะบัตรประจำตัวประชาชนไทยแบบสมาร์ทการ์ดเท่านั้น "
                          "ความผิดพลาดในการอ่านอาจเกิดจากการเสียบบัตรหรือรุ่นของเครื่องอ่านบัตร "
                          "บัตรชนิดอื่นโปรแกรมจะพยายามตรวจสอบให้ได้มากที่สุด เช่น บัตรเครดิตจะแจ้งว่าเป็นบัตร VISA หรือ MASTER "
                          "และไม่ดำเนินการต่อ\n"
                          "\n"
                          "4. การเข้าถึงด้านอีเลคทรอนิคส์\n"
                          "โปรแกรมเข้าถึงข้อมูลแบบอ่านอย่างเดียว ตามมาตรฐาน ISO/IEC 7816 "
                          "และไม่เปลี่ยนแปลงข้อมูลใด ๆ บนชิปของบัตร\n"
                          "\n"
                          "5. คำประกาศ\n"
                          "โปรแกรมนี้จัดทำขึ้นเพื่อให้การทำธุรกรรมด้วยบัตรประจำตัวประชาชนรวดเร็วขึ้น "
                          "ลดการถ่ายสำเนาเอกสารและลดการใช้กระดาษ "
                          "ขอประณามผู้ที่นำโปรแกรมนี้ไปใช้ในทางทุจริตหรือแสวงหาประโยชน์โดยมิชอบ\n"
                          "\n"
                          "ขอบคุณที่เลือกใช้ VELUNAR\n"
                          "ทีมพัฒนา VELUNAR");
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    SetUpFixedDialog(this, "aboutDialog", QStringLiteral("เกี่ยวกับโปรแกรม"), QSize(467, 329), 13);

    PageControl1 = Create<QTabWidget>(this, "PageControl1", QRect(8, 8, 451, 276));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QStringLiteral("รายละเอียด"));
    PageControl1->addTab(TabSheet2, QStringLiteral("การสนับสนุน"));

    Memo1 = Create<QPlainTextEdit>(TabSheet1, "Memo1", QRect());
    FillPage(TabSheet1, Memo1);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette peach = Memo1->palette();
    peach.setColor(QPalette::Base, QColor(0xFF, 0xD1, 0xBB));
    Memo1->setPalette(peach);
    Memo1->setPlainText(AboutText());

    // The pictures and texts lie on the background picture, which fills the page.
    Image1 = Create<QLabel>(TabSheet2, "Image1", QRect());
    Image1->setPixmap(RenderDialogPicture(DialogPicture::SupportBackground, QSize(445, 250), devicePixelRatioF()));
    Image1->setScaledContents(true);
    FillPage(TabSheet2, Image1);
    Image2 = Create<QLabel>(Image1, "Image2", QRect(12, 14, 48, 48));
    Image2->setPixmap(RenderDialogPicture(DialogPicture::Heart, QSize(48, 48), devicePixelRatioF()));
    Image3 = Create<QLabel>(Image1, "Image3", QRect(12, 168, 48, 48));
    Image3->setPixmap(RenderDialogPicture(DialogPicture::OpenBook, QSize(48, 48), devicePixelRatioF()));

    licenceText = Create<QLabel>(Image1, "licenceText", QRect(72, 8, 362, 146));
    licenceText->setWordWrap(true);
    licenceText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColor(licenceText, QColor(0x80, 0x00, 0x00));
    licenceText->setText(QStringLiteral("โปรแกรมนี้แจกจ่ายให้ใช้งานและส่งต่อได้โดยไม่มีค่าใช้จ่าย "
                                        "หากท่านต้องเสียเงินเพื่อให้ได้โปรแกรมนี้มา แสดงว่าท่านถูกหลอกลวง "
                                        "ผู้พัฒนาไม่รับผิดชอบต่อความเสียหายใด ๆ ที่เกิดจากการใช้งานโปรแกรม "
                                        "หากต้องการสนับสนุนการพัฒนา โปรดดูรายละเอียดในไฟล์ README ของโครงการ"));

    supportText = Create<QLabel>(Image1, "supportText", QRect(72, 164, 362, 66));
    supportText->setWordWrap(true);
    supportText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColor(supportText, QColor(0x00, 0x00, 0xFF));
    supportText->setText(QStringLiteral("ไม่มีบริการตอบคำถามทางโทรศัพท์ ข้อสงสัยและช่องทางติดต่อ "
                                        "โปรดอ่านไฟล์ README ของโครงการ VELUNAR"));

    btClose = Create<QPushButton>(this, "btClose", QRect(372, 292, 87, 30));
    btClose->setText(QStringLiteral("ปิด"));
    connect(btClose, &QPushButton::clicked, this, [this] { btCloseClick(); });
}

void AboutDialog::btCloseClick() {
    accept();
}
