// The read workflow around the data: the photograph step, the QR code of a clicked
// value, the custom fields and the remark, with the real window and virtual cards.
#include <MainWindowFixture.h>

#include <CardImage.h>
#include <VirtualCard.h>

#include <QCheckBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolBar>

#include <ClickableLabel.h>
#include <QRCodeView.h>

namespace {

class ReadWorkflowTest : public MainWindowTest {
protected:
    void OpenForPhotoReads() {
        OpenWindow();
        SetAutomatic();
        form->Session->SetReadDelay(50);
        form->Session->SetPhotoDelay(50);
        Find<QToolButton>("readPhotoButton")->click();
        ASSERT_TRUE(Find<QToolButton>("readPhotoButton")->isChecked());
        ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    }

    static std::vector<std::uint8_t> PhotoArea(const std::vector<std::uint8_t>& image) {
        return {image.begin() + CardMap::PhotoOffset, image.begin() + CardMap::PhotoOffset + CardMap::PhotoLength};
    }

    static std::vector<std::uint8_t> FileBytes(const std::string& path) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = file.readAll();
        return {data.begin(), data.end()};
    }

    void Click(const char* name) { QMetaObject::invokeMethod(Find<ClickableLabel>(name), "clicked"); }
};

} // namespace

TEST_F(ReadWorkflowTest, PhotographIsReadShownAndKeptForBothCardKinds) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenForPhotoReads();
    const auto image = BuildCardImage(DemoPerson());
    for (CardKind kind : {CardKind::ThaiT0, CardKind::ThaiDirect}) {
        SCOPED_TRACE(CardKindName(kind));
        Find<QPlainTextEdit>("logView")->clear();
        VirtualCard card(kind, image);
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 3 Read the picture.")));
        EXPECT_FALSE(Find<QProgressBar>("readProgress")->isVisible());
        const QLabel* picture = Find<QLabel>("photoView");
        EXPECT_FALSE(picture->pixmap().isNull()) << "the photograph is shown";
        ASSERT_FALSE(form->PhotoPath().empty());
        EXPECT_EQ(picture->toolTip(), QString::fromStdString(form->PhotoPath()));
        EXPECT_EQ(FileBytes(form->PhotoPath()), PhotoArea(image)) << "the file holds the card's photo area";
        EXPECT_EQ(std::filesystem::path(form->PhotoPath()).filename(), "VELUNAR_tmp.jpg");
        EXPECT_TRUE(Find<QToolBar>("toolBar")->isEnabled());
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }
    SaveScreenshot(QStringLiteral("main-window-with-photo.png"));
}

// The card pulled during the photograph: the data stays, no photograph at all is shown
// or kept, and the tool bar comes back.
TEST_F(ReadWorkflowTest, CardPulledDuringThePhotographLeavesNoPartialPhoto) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenForPhotoReads();
    const auto image = BuildCardImage(DemoPerson());
    // T=0 card: 1 SELECT, 14 exchanges of step 2, then 2 per photo chunk.
    for (int exchange : {1, 2, 21, 42}) {
        SCOPED_TRACE("pulled at photo exchange " + std::to_string(exchange));
        VirtualCard card(CardKind::ThaiT0, image);
        card.PullAtApdu(15 + exchange);
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil([&] { return Logged(QStringLiteral("Step 3 Read the picture.")); }, 8s));
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
        EXPECT_EQ(card.ApduCount(), 15 + exchange);
        EXPECT_TRUE(Find<QLabel>("photoView")->pixmap().isNull());
        EXPECT_TRUE(form->PhotoPath().empty());
        EXPECT_FALSE(Text("citizenNumberValue").isEmpty()) << "the card's data stays on screen";
        EXPECT_FALSE(Find<QProgressBar>("readProgress")->isVisible());
        EXPECT_TRUE(Find<QToolBar>("toolBar")->isEnabled());
        Find<QPlainTextEdit>("logView")->clear();
    }
}

