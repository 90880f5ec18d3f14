// Reading a Thai ID card end to end: the real window, the private smart-card stack and
// both kinds of virtual card. The expected record is worked out here from the card's
// own values, not by the program's decoders.
#include <DemoRecord.h>
#include <MainWindowFixture.h>

#include <CardImage.h>
#include <VirtualCard.h>

#include <QCheckBox>
#include <QToolBar>

#include <utility>

namespace {

// The fields that come from the card (not the ones the display adds).
void ExpectCardFields(const ThaiNationalID& got, const ThaiNationalID& want) {
    EXPECT_EQ(got.Version, want.Version);
    EXPECT_EQ(got.CID, want.CID);
    EXPECT_EQ(got.ThaiFullName, want.ThaiFullName);
    EXPECT_EQ(got.ThaiPrefix, want.ThaiPrefix);
    EXPECT_EQ(got.ThaiFirstName, want.ThaiFirstName);
    EXPECT_EQ(got.ThaiMiddleName, want.ThaiMiddleName);
    EXPECT_EQ(got.ThaiLastName, want.ThaiLastName);
    EXPECT_EQ(got.EngFullName, want.EngFullName);
    EXPECT_EQ(got.EngPrefix, want.EngPrefix);
    EXPECT_EQ(got.EngFirstName, want.EngFirstName);
    EXPECT_EQ(got.EngMiddleName, want.EngMiddleName);
    EXPECT_EQ(got.EngLastName, want.EngLastName);
    EXPECT_EQ(got.BirthDate, want.BirthDate);
    EXPECT_EQ(got.Sex, want.Sex);
    EXPECT_EQ(got.CardNumber, want.CardNumber);
    EXPECT_EQ(got.FullAddress, want.FullAddress);
    EXPECT_EQ(got.HouseNo, want.HouseNo);
    EXPECT_EQ(got.Moo, want.Moo);
    EXPECT_EQ(got.Trok, want.Trok);
    EXPECT_EQ(got.Soi, want.Soi);
    EXPECT_EQ(got.Road, want.Road);
    EXPECT_EQ(got.Tambon, want.Tambon);
    EXPECT_EQ(got.Amphoe, want.Amphoe);
    EXPECT_EQ(got.Province, want.Province);
    EXPECT_EQ(got.RequestNumber, want.RequestNumber);
    EXPECT_EQ(got.IssuePlace, want.IssuePlace);
    EXPECT_EQ(got.IssueDate, want.IssueDate);
    EXPECT_EQ(got.ExpiryDate, want.ExpiryDate);
    EXPECT_EQ(got.ReligionCode, want.ReligionCode);
}

class CardReadTest : public MainWindowTest {
protected:
    void OpenAutomatic(std::chrono::milliseconds step2Delay = 1000ms) {
        OpenWindow();
        SetAutomatic();
        form->Session->SetReadDelay(static_cast<int>(step2Delay.count()));
        // 2026-12-16 10:30 local time: the ages and the card status depend on it.
        form->Now = [] { return QDateTime(QDate(2026, 12, 16), QTime(10, 30)); };
        ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    }

    bool ToolBarEnabled() const { return Find<QToolBar>("toolBar")->isEnabled(); }
};

} // namespace

TEST_F(CardReadTest, BothCardKindsGiveTheSameRecordAndDisplay) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenAutomatic();
    const auto image = BuildCardImage(DemoPerson());
    const ThaiNationalID want = ExpectedDemoRecord();

    for (CardKind kind : {CardKind::ThaiT0, CardKind::ThaiDirect}) {
        SCOPED_TRACE(CardKindName(kind));
        Find<QPlainTextEdit>("logView")->clear();
        VirtualCard card(kind, image);
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 2 Read card information."))) << Log().join('\n').toStdString();
        ExpectCardFields(form->CardData(), want);

        EXPECT_EQ(Text("citizenNumberValue"), QString::fromStdString(want.CID));
        EXPECT_EQ(Text("thaiNameValue"), QStringLiteral("นางสาว ทดสอบ ตัวอย่าง"));
        EXPECT_EQ(Text("englishNameValue"), QStringLiteral("Miss Thotsop Tuayang"));
        EXPECT_EQ(Text("birthDateValue"), QStringLiteral("15/8/32"));
        EXPECT_EQ(Text("birthDateEnglishValue"), QStringLiteral("15/8/89"));
        EXPECT_EQ(Text("sexValue"), QStringLiteral("หญิง"));
        EXPECT_EQ(Text("sexEnglishValue"), QStringLiteral("Female"));
        EXPECT_EQ(Text("religionValue"), QStringLiteral("พุทธ"));
        EXPECT_EQ(Text("addressValue"), QStringLiteral("123/45 ถนนสุขุมวิท แขวงคลองเตยเหนือ"));
        EXPECT_EQ(Text("addressSecondLineValue"), QStringLiteral("เขตวัฒนา กรุงเทพมหานคร"));
        EXPECT_EQ(Text("cardStatusValue"), QStringLiteral("บัตรปกติ"));
        EXPECT_EQ(Text("cardNumberValue"), QStringLiteral("1037-03-12345678"));
        EXPECT_EQ(Text("requestNumberValue"), QStringLiteral("1037-0-020123456789012"));
        EXPECT_EQ(Text("issuerValue"), QStringLiteral("เขตวัฒนา กรุงเทพมหานคร"));
        EXPECT_EQ(Text("readTimeValue"), QStringLiteral("10:30"));
        EXPECT_EQ(form->CardData().ReadDate, "25691216");
        EXPECT_EQ(Text("ageValue"), QStringLiteral("37.4 ปี"));

        EXPECT_TRUE(Logged(QStringLiteral("Step 2 Read card information.")));
        EXPECT_TRUE(ToolBarEnabled());
        EXPECT_TRUE(Find<QToolButton>("printButton")->isEnabled());
        EXPECT_FALSE(Log().join('\n').contains(QStringLiteral("failed")));
        EXPECT_EQ(card.ApduCount(), kind == CardKind::ThaiT0 ? 1 + 14 : 1 + 7);

        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
        EXPECT_EQ(Text("citizenNumberValue"), QString::fromStdString(want.CID)) << "the data stays on the display";
        EXPECT_EQ(Text("cardStatusValue"), QStringLiteral("ไม่ได้เสียบบัตร"));
    }
    SaveScreenshot(QStringLiteral("main-window-after-read.png"));

    // Rounding the ages up after the read recomputes both.
    Find<QCheckBox>("roundAgeUpCheck")->setChecked(true);
    EXPECT_EQ(Text("ageValue"), QStringLiteral("38 ปี"));
}

// The card pulled out at each exchange of step 2 in turn: the read is cancelled, nothing of it
// is shown or logged as a failure, the record keeps the previous card, and the tool bar comes back.
TEST_F(CardReadTest, CardPulledAtEveryExchangeOfTheReadLeavesNothingHalfRead) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenAutomatic(50ms);

    CardPerson first = DemoPerson();
    first.cid = std::string("310010012345") + CidCheckDigit("310010012345");
    first.thaiName = {"นาย", "ก่อนหน้า", "", "ทดลอง"};
    {
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(first));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil([&] { return !Text("citizenNumberValue").isEmpty(); }, 8s));
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }
    const ThaiNationalID before = form->CardData();
    ASSERT_EQ(before.CID, first.cid);

    const auto image = BuildCardImage(DemoPerson());
    for (int exchange = 1; exchange <= 14; ++exchange) {
        SCOPED_TRACE("pulled at step-2 exchange " + std::to_string(exchange));
        Find<QPlainTextEdit>("logView")->clear();
        VirtualCard card(CardKind::ThaiT0, image);
        card.PullAtApdu(1 + exchange); // the first APDU is step 1's SELECT
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil([&] { return Logged(QStringLiteral("Step 2 Read card information.")); }, 8s));
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
        EXPECT_EQ(card.ApduCount(), 1 + exchange) << "nothing is sent after the failed exchange";
        // A card pulled out cancels its read: no failure is logged for it.
        EXPECT_EQ(Log().filter(QStringLiteral("failed with error code ")).size(), 0);
        EXPECT_EQ(Text("citizenNumberValue"), QString()) << "nothing of the failed read is displayed";
        EXPECT_EQ(form->CardData().CID, before.CID);
        EXPECT_EQ(form->CardData().ThaiFullName, before.ThaiFullName);
        EXPECT_TRUE(ToolBarEnabled());
    }
}

// A card whose data cannot be converted: one error message, no display, the tool bar back.
TEST_F(CardReadTest, UndecodableCardShowsOneErrorAndTheWindowRecovers) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenAutomatic(50ms);
    CardPerson bad = DemoPerson();
    bad.sex = "X";
    VirtualCard card(CardKind::ThaiDirect, BuildCardImage(bad));
    ASSERT_TRUE(card.Insert());
    const QString shown = AcceptNextMessageBox(8s);
    EXPECT_FALSE(shown.isEmpty()) << "the error is reported";
    RunFor(300ms);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "and only once";
    EXPECT_EQ(Text("citizenNumberValue"), QString());
    EXPECT_TRUE(ToolBarEnabled());
    EXPECT_TRUE(form->CardData().CID.empty()) << "nothing of the card reaches the record";
}

// A number whose last digit is not the check digit of the first twelve is shown as read, with a warning beside it
// that the next good card takes away again.
TEST_F(CardReadTest, ANumberThatFailsItsCheckDigitIsShownWithAWarning) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenAutomatic(50ms);
    CardPerson misread = DemoPerson();
    misread.cid = "1103700123459"; // the demo card's number, its check digit 8 made 9
    const QLabel* warning = Find<QLabel>("citizenNumberWarning");
    for (const auto& [person, warned] : {std::pair{misread, true}, std::pair{DemoPerson(), false}}) {
        SCOPED_TRACE(person.cid);
        Find<QPlainTextEdit>("logView")->clear();
        VirtualCard card(CardKind::ThaiDirect, BuildCardImage(person));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 2 Read card information."))) << Log().join('\n').toStdString();
        EXPECT_EQ(Text("citizenNumberValue"), QString::fromStdString(person.cid)) << "the number is shown as read";
        EXPECT_EQ(warning->isVisible(), warned);
        EXPECT_EQ(warning->text(), QStringLiteral("เลขตรวจสอบไม่ถูกต้อง\nCheck digit fails"));
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }
}