TEST_F(ReadWorkflowTest, ClickedValuesBecomeQRCodesAndANewReadResetsTheCode) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenWindow();
    SetAutomatic();
    form->Session->SetReadDelay(50);
    auto* qr = Find<QRCodeView>("qrView");
    EXPECT_EQ(qr->text(), QStringLiteral("VELUNAR"));
    EXPECT_EQ(Text("qrCaption"), QStringLiteral("VELUNAR"));

    Click("citizenNumberValue"); // before any read: the empty text and the heading
    EXPECT_EQ(qr->text(), QString());
    EXPECT_EQ(Text("qrCaption"), QStringLiteral(" Identification Number"));

    VirtualCard card(CardKind::ThaiDirect, BuildCardImage(DemoPerson()));
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 2 Read card information.")));

    struct Case {
        const char* label;
        QString text;
        QString heading;
    };
    const Case cases[] = {
        {"thaiNameValue", QStringLiteral("นางสาว ทดสอบ ตัวอย่าง"), QStringLiteral("ชื่อตัวและชื่อสกุล")},
        {"englishNameValue", QStringLiteral("Miss Thotsop Tuayang"), QStringLiteral(" Full name")},
        {"addressValue", QStringLiteral("123/45 ถนนสุขุมวิท แขวงคลองเตยเหนือ เขตวัฒนา กรุงเทพมหานคร"),
         QStringLiteral("ที่อยู่ขณะขอมีบัตร")},
        {"sexEnglishValue", QStringLiteral("Female"), QStringLiteral(" Sex")},
        {"expiryDateValue", Text("expiryDateValue"), QStringLiteral("วันบัตรหมดอายุ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Click(c.label);
        EXPECT_EQ(qr->text(), c.text);
        EXPECT_EQ(Text("qrCaption"), c.heading);
    }

    // The next recognised card resets the code but not its caption.
    card.Remove();
    ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    Find<QPlainTextEdit>("logView")->clear();
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 2 Read card information.")));
    EXPECT_EQ(qr->text(), QStringLiteral("VELUNAR"));
    EXPECT_EQ(Text("qrCaption"), QStringLiteral("วันบัตรหมดอายุ")) << "the caption keeps the last heading";
}

TEST_F(ReadWorkflowTest, CustomFieldsLockButAlwaysTravelWithTheRead) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenWindow();
    SetAutomatic();
    form->Session->SetReadDelay(50);
    auto* check = Find<QCheckBox>("customCheck2");
    auto* edit = Find<QLineEdit>("customEdit2");
    EXPECT_FALSE(edit->isEnabled());
    check->setChecked(true);
    EXPECT_TRUE(edit->isEnabled());
    edit->setText(QStringLiteral("ห้อง 2"));
    check->setChecked(false);
    EXPECT_FALSE(edit->isEnabled());

    VirtualCard card(CardKind::ThaiDirect, BuildCardImage(DemoPerson()));
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 2 Read card information.")));
    EXPECT_EQ(form->CardData().Custom2, "ห้อง 2");
}

TEST_F(ReadWorkflowTest, RemarkIsEditedByDoubleClickAndCancelKeepsIt) {
    OpenWindow();
    auto* remark = Find<ClickableLabel>("photoRemark");
    remark->setText(QStringLiteral("สำเนา"));
    struct Step {
        bool accept;
        QString typed;
        QString expected;
    };
    for (const Step& step : {Step{false, QStringLiteral("ทิ้ง"), QStringLiteral("สำเนา")},
                             Step{true, QStringLiteral("ใช้สำหรับสมัครงาน"), QStringLiteral("ใช้สำหรับสมัครงาน")},
                             Step{true, QString(), QString()}}) {
        QString prompt;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            prompt = box->windowTitle() + QLatin1Char('|') + box->labelText() + QLatin1Char('|') + box->textValue();
            box->setTextValue(step.typed);
            step.accept ? box->accept() : box->reject();
        });
        answer.start(20);
        QMetaObject::invokeMethod(remark, "doubleClicked");
        EXPECT_TRUE(prompt.startsWith(QStringLiteral("แก้ไขหมายเหตุ|ระบุข้อความที่ต้องการพิมพ์ลงในภาพ|")))
            << prompt.toStdString();
        EXPECT_EQ(remark->text(), step.expected);
    }
}
